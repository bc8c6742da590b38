/*
 * Builds the video attachment of a note out of a thumbnail, an upload overlay and, for some notes,
 * a compact row with name and status. The container owns the FileBlockModel and rebuilds its
 * children whenever the note is set or the model reports it rebuilt. The overlay works out its
 * state from that model at each paint and click, so it stores none itself. Clicks travel upwards:
 * the overlay takes one only while it shows the ring, otherwise the thumbnail emits tapped and the
 * container opens the preview.
 */
#include "controls/media/ui/video_blocks.h"

#include "controls/media/media_texts.h"
#include "controls/media/ui/ai_status_widgets.h"
#include "controls/media/ui/media_image_widget.h"
#include "editor/media_hosts.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace vorlen::controls {

namespace {

// The result points into the note's own attachment list, so use it at once and don't keep it
// across a change of the note. Null covers a missing note, a missing list and an empty one.
const Media* firstOf(const ContentBean* note) {
    if (!note || !note->attachment || note->attachment->isEmpty()) {
        return nullptr;
    }
    return &note->attachment->first();
}

bool uploadingOrWaiting(const ContentBean& note) {
    return note.isUploadSuccess == UploadStatusType::uploading ||
           note.isUploadSuccess == UploadStatusType::notUpload;
}

}  // namespace

