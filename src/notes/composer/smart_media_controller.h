#pragma once

#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vorlen::notes {

class VideoFrameExtractor;

enum class MediaType { image, video };

/// What a send takes from the picked media: a copy, so that clearing the picks after the send
/// started leaves the note's list intact.
struct MediaSnapshot {
    QStringList paths;
    std::optional<MediaType> mediaType;
    bool hasVideo = false;
    QString videoPath;
    [[nodiscard]] bool isEmpty() const { return paths.isEmpty(); }
};

struct MediaAddResult {
    bool success = false;
    QString message;
    std::optional<MediaType> mediaType;
    static MediaAddResult ok(MediaType type) { return {true, {}, type}; }
    static MediaAddResult failure(QString message) { return {false, std::move(message), std::nullopt}; }
};

/// The media picked for the composer's next note: up to 18 pictures of at most 20 MiB, or one
/// video (held as its first-frame image), never both. A refused pick leaves the state as it was.
class SmartMediaController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList paths READ paths NOTIFY pathsChanged)
    Q_PROPERTY(bool hasVideo READ hasVideo NOTIFY hasVideoChanged)
    Q_PROPERTY(QString videoSourcePath READ videoSourcePath NOTIFY videoSourcePathChanged)

public:
    static constexpr int kMaxImages = 18;
    static constexpr int kMaxVideos = 1;
    static constexpr int kMaxImageMb = 20;

    /// `frames` renders a picked video's first frame; without one a video pick is refused.
    explicit SmartMediaController(VideoFrameExtractor* frames, QObject* parent = nullptr);

    [[nodiscard]] const QStringList& paths() const { return _paths; }
    [[nodiscard]] std::optional<MediaType> mediaType() const { return _mediaType; }
    [[nodiscard]] bool hasVideo() const { return _hasVideo; }
    [[nodiscard]] const QString& videoSourcePath() const { return _videoPath; }
    [[nodiscard]] bool isEmpty() const { return _paths.isEmpty(); }
    [[nodiscard]] bool isNotEmpty() const { return !_paths.isEmpty(); }

    QCoro::Task<MediaAddResult> addMediaFiles(QStringList files);
    [[nodiscard]] MediaSnapshot getMediaSnapshot() const;
    void clearAllMedia();
    /// False for an index outside the list; the state resets when the last item goes.
    bool removeMediaAt(int index);

    struct Validation {
        QString failure;  // empty on success
        QStringList valid;
        MediaType type = MediaType::image;
    };
    /// The checks of a pick against the current state, without rendering anything.
    [[nodiscard]] Validation validate(const QStringList& files) const;

Q_SIGNALS:
    void pathsChanged();
    void mediaTypeChanged();
    void hasVideoChanged();
    void videoSourcePathChanged();

private:
    void setPaths(QStringList paths);
    void setMediaType(std::optional<MediaType> type);
    void setHasVideo(bool on);
    void setVideoPath(const QString& path);
    void resetMediaState();

    VideoFrameExtractor* _frames = nullptr;
    QStringList _paths;
    std::optional<MediaType> _mediaType;
    bool _hasVideo = false;
    QString _videoPath;
};

}  // namespace vorlen::notes
