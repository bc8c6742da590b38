#pragma once

#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "models/media.h"

namespace vorlen {

/// Uploads the media of a note being composed (or an avatar) through the upload queue and gives
/// them back with object keys and signed URLs: all of them, or nothing.
class UploadOSSHelper final {
public:
    UploadOSSHelper() = delete;

    struct Options {
        std::function<void(double)> fileUploadProgress;
        std::function<void(const QString&)> pathUploaded;  // the object key of each uploaded attachment
        QString type;                                      // "avatar-upload" selects the avatar layout
        QString uniqueId;                                  // the note, for the in-progress list
    };

    /// Every attachment uploaded in order, or nothing when one is missing, empty or fails.
    static QCoro::Task<std::optional<MediaList>> getOssPaths(const MediaList& media, const QString& kind,
                                                             const Options& options);
    /// The path when its file exists and is not empty.
    [[nodiscard]] static std::optional<QString> transfromPath(const QString& path);
    /// "test" for dev and test, "pre", "pro" for release.
    [[nodiscard]] static QString ossDir();
    /// The object key of a media file: folder, user, kind folder ("avatars", else `blockType`:
    /// "block", "import" for the note import), date, id.
    [[nodiscard]] static QString objectKey(const QString& fileName, const QString& fileId, bool avatar,
                                           const QString& blockType = QStringLiteral("block"));
    /// Whether the text is an object key of the signed-in user's note media ("block" keys only).
    [[nodiscard]] static bool isMediaOssPath(const QString& text);
    /// "voice", "video" and "file" as they are; anything else "image".
    [[nodiscard]] static QString normalizedKind(const QString& kind);
    /// A path under the user's data folder made relative to it (starting with the separator).
    [[nodiscard]] static QString toTaskPath(const QString& path);
    /// Copies `source` into the kind's folder of the user's data folder, named by `newName` plus
    /// the source's extension; the source path when copying fails.
    [[nodiscard]] static QString copyIntoDataFolder(const QString& source, const QString& kind,
                                                    const QString& newName);
    /// The same into an explicit folder; touches no window state, so it may run on a worker.
    [[nodiscard]] static QString copyInto(const QString& source, const QString& folder,
                                          const QString& newName);

    /// Notes whose media upload is under way in this window.
    [[nodiscard]] static QSet<QString>& inProgress();
};

}  // namespace vorlen