VideoUploadOverlay::VideoUploadOverlay(FileBlockModel* model, QWidget* parent)
    : QWidget(parent), _model(model) {
    connect(model, &FileBlockModel::changed, this, [this] {
        setCursor(view() == View::ring ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    });
}

VideoUploadOverlay::View VideoUploadOverlay::view() const {
    // The container's model is a member and dies before the base class deletes the child widgets,
    // so this overlay can briefly outlive it. The QPointer then reads as null and the view becomes
    // none.
    if (!_model || !_model->notePointer()) {
        return View::none;
    }
    // Every state other than uploading or waiting ends here, so a failed upload shows the play
    // mark too.
    if (!uploadingOrWaiting(_model->note())) {
        return View::playMark;
    }
    return _model->uploadTask() ? View::ring : View::none;
}

QSize VideoUploadOverlay::sizeHint() const {
    return {48, 48};
}

void VideoUploadOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& colors = Theme::current().colors;
    const QRectF r(width() / 2.0 - 20, height() / 2.0 - 20, 40, 40);
    switch (view()) {
        case View::none:
            return;
        case View::playMark:
            p.setPen(Qt::NoPen);
            p.setBrush(colors.dialogScrim);
            p.drawEllipse(r.adjusted(-2, -2, 2, 2));
            media_marks::playMark(p, r, colors.onDark, colors.editorVideoBox);
            return;
        case View::ring: {
            const UploadTask& task = *_model->uploadTask();
            // A total of zero, not yet known, gives an empty ring instead of a division by zero,
            // and the clamp stops a progress beyond the total at a full circle.
            const double ratio =
                task.total > 0 ? std::clamp(double(task.progress) / double(task.total), 0.0, 1.0) : 0.0;
            p.setPen(Qt::NoPen);
            p.setBrush(colors.dialogScrim);
            p.drawEllipse(r);
            p.setPen(QPen(colors.progressTrack, 3));
            p.setBrush(Qt::NoBrush);
            // The inset of 2 keeps the 3 wide pen, which reaches 1.5 beyond its path, inside the
            // dark disc.
            p.drawEllipse(r.adjusted(2, 2, -2, -2));
            p.setPen(QPen(colors.brandGreen, 3, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arcs in sixteenths of a degree, from three o'clock and anticlockwise.
            // Starting at 90 * 16 puts the beginning at the top, and the negative span runs
            // clockwise: 25 of 100 bytes gives -1440, a quarter turn.
            p.drawArc(r.adjusted(2, 2, -2, -2), 90 * 16, int(-360 * 16 * ratio));
            const QRectF icon(r.center().x() - 13, r.center().y() - 13, 26, 26);
            p.setPen(QPen(colors.onDark, 2.5, Qt::SolidLine, Qt::RoundCap));
            // Two bars, for pausing, show only while the task is running; in all its other states
            // an upward arrow offers to go on.
            if (task.status == UploadStatus::uploading) {
                p.drawLine(QPointF(icon.center().x() - 4, icon.top() + 7),
                           QPointF(icon.center().x() - 4, icon.bottom() - 7));
                p.drawLine(QPointF(icon.center().x() + 4, icon.top() + 7),
                           QPointF(icon.center().x() + 4, icon.bottom() - 7));
            } else {
                const double x = icon.center().x();
                p.drawLine(QPointF(x, icon.top() + 6), QPointF(x, icon.bottom() - 6));
                p.drawLine(QPointF(x, icon.top() + 6), QPointF(x - 5, icon.top() + 11));
                p.drawLine(QPointF(x, icon.top() + 6), QPointF(x + 5, icon.top() + 11));
            }
            return;
        }
    }
}

void VideoUploadOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (view() != View::ring || event->button() != Qt::LeftButton) {
        event->ignore();  // the thumbnail's click
        return;
    }
    // Accepting keeps the click from reaching the thumbnail, which would open the preview as well
    // as toggling the upload.
    event->accept();
    _model->toggleUpload();
}

VideoThumbnail::VideoThumbnail(FileBlockModel* model, MediaBlockDeps deps, std::optional<QSize> size,
                               std::function<void(bool)> onLoad, std::function<void()> onSecondaryTap,
                               QWidget* parent)
    : QWidget(parent), _onSecondaryTap(std::move(onSecondaryTap)) {
    // Without an attachment the constructor stops before it makes the overlay, which is why
    // resizeEvent tests both child pointers.
    const Media* m = firstOf(model->notePointer());
    if (!m) {
        return;
    }
    const QString thumb = m->locationThumbPath.value_or(QString());
    if (!thumb.isEmpty()) {
        // A local path wins over the url, even when its file can't be read: that case shows the
        // failure picture and doesn't try the remote frame.
        _local = MediaImageSource::readLocal(thumb, std::nullopt);
        _source = _local.isNull() ? Source::localFailed : Source::localFile;
        // A size from the caller wins. Otherwise the picture is scaled to a height of 100, so
        // 1600x800 becomes 200x100; the width limit of 10000 matters only for pictures more than a
        // hundred times as wide as high.
        _box = size.value_or(_local.isNull() ? QSize(160, 90)
                                             : _local.size().scaled(QSize(10000, 100), Qt::KeepAspectRatio));
        setCursor(Qt::PointingHandCursor);
    } else if (m->url.value_or(QString()).contains(QLatin1String("http"))) {
        _source = Source::remote;
        _box = size.value_or(QSize(160, 90));
        MediaImageWidget::Options o;
        o.resizeWidth = 200;
        o.box = QSizeF(_box);
        o.process = QStringLiteral("video/snapshot,t_1000,m_fast,ar_auto");
        // Only the remote branch passes the callback on. With a local thumbnail, readable or not,
        // it is never called and the container's _videoOk keeps its value.
        o.onLoad = std::move(onLoad);
        o.video = true;
        o.fit = MediaImageFit::fitHeight;
        o.cornerRadius = 4;
        _remote = new MediaImageWidget(deps.images, *m, o, this);
        _remote->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        setCursor(Qt::PointingHandCursor);
    } else {
        _box = size.value_or(QSize(160, 90));
    }
    // Made after the remote image because later siblings stack on top; in the other order the
    // image would cover the play mark and the ring.
    _overlay = new VideoUploadOverlay(model, this);
    setFixedSize(_box);
}

QSize VideoThumbnail::sizeHint() const {
    return _box;
}

void VideoThumbnail::resizeEvent(QResizeEvent*) {
    if (_remote) {
        _remote->setGeometry(rect());
    }
    if (_overlay) {
        const QSize o = _overlay->sizeHint();
        _overlay->setGeometry((width() - o.width()) / 2, (height() - o.height()) / 2, o.width(), o.height());
    }
}

void VideoThumbnail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto& colors = Theme::current().colors;
    QPainterPath clip;
    clip.addRoundedRect(rect(), 5, 5);
    p.setClipPath(clip);
    p.fillRect(rect(), colors.controlHover);
    if (_source == Source::localFile) {
        QSizeF s = _local.size();
        // The picture is fitted inside the widget, not cropped, so the background filled above
        // stays visible beside it. In the 92x64 box of the row, a 1600x800 picture takes 92x46 and
        // leaves 9 above and below.
        s.scale(size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), s);
        target.moveCenter(QRectF(rect()).center());
        p.drawImage(target, _local);
    } else if (_source == Source::localFailed) {
        // The video failure picture.
        p.fillRect(rect(), colors.placeholderFill);
        media_marks::playMark(p, QRectF(width() / 2.0 - 12, height() / 2.0 - 12, 24, 24), colors.tertiaryText,
                              colors.placeholderFill);
    }
}

