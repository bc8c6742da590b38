/*
 * Reads a picture list and a start index from JSON, loads the pictures into a hash keyed by index
 * and paints them as a horizontal strip of pages under a toolbar. Keys, buttons and arrows start
 * an animation whose values go to setPage; there the rounded position decides the current page,
 * and a change of page clears zoom and rotation. Zooming and turning write _photoScale, which
 * painting reads through shownScale. The geometry helpers serve painting and hit testing alike, so
 * what is drawn is what reacts. Copy and save-as leave as compact JSON through _sender.
 */
#include "controls/media/ui/image_preview_page.h"

#include "editor/media_hosts.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "foundation/ui/loading_overlay.h"
#include "foundation/ui/widget_toast_notifier.h"

#include <QEasingCurve>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

namespace vorlen::controls {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Cap for one download, 41,943,040 bytes. Local files are read without it.
constexpr qint64 kMaxPictureBytes = 40ll * 1024 * 1024;

// With no slash, lastIndexOf gives -1 and mid(0) returns the whole string: "a/b/c.png" gives
// "c.png", and "c.png" gives itself.
QString lastSegment(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

ImagePreviewPageWindows::ImagePreviewPageWindows(const QJsonObject& arguments,
                                                 editor::WindowCallSender* sender,
                                                 std::function<QSizeF()> screenSize, QWidget* parent)
    : QWidget(parent),
      _sender(sender),
      _screenSize(std::move(screenSize)),
      _nam(std::make_unique<QNetworkAccessManager>()) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    _animation = new QVariantAnimation(this);
    _animation->setDuration(300);
    _animation->setEasingCurve(QEasingCurve::InOutCubic);
    // Each frame of a slide goes through setPage, so the current page and the arrows follow the
    // moving position, not the moment of the key press.
    connect(_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setPage(v.toDouble()); });
    initPage(arguments);
}

ImagePreviewPageWindows::~ImagePreviewPageWindows() {
    // The global notifier is a bare pointer into _toasts, so it is cleared before _toasts is
    // destroyed. The comparison leaves a notifier that was installed later in its place.
    if (_toasts && ToastNotifier::instance() == _toasts.get()) {
        ToastNotifier::setInstance(nullptr);
    }
}

ImagePreviewPageWindows* ImagePreviewPageWindows::install(QWidget* window, const QJsonObject& arguments,
                                                          editor::WindowCallSender* sender,
                                                          std::function<QSizeF()> screenSize) {
    // The page is a child of window, which deletes it; the returned pointer does not own it.
    // window must not have a layout yet, since Qt refuses a second one.
    auto* page = new ImagePreviewPageWindows(arguments, sender, std::move(screenSize), window);
    // The preview process's toasts ("复制成功") show over its own window.
    page->_toasts = std::make_unique<WidgetToastNotifier>(window);
    ToastNotifier::setInstance(page->_toasts.get());
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    page->setFocus();
    return page;
}

