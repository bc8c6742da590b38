#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include "foundation/result.h"
#include "models/tag_list.h"
#include "notes/tags/tag_ops_deps.h"

namespace vorlen::tags {

/// The tag section's batch mode operations on the ticked tags: merging them into one name and
/// deleting them (keeping the notes' text, or with the notes). One local transaction, one send,
/// then the answer settles the rows and the notes page reloads its tags and list.
class TagBatchController final : public QObject {
    Q_OBJECT

public:
    static inline const QString kDeleteOnly = QStringLiteral("tag_operate_delete");
    static inline const QString kDeleteWithNotes = QStringLiteral("tag_operate_delete_block");

    /// Receives true when the server confirmed the delete.
    using DeleteDone = std::function<void(bool accepted)>;

    explicit TagBatchController(TagOpsDeps deps, QObject* parent = nullptr);

    /// The confirmation's title and text for the chosen delete entry.
    struct Confirmation {
        QString title;
        QString content;
    };
    /// The confirmation to show, or the refusal (toasted) of an empty selection.
    Result<Confirmation> deleteConfirmation(const QList<TagList>& selection, const QString& entry);
    /// Refuses (toasted) fewer than two tags; otherwise the merge dialog may open.
    Result<> canMerge(const QList<TagList>& selection);

    /// Deletes the selection after its confirmation. A failed local write is toasted and
    /// fails; `done` runs once the answer came.
    Result<> disposeDelete(const QList<TagList>& selection, bool onlyTags, DeleteDone done = {});
    /// Merges the selection into `newName` (trimmed by the dialog). A failed local write is
    /// toasted and fails.
    Result<> disposeMerge(const QList<TagList>& selection, const QString& newName);

    /// The section's delete completion: the toast that tells the outcome.
    void announceDelete(bool onlyTags, bool accepted);

private:
    void reloadPage();

    TagOpsDeps _deps;
};

}  // namespace vorlen::tags
