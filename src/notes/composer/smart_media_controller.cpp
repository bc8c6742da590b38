/*
 * Holds the media picked for a note: either several pictures or a single video, not both. A pick
 * goes through validate, then the count and type checks, and changes the state when they have
 * passed; for a video a still frame is extracted first. The path list then holds that frame, while
 * the video's own path is kept apart. Changes go through setters that emit a signal when the value
 * differs.
 */
#include "notes/composer/smart_media_controller.h"

#include <QFileInfo>
#include <QPointer>

#include "notes/composer/composer_ports.h"
#include "notes/composer/media_files.h"

namespace vorlen::notes {

namespace {

QString typeName(MediaType type) {
    return type == MediaType::image ? QStringLiteral("图片") : QStringLiteral("视频");
}

}  // namespace

SmartMediaController::SmartMediaController(VideoFrameExtractor* frames, QObject* parent)
    : QObject(parent), _frames(frames) {}

// Stops at the first file that is missing, too large or of an unknown kind. The rules about the
// whole pick and the media already held are checked after the loop, so a bad file's message comes
// first.
SmartMediaController::Validation SmartMediaController::validate(const QStringList& files) const {
    Validation v;
    int images = 0;
    int videos = 0;
    for (const QString& path : files) {
        const QFileInfo info(path);
        if (!info.exists()) {
            v.failure = QStringLiteral("文件不存在: ") + path;
            return v;
        }
        if (media_files::isImage(path)) {
            // A size that cannot be read counts as small enough.
            if (info.size() > media_files::kMaxImageBytes) {
                // The limit is tested in bytes but shown in megabytes from a second constant, so
                // the two have to be changed together. A picture of exactly 20 MiB passes.
                v.failure = QStringLiteral("选择的图片有大于%1MB，请重新选择").arg(kMaxImageMb);
                return v;
            }
            ++images;
        } else if (media_files::isVideo(path)) {
            ++videos;
        } else {
            v.failure = QStringLiteral("不支持的文件格式: ") + media_files::extensionOf(path);
            return v;
        }
        v.valid.append(path);
    }
    // The order picks the message. With pictures held, adding a video stops at the second test;
    // with a video held, adding a picture reaches the third; with nothing held, a picture and a
    // video together reach the last.
    if (videos > kMaxVideos) {
        v.failure = QStringLiteral("视频只能上传一个，请重新选择");
    } else if (videos == 1 && !_paths.isEmpty()) {
        v.failure = QStringLiteral("已有媒体文件，视频只能单独上传");
    } else if (_mediaType == MediaType::video && images + videos > 0) {
        v.failure = QStringLiteral("已上传视频，请先发送或删除视频后再选择其他文件");
    } else if (images > 0 && videos > 0) {
        v.failure = QStringLiteral("不能同时选择图片和视频，请重新选择");
    }
    v.type = videos > 0 ? MediaType::video : MediaType::image;
    return v;
}

QCoro::Task<MediaAddResult> SmartMediaController::addMediaFiles(QStringList files) {
    if (files.isEmpty()) {
        co_return MediaAddResult::failure(QStringLiteral("文件列表为空"));
    }
    const Validation v = validate(files);
    if (!v.failure.isEmpty()) {
        co_return MediaAddResult::failure(v.failure);
    }
    // The pick is taken whole or refused whole; it is not cut down to the free places.
    if (_paths.size() + v.valid.size() > kMaxImages) {
        co_return MediaAddResult::failure(QStringLiteral("最多添加%1张图片").arg(kMaxImages));
    }
    if (_mediaType && *_mediaType != v.type) {
        const QString a = typeName(*_mediaType);
        co_return MediaAddResult::failure(QStringLiteral("已选择") + a + QStringLiteral("，请先发送或删除") +
                                          a + QStringLiteral("后再选择") + typeName(v.type));
    }
    if (v.type == MediaType::image) {
        // The type is set before the paths, so a handler of pathsChanged already sees the matching
        // type.
        setMediaType(MediaType::image);
        setPaths(_paths + v.valid);
        co_return MediaAddResult::ok(MediaType::image);
    }
    if (!_frames) {
        co_return MediaAddResult::failure(QStringLiteral("提取视频缩略图失败"));
    }
    // The controller may be destroyed while a frame is being extracted; the pointer is tested
    // after the wait, before any member is touched again.
    QPointer<SmartMediaController> self(this);
    QStringList frames;
    for (const QString& path : v.valid) {
        const QString folder = media_files::extensionOf(path);
        const Result<QString> frame = co_await _frames->extractFirstFrame(path, folder);
        if (!self) {
            co_return MediaAddResult::failure(QStringLiteral("提取视频缩略图失败"));
        }
        if (!frame.ok()) {
            co_return MediaAddResult::failure(QStringLiteral("处理视频文件时出错: ") + frame.error().message);
        }
        if (frame.value().isEmpty()) {
            co_return MediaAddResult::failure(QStringLiteral("提取视频缩略图失败"));
        }
        frames.append(frame.value());
    }
    // The pick may have raced another one while the frame was rendered.
    if (!_paths.isEmpty()) {
        co_return MediaAddResult::failure(QStringLiteral("已有媒体文件，视频只能单独上传"));
    }
    setHasVideo(true);
    // There is a first entry: the pick was not empty, and validation either keeps a file or fails.
    setVideoPath(v.valid.first());
    setMediaType(MediaType::video);
    // The paths are empty at this point, so the list becomes the frame alone. It comes last so
    // that handlers of pathsChanged find the video's path and type in place.
    setPaths(_paths + frames);
    co_return MediaAddResult::ok(MediaType::video);
}

// Hands out a copy, so later picks or removals do not alter a snapshot already taken.
MediaSnapshot SmartMediaController::getMediaSnapshot() const {
    return MediaSnapshot{_paths, _mediaType, _hasVideo, _videoPath};
}

void SmartMediaController::clearAllMedia() {
    setPaths({});
    resetMediaState();
}

bool SmartMediaController::removeMediaAt(int index) {
    if (index < 0 || index >= _paths.size()) {
        return false;
    }
    QStringList next = _paths;
    next.removeAt(index);
    setPaths(next);
    // Removing the last entry also forgets the type and the video's path; otherwise a removed
    // video would still block a pick of pictures.
    if (_paths.isEmpty()) {
        resetMediaState();
    }
    return true;
}

void SmartMediaController::resetMediaState() {
    setMediaType(std::nullopt);
    setHasVideo(false);
    setVideoPath(QString());
}

// As in the other setters, the new value is stored before the signal, so a handler that reads the
// state gets the new one, and an equal value emits nothing.
void SmartMediaController::setPaths(QStringList paths) {
    if (paths == _paths) {
        return;
    }
    _paths = std::move(paths);
    Q_EMIT pathsChanged();
}

void SmartMediaController::setMediaType(std::optional<MediaType> type) {
    // Two empty optionals compare equal, so resetting media that has no type emits nothing.
    if (type == _mediaType) {
        return;
    }
    _mediaType = type;
    Q_EMIT mediaTypeChanged();
}

void SmartMediaController::setHasVideo(bool on) {
    if (on == _hasVideo) {
        return;
    }
    _hasVideo = on;
    Q_EMIT hasVideoChanged();
}

void SmartMediaController::setVideoPath(const QString& path) {
    if (path == _videoPath) {
        return;
    }
    _videoPath = path;
    Q_EMIT videoSourcePathChanged();
}

}  // namespace vorlen::notes