// One bad entry empties the whole list, since dropping just that entry would shift the indexes
// behind it against currentIndex. A missing or non-array args2 leaves the list empty too.
void ImagePreviewPageWindows::initPage(const QJsonObject& arguments) {
    const QJsonValue list = arguments.value(QStringLiteral("args2"));
    if (list.isArray()) {
        for (const QJsonValue& item : list.toArray()) {
            if (!item.isObject()) {
                LogUtils::e(QStringLiteral("Invalid item type: ") + QString::number(int(item.type())));
                _media.clear();
                break;
            }
            auto read = Media::fromJson(item.toObject());
            if (!read.ok()) {
                LogUtils::e(QStringLiteral("Invalid item type: ") + read.error().key);
                _media.clear();
                break;
            }
            _media.append(std::move(read).value());
        }
    }
    const QJsonValue index = arguments.value(QStringLiteral("currentIndex"));
    bool ok = false;
    // Accepts a number or a numeric string: 2 and "2" both give 2. toInt yields 0 for a fraction
    // such as 2.5, and a string that does not parse leaves ok false, which also ends in 0.
    const int parsed = index.isDouble() ? index.toInt() : index.toString().toInt(&ok);
    _currentIndex = index.isDouble() || ok ? parsed : 0;
    // With three pictures an index of 7 becomes 2 and -1 becomes 0. An empty list skips this,
    // because std::clamp is undefined when the upper bound, here -1, lies below the lower one.
    if (!_media.isEmpty()) {
        _currentIndex = std::clamp(_currentIndex, 0, int(_media.size()) - 1);
    }
    _currentPage = _currentIndex;
    _page = _currentIndex;
    updateNavigationVisibility(_currentIndex);
    // The caller's function wins over the widget's own screen. A size without area from either
    // falls back to 720 by 500, so rotateLeft does not compute a zero target.
    const QSizeF screen = _screenSize      ? _screenSize()
                          : this->screen() ? QSizeF(this->screen()->size())
                                           : QSizeF();
    _screen = screen.width() > 0 && screen.height() > 0 ? screen : QSizeF(720, 500);
    // Pictures load up front, local ones right here and blocking, remote ones as they arrive, so
    // turning a page starts no load.
    for (int i = 0; i < _media.size(); ++i) {
        loadPicture(i);
    }
}

void ImagePreviewPageWindows::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Deferred to the event loop, after the show has been handled. With this as context the call
    // is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] { setFocus(); });
}

void ImagePreviewPageWindows::loadPicture(int index) {
    const QString url = _media.at(index).url.value_or(QString());
    if (!url.contains(QLatin1String("http"))) {
        QImageReader reader(url);
        // Applies the orientation stored in the file, so a photo taken sideways comes out upright
        // and its size is that of the turned picture.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (!image.isNull()) {
            _pictures.insert(index, image);
        }
        return;
    }
    const QUrl address(url);
    // An address with another scheme is not requested; its page keeps the arc that paintEvent
    // draws for a missing picture.
    if (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https")) {
        return;
    }
    QNetworkRequest request(address);
    // Redirects are followed within the same scheme, host and port. One that leads elsewhere ends
    // the request with an error.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply* reply = _nam->get(request);
    // abort makes the reply finish with an error, so the handler below discards what was received
    // instead of decoding it. Exactly the cap still passes.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxPictureBytes) {
            reply->abort();
        }
    });
    QPointer<ImagePreviewPageWindows> self(this);
    connect(reply, &QNetworkReply::finished, this, [self, reply, index] {
        // Comes first so that the failing and the successful way out both free the reply. The
        // deletion waits for the event loop, so the reply can still be read below.
        reply->deleteLater();
        if (!self || reply->error() != QNetworkReply::NoError) {
            return;
        }
        const QImage image = QImage::fromData(reply->readAll());
        if (!image.isNull()) {
            self->_pictures.insert(index, image);
            self->update();
        }
    });
}

// With three pictures, index 0 shows just next, 1 shows both and 2 just previous. The length test
// also covers an empty list, whose index was not clamped and may be above 0.
void ImagePreviewPageWindows::updateNavigationVisibility(int index) {
    const int length = int(_media.size());
    _previousVisible = length >= 2 && index > 0;
    _nextVisible = length >= 2 && index < length - 1;
    update();
}

void ImagePreviewPageWindows::setPage(double page) {
    _page = page;
    onPageMoved();
    update();
}

// Switches at the halfway point: on the way from 0 to 1, 0.49 still counts as page 0 and 0.5 as
// page 1. Frames that stay on one page leave zoom and rotation alone.
void ImagePreviewPageWindows::onPageMoved() {
    const int p = int(std::lround(_page));
    if (p != _currentPage) {
        _currentPage = p;
        _rotation = 0;
        // The next picture opens wholly contained, as every page does.
        _photoScale.reset();
        updateNavigationVisibility(p);
    }
}

