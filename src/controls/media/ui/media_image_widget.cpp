/*
 * Shows one picture from a local file or a signed address and moves between the states empty,
 * loading, loaded and failed. setMedia and reloadImage raise _generation and start a coroutine
 * with that number; after a wait the coroutine stops if the number is no longer current. Remote
 * pictures go through sign and then load, local ones through drawLocal. Results reach setState,
 * directly or by way of showFailure, and the state decides what is painted, which size is hinted
 * and whether a click reloads.
 */
#include "controls/media/ui/media_image_widget.h"

#include "foundation/local_log.h"
#include "foundation/remote_log/remote_error_model.h"
#include "foundation/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace vorlen::controls {

namespace {

constexpr int kFailureWidth = 60;

// A 200x100 picture in a 100x100 box becomes 200x100 for cover, 100x50 for contain and 200x100 for
// fitHeight, centred each time so that any excess hangs over evenly. The early return for an empty
// picture also avoids a division by a zero height.
QRectF fittedRect(const QSizeF& picture, const QRectF& box, MediaImageFit fit) {
    if (picture.isEmpty()) {
        return box;
    }
    QSizeF size = picture;
    switch (fit) {
        case MediaImageFit::cover:
            size.scale(box.size(), Qt::KeepAspectRatioByExpanding);
            break;
        case MediaImageFit::contain:
            size.scale(box.size(), Qt::KeepAspectRatio);
            break;
        case MediaImageFit::fitHeight:
            size = QSizeF(picture.width() * box.height() / picture.height(), box.height());
            break;
    }
    QRectF r(QPointF(), size);
    r.moveCenter(box.center());
    return r;
}

}  // namespace

MediaImageWidget::MediaImageWidget(MediaImageSource* source, Media media, Options options, QWidget* parent)
    : QWidget(parent), _source(source), _options(std::move(options)) {
    _request.media = std::move(media);
    _request.resizeWidth = _options.resizeWidth;
    _request.process = _options.process;
    _request.cacheKey = _options.cacheKey;
    // Comes after the other request fields are set, because it already starts loading with them.
    setMedia(_request.media);
}

MediaImageWidget::~MediaImageWidget() {
    ++_generation;  // late addresses and pictures find nothing to draw into
}

void MediaImageWidget::setMedia(const Media& media) {
    _request.media = media;
    // Work still running for the previous media now holds an older number and drops its result.
    const quint64 g = ++_generation;
    if (!_request.isDrawable()) {
        _image = QImage();
        setState(State::empty);
        return;
    }
    if (const auto local = _request.localFile()) {
        QCoro::connect(drawLocal(*local, g), this, [] {});
        return;
    }
    // After the first frame, as the view asks for its address.
    QTimer::singleShot(0, this, [this, g] { QCoro::connect(sign(false, g), this, [] {}); });
}

// path is taken by value: the caller's local is gone once this has suspended, and a reference to
// it would dangle.
QCoro::Task<> MediaImageWidget::drawLocal(QString path, quint64 generation) {
    QPointer<MediaImageWidget> self(this);
    QCoro::Task<Result<QImage>> decoding = MediaImageSource::decodeLocal(path, _request.resizeWidth);
    const Result<QImage> picture = co_await std::move(decoding);
    // self is tested first, since comparing _generation reads a member of a widget that may have
    // been destroyed during the wait.
    if (!self || generation != _generation) {
        co_return;
    }
    // A picture that is too large is shown and reported as a failure; other decoding errors end in
    // the empty state without a report.
    if (!picture.ok() && picture.error().code == ErrorCode::kTooLarge) {
        _image = QImage();
        showFailure(picture.error().message);
        co_return;
    }
    _image = picture.ok() ? picture.value() : QImage();
    if (!_image.isNull() && _options.onSize) {
        _options.onSize(_image.size());
    }
    setState(_image.isNull() ? State::empty : State::loaded);
    updateGeometry();
}

void MediaImageWidget::reloadImage() {
    const quint64 g = ++_generation;
    QCoro::connect(sign(true, g), this, [] {});
}

QCoro::Task<> MediaImageWidget::sign(bool force, quint64 generation) {
    // load uses _source without a check of its own and relies on this one. With no source the
    // state stays as it was.
    if (!_source) {
        co_return;
    }
    QPointer<MediaImageWidget> self(this);
    const std::optional<QString> address = co_await _source->signAddress(_request, force);
    if (!self || generation != _generation) {
        co_return;
    }
    // A missing address is kept as an empty string and load still runs, so the outcome is left to
    // fetch.
    _address = address.value_or(QString());
    co_await load(generation);
}

QCoro::Task<> MediaImageWidget::load(quint64 generation) {
    QPointer<MediaImageWidget> self(this);
    // Also removes the error widget of an earlier failure. paintEvent draws no picture in this
    // state, even if _image still holds the old one.
    setState(State::loading);
    const Result<QImage> picture = co_await _source->fetch(
        _address.value_or(QString()), _request.effectiveCacheKey(), _request.resizeWidth);
    if (!self || generation != _generation) {
        co_return;
    }
    if (!picture.ok()) {
        showFailure(picture.error().message);
        co_return;
    }
    _image = picture.value();
    if (_options.onSize) {
        _options.onSize(_image.size());
    }
    if (_options.onLoad) {
        _options.onLoad(true);
    }
    setState(State::loaded);
    // sizeHint depends on the state and the image, so the layout has to ask again.
    updateGeometry();
}

