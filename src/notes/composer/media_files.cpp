/*
 * Sorts paths into pictures and videos by their extension alone, without opening the file.
 */
#include "notes/composer/media_files.h"

namespace vorlen::notes::media_files {

const QStringList& imageExtensions() {
    static const QStringList list{"jpg", "jpeg", "png", "gif", "webp"};
    return list;
}

const QStringList& videoExtensions() {
    static const QStringList list{"mp4", "avi", "mkv", "mov", "wmv", "flv"};
    return list;
}

QString extensionOf(const QString& path) {
    // A path ending in a dot gives an empty string, which neither list holds, so it is no picture
    // and no video.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? path : path.mid(dot + 1)).toLower();
}

bool isImage(const QString& path) {
    return imageExtensions().contains(extensionOf(path));
}

bool isVideo(const QString& path) {
    return videoExtensions().contains(extensionOf(path));
}

}  // namespace vorlen::notes::media_files