// Starts from the present position, which may be a fraction, so a second press during a slide goes
// on without a jump. Both end values must be double, since QVariantAnimation interpolates between
// values of one type.
void ImagePreviewPageWindows::animateTo(int page) {
    _animation->stop();
    _animation->setStartValue(_page);
    _animation->setEndValue(double(page));
    _animation->start();
}

// The picture goes upright at once, even on the first page, where nothing slides. The zoom stays
// until onPageMoved sees a new page.
void ImagePreviewPageWindows::goToPreviousPage() {
    _rotation = 0;
    if (_page > 0) {
        animateTo(int(std::lround(_page)) - 1);
    }
    update();
}

void ImagePreviewPageWindows::goToNextPage() {
    _rotation = 0;
    if (_page < double(_media.size() - 1)) {
        animateTo(int(std::lround(_page)) + 1);
    }
    update();
}

std::optional<QSizeF> ImagePreviewPageWindows::pictureSize(int index) const {
    const auto it = _pictures.constFind(index);
    if (it == _pictures.constEnd() || it->isNull()) {
        return std::nullopt;
    }
    return QSizeF(it->size());
}

// The smaller ratio lets both sides fit: a 1600x600 picture on an 800x600 page gives min(0.5, 1) =
// 0.5. There is no value before the picture is loaded or when the gallery has no area.
std::optional<double> ImagePreviewPageWindows::containedScale(int index) const {
    const std::optional<QSizeF> size = pictureSize(index);
    const QSizeF page = galleryRect().size();
    if (!size || page.isEmpty()) {
        return std::nullopt;
    }
    return std::min(page.width() / size->width(), page.height() / size->height());
}

double ImagePreviewPageWindows::shownScale(int index) const {
    const std::optional<double> contained = containedScale(index);
    if (!contained) {
        return 1.0;
    }
    // A neighbour sliding in is drawn contained and does not take over the current picture's zoom.
    if (index != _currentPage || !_photoScale) {
        return *contained;
    }
    // From 0.4 times the contained scale to 2 times the one that covers the page.
    const std::optional<QSizeF> size = pictureSize(index);
    const QSizeF page = galleryRect().size();
    // For a 1600x600 picture on an 800x600 page, contained is 0.5 and cover is 1, so the drawn
    // scale stays between 0.2 and 2. _photoScale itself is not changed by this clamp.
    const double cover = std::max(page.width() / size->width(), page.height() / size->height());
    return std::clamp(*_photoScale, 0.4 * *contained, 2 * cover);
}

std::optional<double> ImagePreviewPageWindows::currentScale() const {
    if (_photoScale) {
        return _photoScale;
    }
    // The view's scale before any zoom: the picture wholly contained.
    return containedScale(_currentPage);
}

// The first step starts from the contained scale, so 0.5 becomes 0.7; later steps start from
// _photoScale, not from the clamped scale that is drawn. _scale serves when there is neither,
// before the picture has loaded.
void ImagePreviewPageWindows::zoomIn() {
    const double s = std::clamp(currentScale().value_or(_scale) + 0.2, 0.1, 2.0);
    _scale = s;
    _photoScale = s;
    update();
}

// The lower bound keeps the scale above zero: 0.25 becomes 0.1, not 0.05.
void ImagePreviewPageWindows::zoomOut() {
    const double s = std::clamp(currentScale().value_or(_scale) - 0.2, 0.1, 2.0);
    _scale = s;
    _photoScale = s;
    update();
}

