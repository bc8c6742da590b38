#pragma once

#include "models/content_item.h"
#include "models/model_read.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vorlen {

/// One image parsed out of a collected image link.
struct ImageInfo final {
    std::optional<QString> fileId;
    std::optional<QString> url;
    std::optional<QString> name;
    std::optional<qint64> size;  // bytes
    std::optional<QString> path;
    std::optional<QString> uniqueId;

    static ReadResult<ImageInfo> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const ImageInfo&) const = default;
};

/// The result of parsing an image into a note ("/v1/parser/parser-rich-text-detail").
struct ImageParseModel final {
    std::optional<QString> title;
    std::optional<QList<ContentItem>> content;  // the recognised content as Delta operations
    std::optional<QString> summaryText;
    std::optional<QList<ImageInfo>> imgList;
    std::optional<QString> originUrl;

    static ReadResult<ImageParseModel> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const ImageParseModel&) const = default;
};

}  // namespace vorlen
