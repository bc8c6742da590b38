#pragma once

#include "models/media.h"

#include <QObject>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <memory>

class QPainter;

namespace vorlen::editor {

struct EmbedEnvironment;
struct MediaEmbedServices;
class LongNoteMediaContext;
class MediaDownloadState;
class MediaUploadState;

/// What a media block's transfer overlay shows.
enum class MediaOverlayView {
    nothing,
    /// The upload's progress ring with a pause (uploading) or upload icon.
    uploadRing,
    /// The video's play button.
    playButton,
    /// The download's progress ring with a pause (downloading) or download icon.
    downloadRing,
    /// A completed download: nothing drawn, but the control keeps its place and its tap.
    downloadDone,
};

/// The transfer overlay laid over a media block: it follows the upload and download tasks of the
/// media's file id and carries the video's play button. Transfers go on in their queues when it
/// goes away.
class MediaProgressWidget final : public QObject {
    Q_OBJECT
public:
    /// `kind` is the embed kind; `media` is the block's own record, which a finished upload
    /// changes in place (action 1, the object key as path).
    MediaProgressWidget(QString kind, Media& media, EmbedEnvironment& env, const MediaEmbedServices& services,
                        QObject* parent = nullptr);
    ~MediaProgressWidget() override;

    /// Looks both tasks up; without a file id the overlay stays empty.
    void start();
    [[nodiscard]] MediaOverlayView view() const;
    [[nodiscard]] bool localComplete() const;
    /// The control's circle: 34 across for audio, else 42.
    [[nodiscard]] double diameter() const;
    [[nodiscard]] QRectF controlRect(QPointF centre) const;
    void paint(QPainter& painter, QPointF centre) const;
    /// Whether a press at `pos` lands on a control shown around `centre`.
    [[nodiscard]] bool hits(QPointF pos, QPointF centre) const;
    /// The shown control's tap, once the card let the block take it.
    void tap();
    /// What the play button does (videos).
    void setOnPlay(std::function<void()> play) { _onPlay = std::move(play); }

    [[nodiscard]] MediaDownloadState* download() const { return _download.get(); }
    [[nodiscard]] MediaUploadState* upload() const { return _upload.get(); }
    /// The media's local copy relative to the user's data folder.
    [[nodiscard]] const QString& localRelativePath() const { return _localRelative; }

    /// The media folder and task block type of an embed kind: "image", "video", "audio", "file".
    [[nodiscard]] static QString blockTypeName(const QString& kind);

Q_SIGNALS:
    void changed();

private:
    void onUploaded(const QString& objectKey);
    [[nodiscard]] MediaOverlayView uploadView() const;

    QString _kind;
    Media& _media;
    EmbedEnvironment& _env;
    LongNoteMediaContext* _longNote = nullptr;
    QString _localRelative;
    std::unique_ptr<MediaDownloadState> _download;
    std::unique_ptr<MediaUploadState> _upload;
    std::function<void()> _onPlay;
    bool _started = false;
};

/// The upload ring: a dark translucent circle, the progress arc and a white pause icon while the
/// upload runs, else the upload icon.
void paintUploadRing(QPainter& painter, const QRectF& box, double ratio, bool running);

}  // namespace vorlen::editor