// The error widget has to be in place before setState(failed), which picks the cursor by whether
// there is one. Without one, paintEvent draws the mark and a click reloads.
void MediaImageWidget::showFailure(const QString& error) {
    if (_options.onLoad) {
        _options.onLoad(false);
    }
    RemoteErrorModel::sendError(
        QStringLiteral("MediaImage"), QStringLiteral("image"), QStringLiteral("图片显示报错"),
        error + QStringLiteral("\nmedia.path:") + _request.media.path.value_or(QString()) +
            (_source ? _source->credentialsState() : QString()),
        LogSubject::bug);
    delete _errorWidget;
    _errorWidget = nullptr;
    if (_options.errorBuilder) {
        // The builder's widget may call back after this one is gone; the QPointer turns such a
        // call into nothing.
        QPointer<MediaImageWidget> self(this);
        _errorWidget = _options.errorBuilder([self] {
            if (self) {
                self->reloadImage();
            }
        });
        if (_errorWidget) {
            _errorWidget->setParent(this);
            _errorWidget->setGeometry(rect());
            _errorWidget->show();
        }
    }
    setState(State::failed);
}

void MediaImageWidget::setState(State state) {
    if (state != State::failed && _errorWidget) {
        delete _errorWidget;
        _errorWidget = nullptr;
    }
    setCursor(state == State::failed && !_errorWidget ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Going from loaded to loaded, as when one local file follows another, repaints for the new
    // picture but emits no signal.
    if (_state == state) {
        update();
        return;
    }
    _state = state;
    update();
    Q_EMIT stateChanged();
}

QSize MediaImageWidget::sizeHint() const {
    // A given box wins over the state, so the hint does not change while a picture loads or fails.
    if (_options.box) {
        return _options.box->toSize();
    }
    if (_state == State::failed) {
        return {kFailureWidth, kFailureWidth};
    }
    return _state == State::loaded ? _image.size() : QSize(0, 0);
}

void MediaImageWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    if (_options.cornerRadius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(box, _options.cornerRadius, _options.cornerRadius);
        p.setClipPath(clip);
    }
    const auto& colors = Theme::current().colors;
    if (_state == State::loaded) {
        const QRectF target = fittedRect(_image.size(), box, _options.fit);
        const QTransform device = p.deviceTransform();
        const QRectF onDevice = device.mapRect(target);
        // At a ratio of 1.5 a target 100 wide covers 150 device pixels: a picture 150 wide is
        // copied, one 200 wide is scaled in the other branch. A rotated or sheared painter also
        // goes there.
        if (device.type() <= QTransform::TxScale && _image.devicePixelRatio() == 1.0 &&
            std::abs(onDevice.width() - _image.width()) <= 1.0 &&
            std::abs(onDevice.height() - _image.height()) <= 1.0) {
            // Within a pixel of its own size where it lands (a share picture at the ratio it was
            // decoded for): copied pixel for pixel at the nearest whole pixel, not resampled.
            const QTransform toDevice = p.worldTransform().inverted() * device;
            const QPoint at = onDevice.topLeft().toPoint();
            // toDevice is the part of the mapping that follows the world transform. Its inverse
            // cancels it, which leaves a plain move to at, so one picture pixel lands on one
            // device pixel.
            p.setWorldTransform(QTransform::fromTranslate(at.x(), at.y()) * toDevice.inverted());
            p.drawImage(QPointF(0, 0), _image);
        } else {
            p.drawImage(target, _image);
        }
    } else if (_state == State::failed && !_errorWidget) {
        // The failure picture: a framed broken picture (a play mark for videos), 60 wide.
        QRectF mark(0, 0, std::min<double>(kFailureWidth, box.width()),
                    std::min<double>(kFailureWidth, box.height()));
        mark.moveCenter(box.center());
        p.setPen(Qt::NoPen);
        p.setBrush(colors.placeholderFill);
        p.drawRoundedRect(mark, 4, 4);
        p.setPen(QPen(colors.tertiaryText, 2));
        // An inset of 30% on each side leaves a symbol 24 wide in a mark of 60.
        const QRectF inner =
            mark.adjusted(mark.width() * 0.3, mark.height() * 0.3, -mark.width() * 0.3, -mark.height() * 0.3);
        if (_options.video) {
            p.setBrush(colors.tertiaryText);
            p.drawPolygon(
                QPolygonF{inner.topLeft(), QPointF(inner.right(), inner.center().y()), inner.bottomLeft()});
        } else {
            p.drawLine(inner.topLeft(), inner.bottomRight());
            p.drawLine(inner.topRight(), inner.bottomLeft());
        }
    }
}

void MediaImageWidget::mouseReleaseEvent(QMouseEvent* event) {
    // The same condition under which setState shows the pointing hand. With an error widget,
    // reloading is left to the callback given to its builder.
    if (_state == State::failed && !_errorWidget && event->button() == Qt::LeftButton) {
        event->accept();
        reloadImage();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace vorlen::controls
