/*
 * Builds a QR login panel in its app or WeChat form and keeps it in step with the controller it
 * creates. The constructor wires the controller's signals and then starts it. A changed image text
 * goes to refreshImage, which either downloads it or has it decoded for showImage; a changed
 * expiry state shows or hides the mask, whose click goes back to the controller. In the app form,
 * hovering the chip builds a pop-up inside the surrounding window. That pop-up sits in one slot
 * shared by the panels, so the destructor has to remove it itself.
 */
#include "account/ui/qr_login_panel.h"

#include "account/ui/user_agreement.h"
#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/remote_image_loader.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vorlen {

namespace {

// The pop-up is a child of the window, which may delete it first; the QPointer then turns null by
// itself instead of dangling.
QPointer<QWidget>& popupSlot() {
    static QPointer<QWidget> popup;
    return popup;
}

QString headingText(QrLoginController::Kind kind) {
    const QString middle =
        kind == QrLoginController::Kind::app ? QStringLiteral(" VorlenAPP ") : QStringLiteral(" 微信 ");
    // One arg() call fills the three places in a single pass, so a "%" in an inserted value is not
    // taken for another placeholder.
    return QStringLiteral(
               "<span style='font-size:18px;color:%1'>使用<span style='color:%2'>%3</span>"
               "扫码登录</span>")
        .arg(Theme::css(Theme::current().colors.primaryText), Theme::css(Theme::current().colors.brandGreen),
             middle);
}

// A remote image into a label through the image loader (no API headers); nothing shown on failure.
QCoro::Task<> loadRemote(DioManager* client, const QString& url, const QPointer<QLabel>& target, int side) {
    // Copied before the co_await: the parameter is a reference to the caller's temporary, which
    // may be gone when the coroutine resumes.
    const QPointer<QLabel> label = target;
    const std::optional<QImage> image = co_await RemoteImageLoader::load(*client, url);
    // The label can be deleted during the download, for example with the pop-up it belongs to.
    if (!label || !image) {
        co_return;
    }
    label->setPixmap(
        QPixmap::fromImage(*image).scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace

QrLoginPanel::QrLoginPanel(QrLoginController::Kind kind, DioManager* client, QWidget* parent)
    : QWidget(parent),
      _controller(new QrLoginController(kind, client, this)),
      _client(client),
      _side(kind == QrLoginController::Kind::app ? 154 : 160) {
    setObjectName(kind == QrLoginController::Kind::app ? QStringLiteral("scanLoginPanel")
                                                       : QStringLiteral("wechatLoginPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* heading = richLabel(headingText(kind), this);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    auto* frame = new QWidget(this);
    // Leaves a 6 px border around the picture: the app form has a 154 px image at (6, 6) in a 166
    // px frame, the WeChat form 160 px in 172 px.
    frame->setFixedSize(_side + 12, _side + 12);
    frame->setObjectName(QStringLiteral("qrFrame"));
    _image = plainLabel(QStringLiteral("加载中…"), frame);
    _image->setObjectName(QStringLiteral("qrImage"));
    _image->setAlignment(Qt::AlignCenter);
    _image->setGeometry(6, 6, _side, _side);
    // Created after the image in the same parent, so it is stacked above it and covers the whole
    // frame, border included, once shown.
    _mask = new QPushButton(QStringLiteral("⟳\n二维码已失效，点击刷新"), frame);
    _mask->setObjectName(QStringLiteral("expiryMask"));
    _mask->setGeometry(0, 0, frame->width(), frame->height());
    _mask->setCursor(Qt::PointingHandCursor);
    _mask->hide();
    layout->addWidget(frame, 0, Qt::AlignHCenter);

    if (kind == QrLoginController::Kind::app) {
        auto* chip = plainLabel(QStringLiteral("下载手机VorlenAPP"), this);
        chip->setObjectName(QStringLiteral("downloadChip"));
        chip->setAlignment(Qt::AlignCenter);
        // The chip is a label without hover signals, so the panel watches its Enter and Leave
        // events in eventFilter.
        chip->installEventFilter(this);
        _chip = chip;
        layout->addWidget(chip, 0, Qt::AlignHCenter);
    }
    layout->addWidget(new UserAgreement(this));

    connect(_mask, &QPushButton::clicked, _controller, &QrLoginController::maskClicked);
    connect(_controller, &QrLoginController::isExpiredChanged, this,
            [this]() { _mask->setVisible(_controller->isExpired()); });
    // Connected before start(), so a change signalled while start() is still running already
    // reaches the panel.
    connect(_controller, &QrLoginController::qrImageTextChanged, this, &QrLoginPanel::refreshImage);
    (void)_controller->start();
}

QrLoginPanel::~QrLoginPanel() {
    // Done while the panel is still whole; the controller itself is deleted later, as a child, by
    // the base destructor.
    _controller->dispose();
    // Null in the WeChat form, which opens no pop-up and so must not close one that belongs to an
    // app panel.
    if (_chip) {
        hideDownloadPopup();
    }
}

QWidget* QrLoginPanel::downloadPopup() {
    return popupSlot().data();
}

void QrLoginPanel::refreshImage() {
    const QString text = _controller->qrImageText();
    // Only the WeChat form may get a web address here; a "data:" text, and whatever the app form
    // gets, is decoded locally. An empty WeChat text changes nothing on screen.
    if (_controller->kind() == QrLoginController::Kind::wechat && !text.startsWith(QLatin1String("data:"))) {
        if (!text.isEmpty()) {
            DioManager* client = _client ? _client : &DioManager::getInstance();
            (void)loadRemote(client, text, QPointer<QLabel>(_image), _side);
        }
        return;
    }
    // The picture is decoded 100 ms after the frame was rebuilt.
    QTimer::singleShot(100, this, [this, text]() { showImage(QrLoginController::imageBytes(text)); });
}

void QrLoginPanel::showImage(const QByteArray& bytes) {
    QPixmap pixmap;
    if (bytes.isEmpty() || !pixmap.loadFromData(bytes)) {
        return;  // the loading text stays
    }
    // Drawn without smoothing: a QR code's modules must stay sharp.
    _image->setPixmap(pixmap.scaled(_side, _side, Qt::KeepAspectRatio, Qt::FastTransformation));
}

bool QrLoginPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _chip && event->type() == QEvent::Enter) {
        showDownloadPopup();
    } else if (watched == _chip && event->type() == QEvent::Leave) {
        hideDownloadPopup();
    }
    // The event is only observed; the base class result lets the chip handle it as usual.
    return QWidget::eventFilter(watched, event);
}

void QrLoginPanel::showDownloadPopup() {
    // A filled slot means a pop-up is already up, perhaps from another panel, and a second one
    // would overwrite the only pointer used to close the first.
    if (popupSlot() || !window()) {
        return;
    }
    // Parented to the window, not the panel, so it can extend past the panel's edges without being
    // clipped.
    auto* popup = new QWidget(window());
    popup->setObjectName(QStringLiteral("downloadPopup"));
    popup->resize(352, 227);
    auto* layout = new QVBoxLayout(popup);
    auto* title = richLabel(QStringLiteral("<span style='color:%1'> 扫码 </span>"
                                           "<span style='color:%2'>下载手机VorlenAPP</span>")
                                .arg(Theme::css(Theme::current().colors.primaryText),
                                     Theme::css(Theme::current().colors.brandGreen)),
                            popup);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* row = new QHBoxLayout;
    QString host = Environment::instance().threeWebHost();
    // The paths below start with "/", so one trailing slash of the host is dropped to avoid a
    // double one.
    if (host.endsWith(u'/')) {
        host.chop(1);
    }
    DioManager* client = _client ? _client : &DioManager::getInstance();
    const std::pair<const char*, const char*> codes[] = {{"/_next/image/androidQr_new.png", "安卓"},
                                                         {"/_next/image/ios_download_2.png", "ios"}};
    for (const auto& [path, label] : codes) {
        auto* column = new QVBoxLayout;
        auto* image = plainLabel(popup);
        image->setFixedSize(120, 120);
        column->addWidget(image, 0, Qt::AlignHCenter);
        column->addWidget(plainLabel(QString::fromUtf8(label), popup), 0, Qt::AlignHCenter);
        row->addLayout(column);
        (void)loadRemote(client, host + QString::fromLatin1(path), QPointer<QLabel>(image), 120);
    }
    layout->addLayout(row);
    // The chip's position in window coordinates, the same system move() uses for a child of that
    // window.
    const QPoint anchor = _chip->mapTo(window(), QPoint(0, 0));
    // With a height of 227 and an offset of 240, the pop-up ends 13 px above the chip: a chip at
    // (400, 500) puts it at (287, 260), with its bottom edge at 487.
    popup->move(anchor.x() - 113, anchor.y() - 240);
    popup->show();
    popup->raise();
    popupSlot() = popup;
}

void QrLoginPanel::hideDownloadPopup() {
    if (QWidget* popup = popupSlot().data()) {
        // Emptied before the deferred deletion, so downloadPopup() reports nothing at once and a
        // new hover can build a fresh pop-up while the old one still waits for the event loop.
        popupSlot() = nullptr;
        popup->deleteLater();
    }
}

}  // namespace vorlen
