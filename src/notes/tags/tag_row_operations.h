#pragma once

#include <QObject>
#include <QStringList>

#include "foundation/result.h"
#include "models/tag_list.h"
#include "notes/tags/tag_ops_deps.h"

namespace vorlen::tags {

/// The operations on one tag that the left panel hands to its tag section: pin or unpin, and
/// delete (keeping the notes' text, or with the notes). Local first, then the sync socket.
class TagRowOperations final : public QObject {
    Q_OBJECT

public:
    explicit TagRowOperations(TagOpsDeps deps, QObject* parent = nullptr);

    /// Flips the pin of the user's row of that name (or old name); a tag without a row does
    /// nothing and fails.
    Result<> topTag(const TagList& tag);
    /// Deletes the tag. `keepNotes` turns its "#name" operations into plain text; otherwise its
    /// notes go to the recycle bin too. A failed local write toasts "删除异常".
    Result<> delTag(const TagList& tag, bool keepNotes);

    /// The unique ids of the tag's notes to move to a folder, or why not (toasted as a warning).
    Result<QStringList> notesToMove(const TagList& tag);

private:
    TagOpsDeps _deps;
};

}  // namespace vorlen::tags
