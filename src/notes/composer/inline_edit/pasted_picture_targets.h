#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

namespace vorlen::notes {

class EditContentController;

/// The open edit panels by the unique id of the note each edits: a picture pasted in the notes
/// area goes straight to that note's panel. Ids come from the server, so they never become
/// event-bus names (an id "tokenInvalid" would sign the user out). A QObject so that a panel
/// or dialog that outlives the page holding the registry holds it through a guarded pointer.
class PastedPictureTargets final : public QObject {
public:
    using QObject::QObject;

    /// `panel` takes the pictures pasted for `uniqueId` until it is removed or destroyed.
    void add(const QString& uniqueId, EditContentController* panel);
    /// Forgets `panel` under `uniqueId`; another panel registered since stays.
    void remove(const QString& uniqueId, const EditContentController* panel);
    /// Hands the picture at `path` to the panel of `uniqueId`; false when none is open or the
    /// panel refuses it (past its paste limit, the file gone).
    bool deliver(const QString& uniqueId, const QString& path) const;

private:
    QHash<QString, QPointer<EditContentController>> _panels;
};

}  // namespace vorlen::notes