// Turns the picture a quarter to the left and resizes the window to suit the turned shape. The
// matching scale replaces any zoom.
void ImagePreviewPageWindows::rotateLeft() {
    // The size is read on the first turn from upright and reused for the following ones, so a
    // picture that loads in between is not measured until _rotation is 0 again.
    if (_rotation == 0) {
        const int index = int(std::lround(_page));
        ++_sizeReads;
        if (_pictures.contains(index)) {
            _imageSize = QSizeF(_pictures.value(index).size());
        } else {
            _imageSize = QSizeF(720, 500);  // the picture could not be read
        }
    }
    // After four quarter turns the angle is -2 pi, and the next turn starts again from 0. The 1e-9
    // absorbs the rounding of the repeated subtraction.
    const double r = _rotation <= -2 * kPi + 1e-9 ? 0 : _rotation;
    _rotation = r - kPi / 2;
    QSizeF size = _imageSize.value_or(QSizeF(720, 500));
    const long turns = std::lround(_rotation * 2 / kPi);
    // In C++ -1 % 2 is -1, so 2 is added before the second remainder: -1 turns gives 1 and -2
    // gives 0. An odd number of quarter turns swaps width and height.
    if (((turns % 2) + 2) % 2 == 1) {
        size.transpose();
    }
    double scale = 1;
    QSizeF target;
    // A wide result takes 60% of the screen's width, a tall or square one 80% of its height. On a
    // 1920x1080 screen a 1600x800 picture turned once counts as 800x1600: height 864, scale 0.54,
    // width 432.
    if (size.height() < size.width()) {
        target.setWidth(_screen.width() * 0.6);
        scale = target.width() / size.width();
        target.setHeight(size.height() * target.width() / size.width());
    } else {
        target.setHeight(_screen.height() * 0.8);
        scale = target.height() / size.height();
        target.setWidth(size.width() * target.height() / size.height());
    }
    _photoScale = scale;
    if (QWidget* w = window()) {
        w->resize(qRound(target.width()), qRound(target.height()));
    }
    update();
}

void ImagePreviewPageWindows::sendRequest(const QString& action, const QString& failureLog) {
    if (_media.isEmpty() || _currentPage >= _media.size()) {
        return;
    }
    const int index = std::clamp(int(std::trunc(_page)), 0, int(_media.size()) - 1);
    const Media& m = _media.at(index);
    const QString path = m.path.value_or(QString());
    // A missing url, path or id goes out as an empty string, so the message has the same five keys
    // each time.
    const QJsonObject message{{QStringLiteral("action"), action},
                              {QStringLiteral("imageUrl"), m.url.value_or(QString())},
                              {QStringLiteral("imagePath"), path},
                              {QStringLiteral("imageId"), m.id.value_or(QString())},
                              {QStringLiteral("fileName"), lastSegment(path)}};
    if (!_sender) {
        LogUtils::e(failureLog + QStringLiteral("no window channel"));
        return;
    }
    _sender->send(0, QStringLiteral("onReceived"),
                  QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void ImagePreviewPageWindows::sendCopyImageRequest() {
    if (!_media.isEmpty() && _currentPage < _media.size()) {
        sendRequest(QStringLiteral("sendMainCopyImageFromPreview"), QStringLiteral("发送复制请求失败: "));
        ToastUtil::showSuccessToast(QStringLiteral("复制成功"));
    }
    hideContextMenu();
}

void ImagePreviewPageWindows::sendSaveImageAsRequest() {
    sendRequest(QStringLiteral("sendMainSaveImageAsFromPreview"), QStringLiteral("发送另存为请求失败: "));
    hideContextMenu();
}

// Buttons are 24 wide and 34 apart: index 0 starts at 8, index 4 at 144. The top of 3 centres them
// in the toolbar's 30.
QRect ImagePreviewPageWindows::toolbarButton(int index) const {
    return {8 + index * 34, 3, 24, 24};
}

// Items are 40 high and 46 apart, covering 4 to 44 and 50 to 90 below the menu's top; the divider
// at 46 falls in the gap.
QRect ImagePreviewPageWindows::menuItem(int index) const {
    return {_menuPosition.x(), _menuPosition.y() + 4 + index * 46, kMenuWidth, 40};
}

QRect ImagePreviewPageWindows::arrow(bool next) const {
    const QRectF g = galleryRect();
    const int y = int(g.center().y()) - 28;
    return next ? QRect(int(g.right()) - 10 - 56, y, 56, 56) : QRect(10, y, 56, 56);
}

// max keeps the height from going negative in a window lower than the toolbar; containedScale then
// sees an empty page and returns nothing.
QRectF ImagePreviewPageWindows::galleryRect() const {
    return QRectF(0, kToolbarHeight, width(), std::max(0, height() - kToolbarHeight));
}

void ImagePreviewPageWindows::keyPressEvent(QKeyEvent* event) {
    // Holding an arrow key down thus turns one page, not a run of them.
    if (event->isAutoRepeat()) {
        return;
    }
    switch (event->key()) {
        case Qt::Key_Left:
            goToPreviousPage();
            break;
        case Qt::Key_Right:
            goToNextPage();
            break;
        case Qt::Key_Escape:
            if (QWidget* w = window()) {
                w->hide();  // hidden, not closed: the main window closes it at the next preview
            }
            break;
        default:
            QWidget::keyPressEvent(event);
    }
}

void ImagePreviewPageWindows::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        _menuPosition = at;
        _menuVisible = true;
        update();
        return;
    }
    // The menu closes on the press, so the release of the same click finds no menu and can still
    // hit a toolbar button or an arrow.
    if (_menuVisible && !QRect(_menuPosition, QSize(kMenuWidth, kMenuHeight)).contains(at)) {
        hideContextMenu();
    }
}

