/*
 * Shows a video in a page laid over a window and closes it on a click, on Escape or when the video
 * can't be had. Construction shows the page and defers start(), which plays a given address, a
 * source that is ready, or one signed asynchronously from an object key. Player errors come back
 * through onError, which may swap the page for a web page opened elsewhere. All the ways out go
 * through closePage, after which the page deletes itself. The host at the end wraps a single media
 * item in a note and opens the page over its window.
 */
#include "controls/media/ui/video_preview_page.h"

#include "controls/media/media_local_files.h"
#include "controls/media/video_address.h"
#include "editor/link_opener.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "transfer/oss_token_manager.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <exception>

namespace vorlen::controls {

namespace {

constexpr int kCloseSize = 30;

}  // namespace

// The page is a child of the window and deletes itself once closed, so a caller must not delete it
// or hold the plain pointer beyond that.
VideoPreviewPage* VideoPreviewPage::showNote(QWidget* window, const ContentBean& note,
                                             const QString& videoUrl, VideoPreviewDeps deps) {
    return new VideoPreviewPage(window, Kind::note, note, videoUrl, std::move(deps));
}

VideoPreviewPage* VideoPreviewPage::showAddress(QWidget* window, const QString& address,
                                                VideoPreviewDeps deps) {
    if (address.isEmpty()) {
        return nullptr;
    }
    return new VideoPreviewPage(window, Kind::address, {}, address, std::move(deps));
}

VideoPreviewPage::VideoPreviewPage(QWidget* window, Kind kind, ContentBean note, QString address,
                                   VideoPreviewDeps deps)
    : QWidget(window),
      _kind(kind),
      _note(std::move(note)),
      _address(std::move(address)),
      _deps(std::move(deps)),
      _guard(_deps.counter) {
    setAttribute(Qt::WA_DeleteOnClose);
    // Without tracking, move events arrive only while a button is held, and the close button would
    // have no hover state.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    _guard.shown(this);
    _player = _deps.player ? _deps.player() : makeDefaultMediaPlayer();
    connect(_player.get(), &MediaPlayer::errorOccurred, this, &VideoPreviewPage::onError);
    QWidget* view = _player->view();
    view->setParent(this);
    view->show();
    if (window) {
        setGeometry(window->rect());
        // The page isn't in a layout, so it watches the window for resizes and follows them in
        // eventFilter.
        window->installEventFilter(this);
    }
    show();
    raise();
    // Escape reaches keyPressEvent only while the page has the focus.
    setFocus(Qt::PopupFocusReason);
    // After the first frame: choose the address and open it.
    QTimer::singleShot(0, this, [this] { QCoro::connect(start(), this, [] {}); });
}

VideoPreviewPage::~VideoPreviewPage() {
    _player.reset();  // ends playback and frees the video output
    _guard.release();
}

QCoro::Task<> VideoPreviewPage::start() {
    // The page can be deleted while the coroutine waits for a signature, so nothing after the
    // co_await may touch a member until this pointer has been tested.
    QPointer<VideoPreviewPage> self(this);
    try {
        if (_kind == Kind::address) {
            _player->open(_address);
            co_return;
        }
        const VideoSource source = chooseVideoSource(_note, _address);
        if (!source.playNow.isEmpty()) {
            _player->open(source.playNow);
            co_return;
        }
        std::optional<QString> signedAddress;
        // A copy in this frame: the page (and its deps) may go while the address is signed.
        const auto sign = _deps.signUrl;
        if (sign) {
            signedAddress = co_await sign(source.objectKey);
        } else {
            signedAddress = co_await OssTokenManager::instance().getOssUrl(source.objectKey);
        }
        // self is tested first because _closing is itself a member. The second test covers a page
        // that has been closed but whose deferred deletion hasn't run yet.
        if (!self || _closing) {
            co_return;  // closed while signing: nothing further
        }
        if (!signedAddress || signedAddress->isEmpty()) {
            ToastUtil::showWaringToast(QStringLiteral("视频文件不存在或已被删除"));
            closePage();
            co_return;
        }
        _player->open(*signedAddress);
    } catch (const std::exception& e) {
        // Uses no member, since an exception out of the signing may arrive after the page has
        // gone. The page, if still there, stays open.
        LogUtils::e(QStringLiteral("视频播放出错========>") + QString::fromUtf8(e.what()));
    }
}

void VideoPreviewPage::onError(const QString& text) {
    // Other error texts leave the page as it is. So does an empty _address, which means a note
    // opened without a direct address gets no web fallback.
    if (!text.startsWith(QLatin1String("Failed to open http")) || _address.isEmpty()) {
        return;
    }
    if (_kind == Kind::note) {
        playVideo();
    } else {
        closePage();
    }
}

void VideoPreviewPage::playVideo() {
    // Closing with WA_DeleteOnClose deletes through deleteLater, so _note and _deps can still be
    // read below. They would be gone once control returned to the event loop.
    closePage();
    if (_kind != Kind::note) {
        return;
    }
    // A note without a fallback page simply ends with the page closed.
    if (const auto page = fallbackPlayPage(_note)) {
        if (_deps.openUrl) {
            _deps.openUrl(QUrl(*page));
        } else {
            editor::LinkOpener::instance().open(QUrl(*page));
        }
    }
}

void VideoPreviewPage::closePage() {
    // A click, Escape, a player error and a failed signing can each lead here; the flag lets the
    // closing run once.
    if (_closing) {
        return;
    }
    _closing = true;
    hide();
    close();  // deletes the page: the player is freed and the dialog uncounted
}

QRect VideoPreviewPage::closeButton() const {
    return {width() - kCloseSize - 10, 10, kCloseSize, kCloseSize};
}

QRect VideoPreviewPage::videoBox() const {
    // QRect::bottom() is the last row inside the rectangle, 39 for a button at 10 that is 30 high,
    // so the video area starts at 40.
    const int top = closeButton().bottom() + 1;
    const int w = width();
    const int h = w * 9 / 16;
    // The 16:9 box is centred in the space below the button. A page of 1600x1000 gives a box 900
    // high at y = 70. At a height of 800 the spare space is negative, so the box stays at 40 and
    // runs past the lower edge.
    return {0, top + std::max(0, (height() - top - h) / 2), w, h};
}

void VideoPreviewPage::resizeEvent(QResizeEvent*) {
    if (_player && _player->view()) {
        _player->view()->setGeometry(videoBox());
    }
}

bool VideoPreviewPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    // The resize is only observed; passing it on lets the window handle it as usual.
    return QWidget::eventFilter(watched, event);
}

void VideoPreviewPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& colors = Theme::current().colors;
    p.fillRect(rect(), colors.dialogScrim);
    p.fillRect(videoBox(), colors.black);
    const QRectF b = closeButton();
    p.setPen(Qt::NoPen);
    p.setBrush(_closeHover ? colors.onDark : colors.loadingBox);
    p.drawEllipse(b);
    p.setPen(QPen(_closeHover ? colors.black : colors.onDark, 2, Qt::SolidLine, Qt::RoundCap));
    const QRectF x = b.adjusted(10, 10, -10, -10);
    p.drawLine(x.topLeft(), x.bottomRight());
    p.drawLine(x.topRight(), x.bottomLeft());
}

void VideoPreviewPage::mouseMoveEvent(QMouseEvent* event) {
    const bool hover = closeButton().contains(event->position().toPoint());
    // Repaints only when the pointer crosses the button's edge, not on each move.
    if (hover != _closeHover) {
        _closeHover = hover;
        setCursor(hover ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void VideoPreviewPage::mouseReleaseEvent(QMouseEvent* event) {
    // The close button, and any click that no inner control takes, close the page.
    if (event->button() == Qt::LeftButton) {
        closePage();
    }
}

void VideoPreviewPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        closePage();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VideoPreviewHost::showWebVideo(const Media& media, const QString& directUrl) {
    if (!_window) {
        return;
    }
    // The note carries nothing but this one attachment, so the choice of source and the web
    // fallback have only the media and the direct address to go by.
    ContentBean note;
    note.attachment = MediaList{media};
    _last = VideoPreviewPage::showNote(_window, note, directUrl, _deps);
}

void VideoPreviewHost::showVideo(const Media& media) {
    if (!_window) {
        return;
    }
    ContentBean note;
    note.attachment = MediaList{media};
    // The empty address leaves the source to be found from the media alone, and it also makes
    // onError return early.
    _last = VideoPreviewPage::showNote(_window, note, QString(), _deps);
}

}  // namespace vorlen::controls
