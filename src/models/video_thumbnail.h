#pragma once

#include "models/model_read.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vorlen {

/// The local thumbnail made for a video note: one row of TABLE_SEARCH_VIDEOTHUMNNAIL.
struct VideoThumbnail final {
    std::optional<QString> userId;
    std::optional<QString> uniqueId;        // the video note
    std::optional<QString> videothumnnail;  // local path of the thumbnail image

    static ReadResult<VideoThumbnail> fromJson(const QJsonObject& o);
    /// {"userId", "unique_id", "videothumnnail"}.
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const VideoThumbnail&) const = default;
};

}  // namespace vorlen
