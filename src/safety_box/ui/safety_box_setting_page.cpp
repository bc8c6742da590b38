/*
 * Shows the box's settings: a row to set a password when there is none, or rows to change and
 * recover it when there is one. The answer comes from a status stored per user if that says yes,
 * otherwise from the server, and rebuild() turns it into visible rows. Tapping a row logs the
 * action and calls a navigation callback from the deps. When the page opened for a first password
 * closes, the status is asked again.
 */
#include "safety_box/ui/safety_box_setting_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <chrono>

#include "controls/ui/title_widget.h"
#include "foundation/key_value_store.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "safety_box/safety_box_apis.h"

namespace vorlen::safety_box::ui {

namespace {

QPushButton* row(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFixedHeight(48);
    // The row's arrow at its right end, drawn from the icon table.
    auto* inner = new QHBoxLayout(button);
    inner->setContentsMargins(0, 0, 16, 0);
    inner->addStretch(1);
    QLabel* arrow = plainLabel(button);
    arrow->setPixmap(SvgAssets::pixmap(QStringLiteral("assets/ic_arrow_forward.svg"), QSize(16, 16), 2.0));
    // Clicks on the arrow pass through to the button, so the whole row reacts.
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(arrow);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding-left: 16px; border: none; }"));
    return button;
}

}  // namespace

SafetyBoxSettingPage::SafetyBoxSettingPage(SafetyBoxSettingPageDeps deps, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("safetyBoxSettingPage"));
    const Theme& theme = Theme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new controls::TitleWidget(QStringLiteral("保险柜"), _deps.back, this));
    _spinner = new QProgressBar(this);
    _spinner->setObjectName(QStringLiteral("safetyBoxSpinner"));
    _spinner->setRange(0, 0);
    _spinner->setTextVisible(false);
    _spinner->setFixedSize(120, 4);
    column->addWidget(_spinner, 0, Qt::AlignHCenter);
    _card = new QWidget(this);
    _card->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 8px;").arg(Theme::css(theme.colors.surface)));
    auto* rows = new QVBoxLayout(_card);
    _set = row(QStringLiteral("设置密码"), QStringLiteral("safetyBoxSetPwd"), _card);
    _change = row(QStringLiteral("修改密码"), QStringLiteral("safetyBoxChangePwd"), _card);
    _forgot = row(QStringLiteral("忘记密码"), QStringLiteral("safetyBoxForgotPwd"), _card);
    rows->addWidget(_set);
    rows->addWidget(_change);
    rows->addWidget(_forgot);
    column->addWidget(_card);
    column->addStretch(1);
    // The callback given to openPassword can run after this page is gone, so it works through the
    // weak pointer and not through `this`.
    QPointer<SafetyBoxSettingPage> self(this);
    connect(_set, &QPushButton::clicked, this, [this, self] {
        SendPointManager::sendPointActionType(PointActionType::clickSafetyBoxSetPwd);
        if (!_deps.openPassword) {
            return;
        }
        SafetyBoxPwdPageArgs args;
        args.pwdType = PwdType::newPwd;
        args.isInSafetyBox = false;
        args.isForNoteEncryption = false;
        // Runs on close whether or not a password was set, so it drops the stored status and asks
        // again instead of assuming success.
        _deps.openPassword(args, [self] {
            if (!self) {
                return;
            }
            if (self->_deps.store) {
                self->_deps.store->remove(self->statusKey());
            }
            self->checkStatus();
        });
    });
    connect(_change, &QPushButton::clicked, this, [this] {
        SendPointManager::sendPointActionType(PointActionType::clickSafetyBoxUpdatePwd);
        if (_deps.openPassword) {
            SafetyBoxPwdPageArgs args;
            args.pwdType = PwdType::changePwd;
            args.isInSafetyBox = false;
            args.isForNoteEncryption = false;
            // No close callback is needed: this row shows only when a password exists, and
            // changing it leaves that so.
            _deps.openPassword(args, {});
        }
    });
    connect(_forgot, &QPushButton::clicked, this, [this] {
        SendPointManager::sendPointActionType(PointActionType::clickSafetyBoxSettingForgotPwd);
        if (_deps.openForgotPassword) {
            _deps.openForgotPassword();
        }
    });
    if (_deps.store) {
        // Read once: a later check after a first password always asks the server.
        _localStatus = _deps.store->get(statusKey()).toBool(false);
    }
    // Shows the spinner before checkStatus() starts; a stored yes replaces it with the rows within
    // the same constructor call.
    rebuild();
    checkStatus();
}

QString SafetyBoxSettingPage::statusKey() const {
    // The user id keeps accounts on one device apart; without a `userId` callback the key is the
    // bare prefix.
    return SafeBoxPwdController::kStatusKeyPrefix + (_deps.userId ? _deps.userId() : QString());
}

QCoro::Task<> SafetyBoxSettingPage::checkStatus() {
    // Only a stored yes skips the server; a stored no, a missing entry and a missing store all go
    // on to ask, which needs `apis` to be set.
    if (_localStatus.value_or(false)) {
        _status = true;
        rebuild();
        co_return;
    }
    QPointer<SafetyBoxSettingPage> self(this);
    auto asking = _deps.apis->isOpenedSafetyBox();
    // The timer starts before the answer is awaited, so the two waits overlap and the spinner does
    // not just flicker. With a minimum of 1000 ms, an answer after 300 ms shows at 1000 ms, and
    // one after 1400 ms shows without further delay.
    auto spinner = QCoro::sleepFor(std::chrono::milliseconds(_deps.minStatusMs));
    const bool has = co_await std::move(asking);
    co_await std::move(spinner);
    // The page may have been closed during either wait; members must not be touched before this
    // check.
    if (!self) {
        co_return;
    }
    // Only a yes is stored, so a user without a password is asked about again the next time.
    if (has && _deps.store) {
        _deps.store->put(statusKey(), true);
    }
    // Until this point a repeated check keeps the old value, so the rows stay up and the spinner
    // does not return.
    _status = has;
    rebuild();
}

void SafetyBoxSettingPage::rebuild() {
    const bool known = _status.has_value();
    _spinner->setVisible(!known);
    _card->setVisible(known);
    // `known` is tested first because reading an empty optional is undefined.
    _set->setVisible(known && !*_status);
    _change->setVisible(known && *_status);
    _forgot->setVisible(known && *_status);
    // Sent on each rebuild, including the first one, when the status is still unknown.
    Q_EMIT statusChanged();
}

}  // namespace vorlen::safety_box::ui
