#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

#include "models/content_bean.h"
#include "models/media.h"

namespace vorlen::sharing {

/// One attachment of a parsed page or video and its address.
struct ParseResource {
    std::optional<Media> attachment;
    QString resources;

    [[nodiscard]] static ParseResource fromJson(const QJsonObject& json);
    [[nodiscard]] QJsonObject toJson() const;
};

/// A pushed parse result: the note's type name, folder, attachments and parsed text.
struct ParseTaskResult {
    QString type;
    std::optional<qint64> folderId;
    std::optional<QList<ParseResource>> resources;
    std::optional<ContentBean> contentNote;

    /// Reads the push content. `parseTag` 0 drops the tags of the parsed text.
    [[nodiscard]] static ParseTaskResult fromJson(const QJsonObject& payload, qint64 parseTag);
    [[nodiscard]] bool hasResources() const { return resources.has_value(); }
    [[nodiscard]] bool hasContent() const {
        return contentNote && contentNote->content && !contentNote->content->isEmpty();
    }
    /// The attachments of the resources that have one, each with its address as url.
    [[nodiscard]] MediaList attachments() const;
};

}  // namespace vorlen::sharing