void VideoThumbnail::mousePressEvent(QMouseEvent* event) {
    // The secondary tap runs on the press, and the release handler reacts to the left button
    // alone, so a right click can't open the preview.
    if (event->button() == Qt::RightButton) {
        event->accept();
        if (_onSecondaryTap) {
            _onSecondaryTap();
        }
        return;
    }
    QWidget::mousePressEvent(event);
}

void VideoThumbnail::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging off the thumbnail before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        Q_EMIT tapped();
    }
}

MediaNoteRow::MediaNoteRow(Kind kind, ContentBean* note, AiParseNotifier* notifier, QWidget* thumbnail,
                           MediaBlockDeps deps, QWidget* parent)
    : QWidget(parent), _kind(kind), _note(note), _thumbnail(thumbnail) {
    if (_thumbnail) {
        _thumbnail->setParent(this);
        // setParent hides a widget, so it has to be shown again.
        _thumbnail->show();
    }
    // A link row gets the status column only for a sourceType of 3 or 4, with a missing value read
    // as 0. A video note leaves the choice to media_rules. The column is decided once, here, so a
    // later change of the note needs a new row.
    const bool status = kind == Kind::linkMedia ? [note] {
        const Media* m = firstOf(note);
        const qint64 source = m ? m->sourceType.value_or(0) : 0;
        return source == 3 || source == 4;
    }()
                                                 : (note && media_rules::isShowAIParse(*note));
    if (status) {
        _status = new AiStatusControl(
            kind == Kind::linkMedia ? AiStatusPlace::linkMediaRow : AiStatusPlace::videoBlock, note, notifier,
            std::move(deps), this);
    }
    setFixedHeight(64);
}

QString MediaNoteRow::nameText() const {
    const Media* m = firstOf(_note);
    return m ? m->name.value_or(QString()) : QString();
}

QString MediaNoteRow::factsText() const {
    const Media* m = firstOf(_note);
    if (!m) {
        return {};
    }
    std::optional<qint64> duration = m->duration;
    const QString durationText = media_texts::videoDurationString(duration);
    // The link row shows the duration alone. A video note puts the size first and adds the
    // duration only when there is one, so no trailing gap appears.
    if (_kind == Kind::linkMedia) {
        return durationText;
    }
    const QString sizeText = media_texts::videoSizeString(m->size);
    return durationText.isEmpty() ? sizeText : sizeText + QStringLiteral("  ") + durationText;
}

QSize MediaNoteRow::sizeHint() const {
    return {400, 64};
}

void MediaNoteRow::resizeEvent(QResizeEvent*) {
    if (_thumbnail) {
        _thumbnail->setGeometry(0, 0, 92, 64);
    }
    if (_status) {
        _status->setGeometry(width() - 72, 0, 72, height());
    }
}

void MediaNoteRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& colors = Theme::current().colors;
    p.setPen(Qt::NoPen);
    p.setBrush(colors.fieldBackground);
    p.drawRoundedRect(rect(), 6, 6);
    const double left = 92 + 10;
    // The text runs between the thumbnail and the status column. At a width of 400 it spans 102 to
    // 320 with the column and 102 to 392 without. The 92 and 72 must match resizeEvent.
    const double right = width() - (_status ? 72 : 0) - 8;
    const QFont nameFont = Theme::current().font(14);
    p.setFont(nameFont);
    p.setPen(colors.primaryText);
    p.drawText(QRectF(left, 12, right - left, 22), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(nameFont).elidedText(nameText(), Qt::ElideRight, right - left));
    p.setFont(Theme::current().font(12));
    p.setPen(colors.secondaryText);
    p.drawText(QRectF(left, 34, right - left, 18), Qt::AlignLeft | Qt::AlignVCenter, factsText());
}

