#pragma once

#include "models/content_item.h"
#include "models/read_result.h"

#include <QJsonObject>
#include <QList>

namespace vorlen {

/// The new content of one note touched by a tag rename or delete.
struct SyncTagAndContent final {
    QString unique_id;
    ContentList content;

    /// "unique_id" is required; content that cannot be read is logged and left empty.
    [[nodiscard]] static ReadResult<SyncTagAndContent> fromJson(const QJsonObject& json);
    /// "content" only when the list is not empty.
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const SyncTagAndContent&) const = default;
};

/// Body of "update_tag": a rename (the previous name) or a merge (all merged names).
struct TagRenameSyncModel final {
    QJsonValue old_name;  // the client sends a list of texts; not checked when read
    QString new_name;
    QList<SyncTagAndContent> block_content;

    [[nodiscard]] static ReadResult<TagRenameSyncModel> fromJson(const QJsonObject& json);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const TagRenameSyncModel&) const = default;
};

/// Body of "delete_tag".
struct TagDeleteSyncModel final {
    qint64 is_only_delete = 0;
    QJsonValue name;  // the client sends a list of tag names; not checked when read
    QList<SyncTagAndContent> block_content;

    [[nodiscard]] static ReadResult<TagDeleteSyncModel> fromJson(const QJsonObject& json);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const TagDeleteSyncModel&) const = default;
};

/// Body of "manager_tag" (a new tag, pin or unpin), built from the tag's table row.
struct TagManagerSyncModel final {
    QString name;
    std::optional<qint64> is_pinned;
    std::optional<qint64> is_deleted;
    qint64 create_time = 0;
    std::optional<qint64> update_time;
    std::optional<qint64> sort;

    /// Never fails: integers are read as themselves or from their text form.
    [[nodiscard]] static TagManagerSyncModel fromJson(const QJsonObject& json);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const TagManagerSyncModel&) const = default;
};

}  // namespace vorlen
