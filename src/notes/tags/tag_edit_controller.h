#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "foundation/result.h"
#include "models/content_bean.h"
#include "models/tag_list.h"
#include "notes/tags/tag_ops_deps.h"

namespace vorlen::tags {

/// Adding and renaming one tag: the local tag store first, then the sync socket; the answer
/// only settles the upload state of the rows it captured.
class TagEditController final : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxNameLength = 20;

    /// The rename's completion: the renamed tag, the notes that carried it, their links, and
    /// nothing right after the local write, then the server's verdict.
    using RenameDone = std::function<void(const TagList&, const QList<ContentBean>&,
                                          const QList<BlockTagModel>&, std::optional<bool>)>;

    explicit TagEditController(TagOpsDeps deps, QObject* parent = nullptr);

    /// The typed name without spaces (U+0020), as the inputs show and store it.
    [[nodiscard]] static QString cleanName(const QString& typed);

    /// Stores a new tag (action 2, not uploaded) and sends it. A refused name (empty, taken,
    /// pending as another tag's old name) fails with `TagError::kRefused`; a failed insert with
    /// `TagError::kStore`. Each failure is toasted here.
    Result<TagList> addTag(const QString& typed);

    /// Renames `tag` (a tag of the page's list) and every note that carries it, in one local
    /// transaction, then sends the rename. `done` runs after the local write and again after
    /// the answer.
    Result<TagList> renameTag(const TagList& tag, const QString& typed, RenameDone done = {});

    /// The section's rename completion: reloads the page's tags and, when notes carried the
    /// tag, shows all notes.
    void afterRename(const QList<ContentBean>& notes);

Q_SIGNALS:
    /// A stored tag was added (the section reloads the page's tags).
    void tagAdded(const TagList& tag);

private:
    /// The first row of the user whose name or pending old name is `name`, as a refusal text.
    [[nodiscard]] std::optional<QString> nameClash(const QString& name) const;
    Error refuse(int code, const QString& text) const;

    TagOpsDeps _deps;
};

}  // namespace vorlen::tags
