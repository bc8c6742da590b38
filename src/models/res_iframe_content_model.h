#pragma once

#include "models/model_read.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vorlen {

/// The embedded content of a collected web or video link (an attachment's "iframe_content").
struct ResIframeContentModel final {
    std::optional<QString> title;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<QString> playUrl;
    std::optional<qint64> shareType;
    std::optional<QString> masterUrl;  // the playable media address

    /// Texts strictly; width, height and share type from their text forms (unset when not numbers).
    static ReadResult<ResIframeContentModel> fromJson(const QJsonObject& o);
    /// Only the keys that are set.
    [[nodiscard]] QJsonObject toJson() const;
    /// Text arguments of the video preview: "width", "height" (as "640.0"), "play_url",
    /// "video_url" (the master address) and "share_type", each only when set.
    [[nodiscard]] QJsonObject toExtractJson() const;
    /// Shown as an in-app web page: share type 1, or a non-empty master address.
    [[nodiscard]] bool isLocalWeb() const;
    bool operator==(const ResIframeContentModel&) const = default;
};

}  // namespace vorlen
