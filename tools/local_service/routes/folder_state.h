#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <vector>

#include "folder.pb.h"
#include "vl_user_tag.pb.h"

namespace vorlen::local {

/// The user's folders that "/v1/pull/folder" answers, and how it answers.
struct FolderServiceState {
    std::vector<folder::Folder> folders;
    /// By user (as the coherent state names users): the folders the sync socket's folder events
    /// made and changed, by unique id, in the server's keys ("id", "pid", "unique_id", "name",
    /// "level", "sort", "is_pinned", "is_recycle"). Served after `folders`.
    QHash<QString, QMap<QString, QJsonObject>> kept;
    unsigned errorCode = 0;  // non-zero: an error Response with this code and no data
};

/// The user's tags that "/v1/pull/tag" pages through.
struct TagServiceState {
    std::vector<vl_user_tag::VlUserTag::VlUserTagItem> tags;
    /// By user: the tags the sync socket's tag sends made, by name ("name", "is_pinned",
    /// "update_time", "create_time", "sort"). Served after `tags`.
    QHash<QString, QMap<QString, QJsonObject>> kept;
    qint64 code = 100;
    qint64 maxUpdateTime = 0;
    /// Overrides the "total" the pages report (negative: the real count).
    qint64 reportedTotal = -1;
    /// Answers every request with page 1, as a server that ignores "page" does.
    bool repeatFirstPage = false;
};

}  // namespace vorlen::local
