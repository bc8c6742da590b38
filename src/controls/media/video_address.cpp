#include "controls/media/video_address.h"

#include "controls/media/media_local_files.h"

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
    for (const QString folder : {QStringLiteral("video"), QStringLiteral("textAndVideo")}) {
        if (const auto local = media_local_files::fileLocationPath(path, folder)) {
            return {*local, {}};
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
