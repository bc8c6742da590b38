/*
 * Decides what a note's video plays from by trying sources in a fixed order and returning at the
 * first that fits. Only the last outcome fills objectKey; the earlier ones fill playNow, so a
 * caller can tell from an empty playNow that signing comes next. A separate lookup gives the web
 * page to open instead of the player.
 */
#include "controls/media/video_address.h"

#include "controls/media/media_local_files.h"

#include <QFileInfo>

namespace vorlen::controls {

VideoSource chooseVideoSource(const ContentBean& note, const QString& videoUrl) {
    if (!videoUrl.isEmpty()) {
        return {videoUrl, {}};
    }
    const Media* first = note.attachment && !note.attachment->isEmpty() ? &note.attachment->first() : nullptr;
    const QString url = first ? first->url.value_or(QString()) : QString();
    if (url.contains(QLatin1String("http"))) {
        return {url, {}};
    }
    const QString path = first ? first->path.value_or(QString()) : QString();
    // Local copies are named by the media id (two videos may share a file name).
    const QString id = first ? first->id.value_or(QString()) : QString();
    // The stored path only lends its extension here: id 42 with path a/b.mp4 is looked up as
    // 42.mp4. Without an id or an extension the lookup is skipped.
    const QString suffix = QFileInfo(path).suffix();
    if (!id.isEmpty() && !suffix.isEmpty()) {
        for (const QString folder : {QStringLiteral("video"), QStringLiteral("textAndVideo")}) {
            if (const auto local =
                    media_local_files::fileLocationPath(id + QLatin1Char('.') + suffix, folder)) {
                return {*local, {}};
            }
        }
    }
    // A video not uploaded yet plays from its own file.
    for (const QString& own : {first ? first->locationPath.value_or(QString()) : QString(), path}) {
        const QFileInfo file(own);
        // Relative paths are passed over, so an object key is not resolved against the working
        // directory.
        if (!own.isEmpty() && file.isAbsolute() && file.isFile()) {
            return {file.absoluteFilePath(), {}};
        }
    }
    return {{}, path};
}

std::optional<QString> fallbackPlayPage(const ContentBean& note) {
    if (!note.attachment || note.attachment->isEmpty()) {
        return std::nullopt;
    }
    const auto& content = note.attachment->first().iframeContent;
    if (!content) {
        return std::nullopt;
    }
    const QString page = content->playUrl.value_or(QString());
    if (!media_local_files::isWebAddress(page)) {
        return std::nullopt;
    }
    return page;
}

}  // namespace vorlen::controls