// Members are initialised in the order the header declares them: _deps copies the argument first,
// and only then does _model move it away. Declaring _model before _deps would leave the copy with
// moved-from contents.
VideoContainerWidget::VideoContainerWidget(ContentBean* note, MediaBlockDeps deps,
                                           std::function<void()> onSecondaryTap, QWidget* parent)
    : QWidget(parent),
      _deps(deps),
      _onSecondaryTap(std::move(onSecondaryTap)),
      _model(note, std::move(deps), nullptr, FileBlockModel::Follows::uploadOnly) {
    _noMedia = firstOf(note) == nullptr;
    // Connected before start(), so a rebuild signalled during the start isn't lost.
    connect(&_model, &FileBlockModel::noteRebuilt, this, &VideoContainerWidget::rebuild);
    _model.start();
    rebuild();
}

void VideoContainerWidget::setNote(ContentBean* note) {
    // The comparison needs the model's old pointer, so it has to come before _model.setNote.
    if (note != _model.notePointer() && firstOf(note) == nullptr) {
        _noMedia = true;  // never cleared
    }
    _model.setNote(note);
    rebuild();
}

void VideoContainerWidget::rebuild() {
    // The row holds the thumbnail as its child: the thumbnail goes first, then the row.
    delete _thumbnail;
    // Both pointers are cleared because the branch without media returns without building
    // anything, while thumbnail() and row() still hand them out.
    _thumbnail = nullptr;
    delete _row;
    _row = nullptr;
    if (_noMedia) {
        setFixedSize(0, 0);
        return;
    }
    // Loading may finish after the container is gone, so the callback holds a guarded pointer and
    // not a bare this.
    QPointer<VideoContainerWidget> self(this);
    auto onLoad = [self](bool ok) {
        if (self) {
            self->_videoOk = ok;
        }
    };
    // With the AI row the thumbnail is held to the 92x64 the row lays out; without it the
    // thumbnail picks its own size.
    const bool aiRow = media_rules::isAIParseVideo(_model.note()) && _deps.aiOffered();
    _thumbnail = new VideoThumbnail(
        &_model, _deps, aiRow ? std::optional<QSize>(QSize(92, 64)) : std::nullopt, onLoad, _onSecondaryTap);
    connect(_thumbnail, &VideoThumbnail::tapped, this, &VideoContainerWidget::openPreview);
    if (aiRow) {
        _row = new MediaNoteRow(MediaNoteRow::Kind::videoNote, _model.notePointer(), _model.parseNotifier(),
                                _thumbnail, _deps, this);
        _row->setGeometry(0, 0, 400, 64);
        _row->show();
        setFixedSize(400, 64);
    } else {
        _thumbnail->setParent(this);
        // Centred in a strip 100 high: a thumbnail 90 high sits 5 down, and one scaled to 100 sits
        // at the top.
        _thumbnail->move(0, (100 - _thumbnail->height()) / 2);
        _thumbnail->show();
        setFixedSize(std::max(_thumbnail->width(), 1), 100);
    }
}

void VideoContainerWidget::openPreview() {
    if (!_videoOk) {
        ToastUtil::showWaringToast(QStringLiteral("视频出错"));
        return;
    }
    const Media* m = firstOf(_model.notePointer());
    if (_deps.videoPlayer && m) {
        _deps.videoPlayer->showVideo(*m);
    }
    // Reached even when no player is set or the note has no media; only the error toast above
    // skips it.
    _deps.point(PointActionType::imagePreview);
}

QSize VideoContainerWidget::sizeHint() const {
    return _noMedia ? QSize(0, 0) : size();
}

}  // namespace vorlen::controls
