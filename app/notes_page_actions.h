#pragma once

#include <QList>
#include <QString>

namespace vorlen {

/// One value that the running notes page's card menus, header, batch bar and note-action ports
/// emit, and who carries it out: this page (`waitsFor` empty) or a feature still to come, whose
/// entry the page does not offer until it exists.
struct NotesPageAction {
    QString value;
    QString waitsFor;
};

/// Every value the running notes page emits, each once.
[[nodiscard]] const QList<NotesPageAction>& notesPageActions();

/// True for a value the running page carries out; false for one that waits for its owner, and
/// for a value the table does not know.
[[nodiscard]] bool notesPageOffers(const QString& value);

}  // namespace vorlen
