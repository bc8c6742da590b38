/*
 * Shows the frameless sign-in window and exchanges the panel on its right whenever the
 * controller's mode changes. A method button asks the controller for another mode; its change
 * signal leads to rebuild, which deletes the old panel, creates the new one and refills the button
 * row. The phone panels work on the controller directly, while the QR panels have a controller of
 * their own whose signals are passed on to it here. As there is no title bar, the page also
 * centres itself and lets the mouse drag the window.
 */
#include "account/ui/login_page.h"

#include "account/sign_in_host.h"
#include "account/ui/bind_phone_widget.h"
#include "account/ui/phone_login_widget.h"
#include "account/ui/qr_login_panel.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace vorlen {

namespace {

// One entry of the button row: the tool tip, the icon, the mode it asks for and the action record
// that a click sends. The title is decoded as UTF-8 but the path as Latin-1, so a path must stay
// ASCII.
struct MethodEntry {
    const char* title;
    const char* path;
    LoginPageController::LoginMode mode;
    PointActionType point;
};

// The order here is the order of the buttons, with the current method left out: in tel mode the
// row shows WeChat, then app scan. The bindPhone mode has no entry, as the row is hidden for it.
const MethodEntry kMethods[] = {
    {"微信扫码登录", "assets/svg/ic_login_wechat.svg", LoginPageController::LoginMode::weChat,
     PointActionType::wetChatLoginBtn},
    {"手机号登录", "assets/svg/ic_login_tel.svg", LoginPageController::LoginMode::tel,
     PointActionType::telLoginBtn},
    {"APP扫码登录", "assets/svg/ic_login_scan.svg", LoginPageController::LoginMode::QRscan,
     PointActionType::scanLoginBtn},
};

/// The decorative left panel, painted in the brand colours.
class LoginLeft final : public QWidget {
public:
    explicit LoginLeft(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("loginLeft")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        // Colours are read at each paint, so a changed theme shows at the next repaint.
        g.setColorAt(0, Theme::current().colors.brandGreen);
        g.setColorAt(1, Theme::current().colors.lightGreen);
        p.fillRect(rect(), g);
        p.setPen(Theme::current().colors.onDark);
        QFont f = font();
        f.setPixelSize(28);
        f.setBold(true);
        p.setFont(f);
        // Cutting 40 px off the bottom raises the centre by 20 px, and cutting them off the top
        // below lowers it by 20. At a height of 500 the two lines are centred at about 230 and
        // 270.
        p.drawText(rect().adjusted(0, 0, 0, -40), Qt::AlignCenter, QStringLiteral("Vorlen"));
        f.setPixelSize(14);
        f.setBold(false);
        p.setFont(f);
        p.drawText(rect().adjusted(0, 40, 0, 0), Qt::AlignCenter, QStringLiteral("记录每一个灵感"));
    }
};

QWidget* dividerRow(QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("methodDivider"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto line = [row]() {
        auto* l = new QWidget(row);
        l->setFixedHeight(1);
        l->setProperty("styleRole", QStringLiteral("methodDividerLine"));
        return l;
    };
    // Both lines have the same stretch, which keeps the text between them in the middle.
    layout->addWidget(line(), 1);
    auto* text = plainLabel(QStringLiteral("其他方式登录"), row);
    text->setProperty("styleRole", QStringLiteral("methodDividerText"));
    layout->addWidget(text);
    layout->addWidget(line(), 1);
    return row;
}

}  // namespace

// The host is optional: without one the close button just closes the window.
LoginPage::LoginPage(LoginPageController& controller, SignInHost* host, DioManager* client, QWidget* parent)
    : QWidget(parent), _controller(controller), _host(host), _client(client) {
    setObjectName(QStringLiteral("loginPage"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(kWidth, kHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretches 2 and 3 split the 840 px into 336 for this panel and 504 for the right one.
    layout->addWidget(new LoginLeft(this), 2);

    auto* right = new QWidget(this);
    right->setObjectName(QStringLiteral("loginRight"));
    right->setAttribute(Qt::WA_StyledBackground);
    layout->addWidget(right, 3);
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(72, 36, 72, 24);
    column->setSpacing(16);
    _content = new QWidget(right);
    auto* contentLayout = new QVBoxLayout(_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    // This stretch and the one at the end share the free height, so the column stays vertically
    // centred when the panel's height changes or the row is hidden.
    column->addStretch(1);
    column->addWidget(_content);
    _divider = dividerRow(right);
    column->addWidget(_divider);
    _buttons = new QWidget(right);
    auto* buttonsLayout = new QHBoxLayout(_buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->setSpacing(24);
    column->addWidget(_buttons, 0, Qt::AlignHCenter);
    column->addStretch(1);

    auto* close = new QPushButton(right);
    close->setIcon(
        QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_closeWindow.svg"), QSize(16, 16), 2.0)));
    close->setIconSize(QSize(16, 16));
    close->setObjectName(QStringLiteral("closeButton"));
    close->setFixedSize(28, 28);
    close->setCursor(Qt::PointingHandCursor);
    // The button is in no layout and has to be placed by hand: 840 * 3 / 5 - 40 = 464, and with
    // its 28 px it ends at 492, 12 px from the panel's right edge. A change of the 2:3 split must
    // be repeated here.
    close->move(kWidth * 3 / 5 - 40, 12);
    connect(close, &QPushButton::clicked, this, [this]() {
        if (_host) {
            _host->closeApp();
        }
        window()->close();
    });

    // Queued: the mode may change inside a panel's own signal, and the rebuild deletes that panel.
    connect(&_controller, &LoginPageController::loginModeChanged, this, &LoginPage::rebuild,
            Qt::QueuedConnection);
    // The first panel needs a direct call, since no mode change has been signalled yet.
    rebuild();
}

QList<QPushButton*> LoginPage::methodButtons() const {
    QList<QPushButton*> shown;
    // Visibility is asked relative to the page, so the answer is also right before the window
    // itself is shown.
    if (!_buttons->isVisibleTo(this)) {
        return shown;
    }
    for (QPushButton* b : _buttons->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        shown << b;
    }
    return shown;
}

// Creates the panel for a mode as a child of _content; the caller puts it into the layout and
// deletes it later.
QWidget* LoginPage::panelFor(Mode mode) {
    switch (mode) {
        case Mode::tel:
            return new PhoneLoginWidget(_controller, _content);
        case Mode::bindPhone:
            return new BindPhoneWidget(_controller, _content);
        case Mode::weChat:
        case Mode::QRscan: {
            const auto kind =
                mode == Mode::weChat ? QrLoginController::Kind::wechat : QrLoginController::Kind::app;
            auto* panel = new QrLoginPanel(kind, _client, _content);
            LoginPageController* c = &_controller;
            connect(&panel->controller(), &QrLoginController::signedIn, this,
                    [c](int, const UserInfo& user) { c->saveInfoAndJumpToMainPage(user); });
            connect(&panel->controller(), &QrLoginController::bindingRequested, this,
                    [c](int code, const QJsonObject& data) {
                        // Other codes are ignored here. When "unionid" is absent or not a string,
                        // the controller receives an empty string.
                        if (code == QrLoginController::kCodeStop) {
                            c->wechatLoginBindPhone(data.value(QStringLiteral("unionid")).toString());
                        }
                    });
            return panel;
        }
    }
    // Reached only for a value outside the enumerators; an empty widget keeps _panel non-null for
    // the layout.
    return new QWidget(_content);
}

// On the first call _panel is null and deleting it does nothing. Later, the deletion also takes
// the old panel out of the layout.
void LoginPage::rebuild() {
    // The old panel goes at once, so its polling stops before the new one starts.
    delete _panel;
    const Mode mode = _controller.loginMode();
    _panel = panelFor(mode);
    _content->layout()->addWidget(_panel);

    // These buttons are deleted at once, which relies on the queued connection: a click on one of
    // them asks for the new mode, and its handler still has to run sendPoint after that.
    qDeleteAll(_buttons->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly));
    const bool binding = mode == Mode::bindPhone;
    _divider->setVisible(!binding);
    _buttons->setVisible(!binding);
    if (binding) {
        return;
    }
    for (const MethodEntry& entry : kMethods) {
        if (entry.mode == mode) {
            continue;
        }
        auto* button = new QPushButton(_buttons);
        button->setObjectName(QStringLiteral("methodButton"));
        const QPixmap icon =
            SvgAssets::pixmap(QString::fromLatin1(entry.path), QSize(22, 22), button->devicePixelRatioF());
        button->setIcon(QIcon(icon));
        button->setIconSize(QSize(22, 22));
        button->setToolTip(plainToolTip(QString::fromUtf8(entry.title)));
        button->setFixedSize(40, 40);
        button->setCursor(Qt::PointingHandCursor);
        const Mode target = entry.mode;
        const PointActionType point = entry.point;
        connect(button, &QPushButton::clicked, this, [this, target, point]() {
            chooseMethod(target);
            sendPoint(point);
        });
        _buttons->layout()->addWidget(button);
    }
}

void LoginPage::chooseMethod(Mode mode) {
    _controller.toggleLogin(mode);
}

void LoginPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A page embedded in another window is left where it is. A top-level one is centred at each
    // show: in a free area of 1920 × 1040 starting at 0,0 the corner goes to 959 - 419 = 540 and
    // 519 - 249 = 270.
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen && isWindow()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void LoginPage::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Keeps the distance from the window's corner to the cursor. With the corner at (100, 50)
        // and a press at (130, 70) it is (30, 20), so moving the cursor to (200, 100) puts the
        // corner at (170, 80).
        _dragOffset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    }
    QWidget::mousePressEvent(event);
}

void LoginPage::mouseMoveEvent(QMouseEvent* event) {
    // Without a stored offset the press was not taken by the page, and the window must not follow
    // the mouse.
    if (_dragOffset && (event->buttons() & Qt::LeftButton)) {
        window()->move(event->globalPosition().toPoint() - *_dragOffset);
    }
    QWidget::mouseMoveEvent(event);
}

void LoginPage::mouseReleaseEvent(QMouseEvent* event) {
    // The release of whichever button ends the drag; the next one needs a new left press.
    _dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}

}  // namespace vorlen
