/*
 * Maps attachments and video paths to local copies below the current user's media folder, and
 * tells whether an address is a web link. Both path functions read the user's root afresh on each
 * call and check the path they build against it. localCopyPath names where a copy belongs without
 * asking here whether it exists, while fileLocationPath answers only for a file that is on disk.
 */
#include "controls/media/media_local_files.h"

#include "editor/transfer_media_source.h"
#include "foundation/data_paths.h"
#include "models/current_user_provider.h"
#include "transfer/transfer_file_path.h"

#include <QFileInfo>
#include <QUrl>

namespace vorlen::controls::media_local_files {

namespace {

QString userRoot() {
    const CurrentUserProvider* user = CurrentUserProvider::instance();
    return DataPaths::mediaRoot(user ? user->userId() : QString());
}

}  // namespace

QString localCopyPath(const Media& media, const QString& folder) {
    const QString fileId = media.id.value_or(QString());
    const QString relative = editor::TransferMediaSource::localRelativePath(
        fileId, folder, media.name.value_or(QString()), media.path.value_or(QString()));
    const QString absolute = editor::TransferMediaSource::absolutePath(relative);
    if (TransferFilePath::isInside(absolute, userRoot())) {
        return absolute;
    }
    // Never outside the user's folder: the file id alone names the copy.
    return editor::TransferMediaSource::absolutePath(QLatin1Char('/') + folder + QLatin1Char('/') +
                                                     TransferFilePath::sanitizeFileName(fileId));
}

std::optional<QString> fileLocationPath(const QString& path, const QString& folder) {
    // The later of the two separators wins, since a path may mix them: "C:\clips/a.mp4" cuts at
    // index 8 and leaves "a.mp4". Without a separator both searches give -1, so mid(0) keeps the
    // whole string.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    const QString name = TransferFilePath::sanitizeFileName(path.mid(cut + 1));
    if (name.isEmpty()) {
        return std::nullopt;
    }
    const QString root = userRoot();
    const QString candidate = root + QLatin1Char('/') + folder + QLatin1Char('/') + name;
    // The folder check comes first, so the disk is asked only about a path inside the root. A
    // directory of that name does not count as a copy.
    if (!TransferFilePath::isInside(candidate, root) || !QFileInfo(candidate).isFile()) {
        return std::nullopt;
    }
    return candidate;
}

bool isWebAddress(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && !parsed.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

}  // namespace vorlen::controls::media_local_files
