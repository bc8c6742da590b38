/*
 * Chooses which transfer control lies over a media block, paints it and routes its tap. The
 * constructor builds the upload and download states and forwards their change signals, but view()
 * reports nothing until start() has run with a file id. paint(), hits() and tap() each ask view()
 * again, so the drawn control and the one that reacts follow the same rule. A finished upload is
 * written back into the block's own media record, which is held by reference and so has to outlive
 * this object.
 */
#include "editor/ui/media_progress_widget.h"

#include "editor/embed_catalogue.h"
#include "editor/media_download_state.h"
#include "editor/media_upload_state.h"
#include "editor/transfer_media_source.h"
#include "editor/ui/embed_presenter.h"
#include "editor/ui/media_embed_services.h"
#include "foundation/theme.h"

#include <QPainter>

#include <algorithm>

namespace vorlen::editor {

namespace {

enum class Icon { pause, upload, download, play };

const QColor kCircle = Theme::current().colors.editorProgressCircle;

// All offsets are in pixels from the centre `c`. The pen and brush are replaced and not put back,
// so a caller that needs its own must save the painter first.
void paintIcon(QPainter& p, QPointF c, Icon icon) {
    p.setPen(QPen(Theme::current().colors.onDark, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (icon) {
        case Icon::pause:
            p.fillRect(QRectF(c.x() - 4, c.y() - 5, 3, 10), Theme::current().colors.onDark);
            p.fillRect(QRectF(c.x() + 1, c.y() - 5, 3, 10), Theme::current().colors.onDark);
            break;
        case Icon::download:
            p.drawLine(c + QPointF(0, -5), c + QPointF(0, 5));
            p.drawLine(c + QPointF(-4, 1), c + QPointF(0, 5));
            p.drawLine(c + QPointF(4, 1), c + QPointF(0, 5));
            break;
        case Icon::upload:
            p.drawLine(c + QPointF(0, 5), c + QPointF(0, -5));
            p.drawLine(c + QPointF(-4, -1), c + QPointF(0, -5));
            p.drawLine(c + QPointF(4, -1), c + QPointF(0, -5));
            break;
        case Icon::play: {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::current().colors.onDark);
            // The corners reach 4 to the left but 7 to the right, which puts the triangle's
            // centroid at (-4 - 4 + 7) / 3, about a third of a pixel from the centre, so it looks
            // centred in the circle.
            const QPointF tri[3] = {c + QPointF(-4, -7), c + QPointF(-4, 7), c + QPointF(7, 0)};
            p.drawPolygon(tri, 3);
            break;
        }
    }
}

void paintRing(QPainter& p, const QRectF& box, double ratio, Icon icon) {
    p.setPen(Qt::NoPen);
    p.setBrush(kCircle);
    p.drawEllipse(box);
    p.setPen(QPen(Theme::current().colors.onDark, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
    // Starting at 90 * 16 with a negative span therefore fills clockwise from the top: a ratio of
    // 0.25 gives -1440, a quarter turn. The clamp keeps a ratio above 1 from drawing past a full
    // circle.
    p.drawArc(box.adjusted(4, 4, -4, -4), 90 * 16, -int(360 * 16 * std::clamp(ratio, 0.0, 1.0)));
    paintIcon(p, box.center(), icon);
}

}  // namespace

void paintUploadRing(QPainter& painter, const QRectF& box, double ratio, bool running) {
    paintRing(painter, box, ratio, running ? Icon::pause : Icon::upload);
}

QString MediaProgressWidget::blockTypeName(const QString& kind) {
    if (kind == embed_kind::kImage) {
        return QStringLiteral("image");
    }
    if (kind == embed_kind::kVideo) {
        return QStringLiteral("video");
    }
    if (kind == embed_kind::kAudio) {
        return QStringLiteral("audio");
    }
    // Any kind not matched above counts as a file, so a new embed kind gets this type until it has
    // its own branch.
    return QStringLiteral("file");
}

MediaProgressWidget::MediaProgressWidget(QString kind, Media& media, EmbedEnvironment& env,
                                         const MediaEmbedServices& services, QObject* parent)
    : QObject(parent), _kind(std::move(kind)), _media(media), _env(env), _longNote(services.hosts.longNote) {
    const QString fileId = media.id.value_or(QString());
    const QString block = blockTypeName(_kind);
    const QString path = media.path.value_or(QString());
    const qint64 size = media.size.value_or(0);
    _localRelative =
        TransferMediaSource::localRelativePath(fileId, block, media.name.value_or(QString()), path);
    // Copied rather than reached through `services`, because the lambda below is stored and can
    // run after that reference has ended.
    auto check = services.localComplete;
    const QString rel = _localRelative;
    _download = std::make_unique<MediaDownloadState>(
        services.transfers, MediaDownloadState::Media{fileId, path, size, rel, block},
        [check, fileId, block, size, rel] {
            return check ? check(fileId, block, size) : TransferMediaSource::localComplete(rel, size);
        });
    // The lambda holds a pointer so that a later change of readOnly is seen at each call; the
    // environment must live as long as the upload state. The long-note answer below is instead
    // fixed at construction.
    EmbedEnvironment* envp = &env;
    _upload = std::make_unique<MediaUploadState>(services.uploads, fileId, [envp] { return envp->readOnly; });
    const bool inLongNoteWindow = _longNote != nullptr;
    _upload->setInLongNoteWindow([inLongNoteWindow] { return inLongNoteWindow; });
    connect(_download.get(), &MediaDownloadState::changed, this, &MediaProgressWidget::changed);
    connect(_upload.get(), &MediaUploadState::changed, this, &MediaProgressWidget::changed);
    connect(_upload.get(), &MediaUploadState::uploaded, this, &MediaProgressWidget::onUploaded);
}

MediaProgressWidget::~MediaProgressWidget() = default;

void MediaProgressWidget::start() {
    // A call without a file id leaves `_started` false, so a later call can still succeed once the
    // id is there. After that, repeated calls do nothing.
    if (_started || !_media.id || _media.id->isEmpty()) {
        return;
    }
    _started = true;
    _download->init();  // runs on by itself; the local check happens before it returns
    _upload->init();
}

bool MediaProgressWidget::localComplete() const {
    return _download->localComplete();
}

void MediaProgressWidget::onUploaded(const QString& objectKey) {
    // The record is updated before the long note is told, so the context receives the new path and
    // action.
    _media.action = 1;
    _media.path = objectKey;
    if (_longNote) {
        _longNote->onUploaded(_media);
    }
}

MediaOverlayView MediaProgressWidget::uploadView() const {
    if (_upload->showsRing()) {
        return MediaOverlayView::uploadRing;
    }
    return _kind == embed_kind::kVideo ? MediaOverlayView::playButton : MediaOverlayView::nothing;
}

MediaOverlayView MediaProgressWidget::view() const {
    if (!_started) {
        return MediaOverlayView::nothing;
    }
    // The upload is looked at only once the local copy is complete; until then the choice depends
    // on the embed kind and the download.
    if (localComplete()) {
        return uploadView();
    }
    if (_kind == embed_kind::kImage || _kind == embed_kind::kAudio) {
        return MediaOverlayView::nothing;
    }
    // A video keeps its play button even without a local copy, so its download never shows as a
    // ring here.
    if (_kind == embed_kind::kVideo) {
        return MediaOverlayView::playButton;
    }
    const auto& task = _download->task();
    if (!task) {
        return MediaOverlayView::nothing;
    }
    // Reached only by files whose local copy is not complete, so a task marked Completed can still
    // land here.
    return task->status == MediaDownloadTask::Status::Completed ? MediaOverlayView::downloadDone
                                                                : MediaOverlayView::downloadRing;
}

double MediaProgressWidget::diameter() const {
    return _kind == embed_kind::kAudio ? 34 : 42;
}

// The centre is turned into a square's corner: an audio control around (50, 50) is 34 wide and
// starts at (33, 33).
QRectF MediaProgressWidget::controlRect(QPointF centre) const {
    const double d = diameter();
    return {centre - QPointF(d / 2, d / 2), QSizeF(d, d)};
}

void MediaProgressWidget::paint(QPainter& p, QPointF centre) const {
    const QRectF box = controlRect(centre);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    switch (view()) {
        case MediaOverlayView::uploadRing:
            // The upload task is dereferenced without a test, so this branch depends on
            // showsRing() being true only while a task exists. The download branch is covered by
            // view(), which returns downloadRing only after finding a task.
            paintRing(p, box, _upload->ratio(),
                      _upload->task()->status == UploadStatus::uploading ? Icon::pause : Icon::upload);
            break;
        case MediaOverlayView::downloadRing: {
            const auto& t = *_download->task();
            paintRing(p, box, t.ratio(),
                      t.status == MediaDownloadTask::Status::Downloading ? Icon::pause : Icon::download);
            break;
        }
        case MediaOverlayView::playButton:
            p.setPen(Qt::NoPen);
            p.setBrush(kCircle);
            p.drawEllipse(box);
            paintIcon(p, box.center(), Icon::play);
            break;
        case MediaOverlayView::nothing:
        case MediaOverlayView::downloadDone:
            break;
    }
    p.restore();
}

// The whole square counts, corners outside the circle included, and so does a finished download
// that draws nothing.
bool MediaProgressWidget::hits(QPointF pos, QPointF centre) const {
    return view() != MediaOverlayView::nothing && controlRect(centre).contains(pos);
}

void MediaProgressWidget::tap() {
    switch (view()) {
        case MediaOverlayView::uploadRing:
            _upload->tap();
            break;
        case MediaOverlayView::playButton:
            if (_onPlay) {
                _onPlay();
            }
            break;
        // Both states share one tap, so the download state itself tells a running task from a
        // finished one.
        case MediaOverlayView::downloadRing:
        case MediaOverlayView::downloadDone:
            _download->tap();
            break;
        case MediaOverlayView::nothing:
            break;
    }
}

}  // namespace vorlen::editor
