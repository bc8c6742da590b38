#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vorlen::db {

/// One tag of a note as a comparison of its old and new names gives it.
struct TagChange {
    QString name;
    int action = 0;  // 0 kept, 1 added, 2 removed
    bool operator==(const TagChange&) const = default;
};

/// The tag links and quote links of a note ("TABLE_BLOCK_TAG", "TABLE_NOTE_QUOTE"): the one place
/// that rewrites them when a note is saved.
class NoteRelationRows final {
public:
    /// The old names in their order (kept 0, removed 2), then the new ones (added 1); each once.
    [[nodiscard]] static QList<TagChange> compareAndMergeTagLists(const QStringList& oldTags,
                                                                  const QStringList& newTags);
    /// Replaces the note's tag links (when given) and quote links (when given) in one
    /// transaction: a failure keeps every old row. Quotes are written once per quoted note.
    static bool replace(const QString& uniqueId, const QString& userId,
                        const std::optional<QList<TagChange>>& tags,
                        const std::optional<QList<QJsonObject>>& quotes);
    static bool setTagTableList(const QString& uniqueId, const QString& userId,
                                const QList<TagChange>& tags) {
        return replace(uniqueId, userId, tags, std::nullopt);
    }
    static bool updateNoteQuote(const QString& uniqueId, const QString& userId,
                                const QList<QJsonObject>& quotes) {
        return replace(uniqueId, userId, std::nullopt, quotes);
    }
};

}  // namespace vorlen::db
