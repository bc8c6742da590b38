#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "notes/cards/long_note_dialog_state.h"
#include "notes/composer/inline_edit/edit_content_controller.h"
#include "notes/operations/note_action_ports.h"

namespace vorlen {

/// The dialogs of the notes page that the list's operations open over the notes area: the
/// long-note edit dialog ("editLongNote"). Other actions are not carried out here (false).
class NotesPageDialogs final : public notes::NoteActionPorts {
public:
    struct Deps {
        /// The inline edit panel's deps (the page it saves into, the connection, the order).
        notes::EditContentDeps edit;
        /// The right pane's width (`ContentRightTopWidth`).
        std::function<double()> paneWidth;
    };

    explicit NotesPageDialogs(Deps deps) : _deps(std::move(deps)) {}

    /// The notes area the dialogs stand over (the page, once built).
    void setArea(QWidget* area) { _area = area; }
    /// Open while the long-note edit dialog stands; the composer's Enter reads it.
    [[nodiscard]] notes::cards::LongNoteDialogState& longNoteDialog() { return _longNote; }

    QCoro::Task<bool> run(QString value, ContentBean note, notes::ActionArgs args) override;

private:
    Deps _deps;
    QPointer<QWidget> _area;
    notes::cards::LongNoteDialogState _longNote;
};

}  // namespace vorlen
