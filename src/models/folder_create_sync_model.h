#pragma once

#include "models/read_result.h"

#include <QJsonObject>
#include <QList>

namespace vorlen {

/// One folder as the server pushes it and answers a folder creation, with its sub-folders.
struct FolderCreateSyncModel final {
    std::optional<qint64> id;
    qint64 pid = 0;
    std::optional<qint64> user_id;
    QString unique_id;
    QString name;
    qint64 level = 1;
    std::optional<qint64> is_recycle;
    std::optional<qint64> is_pinned;
    std::optional<QString> path;
    std::optional<qint64> files_number;
    std::optional<qint64> sort;
    std::optional<QString> created_at;
    std::optional<QString> updated_at;
    std::optional<QList<FolderCreateSyncModel>> children;
    std::optional<qint64> update_time;

    /// A key of another kind fails, as does a "children" list entry that is not a map; a
    /// "children" text that is not a JSON list of folders gives no children.
    [[nodiscard]] static ReadResult<FolderCreateSyncModel> fromJson(const QJsonObject& json);
    [[nodiscard]] QJsonObject toJson() const;
    /// The local folder-table row (camel-case keys, no children).
    [[nodiscard]] QJsonObject toDBJson() const;

    bool operator==(const FolderCreateSyncModel&) const = default;
};

}  // namespace vorlen
