/*
 * Converts one thumbnail row between JSON and a struct of three optional strings, with the same
 * keys in both directions. Reading collects the fields through one strict reader, and finish turns
 * its outcome into the ReadResult.
 */
#include "models/video_thumbnail.h"

namespace vorlen {

ReadResult<VideoThumbnail> VideoThumbnail::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    VideoThumbnail t;
    t.userId = r.strictString(QStringLiteral("userId"));
    t.uniqueId = r.strictString(QStringLiteral("unique_id"));
    t.videothumnnail = r.strictString(QStringLiteral("videothumnnail"));
    return model_read::finish(r, std::move(t));
}

QJsonObject VideoThumbnail::toJson() const {
    using model_read::orNull;
    return {{QStringLiteral("userId"), orNull(userId)},
            {QStringLiteral("unique_id"), orNull(uniqueId)},
            {QStringLiteral("videothumnnail"), orNull(videothumnnail)}};
}

}  // namespace vorlen
