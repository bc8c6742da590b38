#pragma once

#include "models/model_read.h"
#include "models/skin_color.h"
#include "models/skin_image.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vorlen {

/// The design of a skin: colour stops and images.
struct NoteSkinItem final {
    QList<SkinColor> skinColor;
    QList<SkinImage> skinImage;

    /// A list value is read entry by entry (each a map); any other value gives an empty list.
    static ReadResult<NoteSkinItem> fromJson(const QJsonObject& o);
    /// {"skin_color", "skin_image"}.
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const NoteSkinItem&) const = default;
};

/// One entry of the server's skin catalogue.
struct NoteSkinList final {
    std::optional<qint64> id;
    std::optional<NoteSkinItem> content;
    std::optional<QString> cover;
    std::optional<QString> title;
    std::optional<qint64> category;

    /// "content" is a map or the JSON text of one; a text that is not such JSON fails the read,
    /// any other kind of value leaves the design unset.
    static ReadResult<NoteSkinList> fromJson(const QJsonObject& o);
    /// {"id", "content" (the design's map or null), "cover", "title", "category"}.
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const NoteSkinList&) const = default;
};

}  // namespace vorlen