void ImagePreviewPageWindows::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint at = event->position().toPoint();
    // An open menu takes the whole click: nothing beneath it reacts, and a release in the gap
    // between the items leaves it open.
    if (_menuVisible) {
        if (menuItem(0).contains(at)) {
            sendCopyImageRequest();
        } else if (menuItem(1).contains(at)) {
            sendSaveImageAsRequest();
        }
        return;
    }
    const std::function<void()> buttons[] = {[this] { goToPreviousPage(); }, [this] { goToNextPage(); },
                                             [this] { zoomOut(); }, [this] { zoomIn(); },
                                             [this] { rotateLeft(); }};
    for (int i = 0; i < 5; ++i) {
        if (toolbarButton(i).contains(at)) {
            buttons[i]();
            return;
        }
    }
    if (_previousVisible && arrow(false).contains(at)) {
        goToPreviousPage();
    } else if (_nextVisible && arrow(true).contains(at)) {
        goToNextPage();
    }
}

void ImagePreviewPageWindows::wheelEvent(QWheelEvent* event) {
    // Downward scrolling is a positive delta, as the gallery's scroll deltas count.
    const double dy = -event->angleDelta().y();
    double s = currentScale().value_or(1.0);
    // A usual wheel notch away from the user arrives as 120, so dy is -120 and the scale grows by
    // 0.06 whatever the distance. Deltas from -5 to 5 make no step.
    if (dy < -5) {
        s += 0.06;
    } else if (dy > 5) {
        s -= 0.06;
    }
    _photoScale = std::clamp(s, 0.1, 2.0);
    event->accept();
    update();
}

void ImagePreviewPageWindows::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto& colors = Theme::current().colors;
    p.fillRect(rect(), colors.surface);
    // The toolbar's five buttons: previous, next, smaller, larger, rotate.
    p.setPen(QPen(colors.iconGrey, 1.6, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 5; ++i) {
        const QRectF b = QRectF(toolbarButton(i)).adjusted(4, 4, -4, -4);
        switch (i) {
            case 0:
                p.drawPolyline(QPolygonF{b.topRight(), QPointF(b.left(), b.center().y()), b.bottomRight()});
                break;
            case 1:
                p.drawPolyline(QPolygonF{b.topLeft(), QPointF(b.right(), b.center().y()), b.bottomLeft()});
                break;
            case 2:
            case 3:
                p.drawEllipse(b.adjusted(0, 0, -4, -4));
                p.drawLine(QPointF(b.left() + 3, b.center().y() - 2),
                           QPointF(b.right() - 7, b.center().y() - 2));
                if (i == 3) {
                    p.drawLine(QPointF(b.center().x() - 2, b.top() + 3),
                               QPointF(b.center().x() - 2, b.bottom() - 7));
                }
                p.drawLine(b.bottomRight() - QPointF(4, 4), b.bottomRight());
                break;
            case 4:
                p.drawArc(b.adjusted(2, 2, -2, -2), 90 * 16, 270 * 16);
                break;
        }
    }
    const QRectF gallery = galleryRect();
    p.save();
    p.setClipRect(gallery);
    for (int i = 0; i < _media.size(); ++i) {
        const double offset = (i - _page) * gallery.width();
        // Skips pages wholly outside the gallery. At position 1.25 and width 800, page 1 sits at
        // -200 and page 2 at 600, while page 0 at -1000 is left out.
        if (std::abs(offset) >= gallery.width()) {
            continue;
        }
        const QRectF pageRect = gallery.translated(offset, 0);
        // Checked first because operator[] on the hash below would insert an empty image for a
        // missing index.
        if (!_pictures.contains(i)) {
            p.setPen(QPen(colors.tertiaryText, 2));
            p.drawArc(QRectF(pageRect.center() - QPointF(10, 10), QSizeF(20, 20)), 90 * 16, -270 * 16);
            continue;
        }
        const QImage& image = _pictures[i];
        // The scale counts in picture pixels: a quarter turn's scale fits the turned window.
        const QSizeF drawn = QSizeF(image.size()) * shownScale(i);
        p.save();
        // With the origin at the page's centre the picture turns about its own middle. The save
        // and restore keep the turn from carrying over to the next page.
        p.translate(pageRect.center());
        if (i == _currentPage) {
            // rotate takes degrees, clockwise when positive, so -pi/2 becomes -90, a turn to the
            // left.
            p.rotate(_rotation * 180 / kPi);
        }
        p.drawImage(QRectF(-drawn.width() / 2, -drawn.height() / 2, drawn.width(), drawn.height()), image);
        p.restore();
    }
    p.restore();
    p.setPen(Qt::NoPen);
    for (const bool next : {false, true}) {
        if (next ? !_nextVisible : !_previousVisible) {
            continue;
        }
        const QRectF a = arrow(next);
        p.setBrush(colors.dialogScrim);
        p.drawEllipse(a);
        p.setPen(QPen(colors.onDark, 2.5, Qt::SolidLine, Qt::RoundCap));
        const QRectF g = a.adjusted(20, 16, -20, -16);
        if (next) {
            p.drawPolyline(QPolygonF{g.topLeft(), QPointF(g.right(), g.center().y()), g.bottomLeft()});
        } else {
            p.drawPolyline(QPolygonF{g.topRight(), QPointF(g.left(), g.center().y()), g.bottomRight()});
        }
        // Without this the next arrow's disc would get an outline.
        p.setPen(Qt::NoPen);
    }
    if (_menuVisible) {
        // Painted last so that it lies over the pictures and arrows.
        const QRectF menu(_menuPosition, QSizeF(kMenuWidth, kMenuHeight - 4));
        p.setBrush(colors.surface);
        p.setPen(QPen(colors.popupBorder, 1));
        p.drawRoundedRect(menu, 6, 6);
        p.setPen(colors.primaryText);
        p.setFont(Theme::current().font(14));
        p.drawText(menuItem(0), Qt::AlignCenter, QStringLiteral("复制"));
        p.setPen(QPen(colors.divider, 1));
        p.drawLine(QPointF(menu.left() + 8, menu.top() + 46), QPointF(menu.right() - 8, menu.top() + 46));
        p.setPen(colors.primaryText);
        p.drawText(menuItem(1), Qt::AlignCenter, QStringLiteral("另存为"));
    }
}

}  // namespace vorlen::controls
