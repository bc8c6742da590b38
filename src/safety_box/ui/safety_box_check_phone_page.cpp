/*
 * Builds the phone check as a fixed-width column and ties it to its controller. Typed text and
 * button clicks go to the controller; its countdown, counting and first-send signals come back as
 * a new text on the send button. The phone line is read once, while the page is built.
 */
#include "safety_box/ui/safety_box_check_phone_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "controls/ui/title_widget.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "safety_box/safety_box_check_phone_controller.h"

namespace vorlen::safety_box::ui {

SafetyBoxCheckPhonePage::SafetyBoxCheckPhonePage(SafetyBoxCheckPhoneController* controller,
                                                 std::function<void()> back, QWidget* parent)
    : QWidget(parent), _controller(controller) {
    setObjectName(QStringLiteral("safetyBoxCheckPhonePage"));
    // As a child of the page, the controller is deleted with it. It is used unchecked here and in
    // refreshSend(), so the caller must pass a live one.
    _controller->setParent(this);
    const Theme& theme = Theme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Without the bar, `back` goes unused and titleBar() returns null.
    if (!_controller->isInSafetyBox()) {
        _titleBar = new controls::TitleWidget(QStringLiteral("忘记密码"), std::move(back), this);
        column->addWidget(_titleBar);
    }
    auto* body = new QWidget(this);
    body->setFixedWidth(320);
    auto* rows = new QVBoxLayout(body);
    rows->setSpacing(16);
    auto* heading = plainLabel(QStringLiteral("账号验证"), body);
    heading->setFont(theme.font(theme.fonts.heading, true));
    rows->addWidget(heading);
    _phone = plainLabel(_controller->phoneLine(), body);
    _phone->setObjectName(QStringLiteral("safetyBoxPhone"));
    rows->addWidget(_phone);
    auto* field = new QWidget(body);
    auto* fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(0, 0, 0, 0);
    _code = new QLineEdit(field);
    _code->setObjectName(QStringLiteral("safetyBoxCode"));
    _code->setPlaceholderText(QStringLiteral("验证码"));
    _code->setMaxLength(4);
    // An empty field and "12" are acceptable, while typing "12a" is refused. Completeness is not
    // checked here: textChanged hands each partial code to the controller.
    _code->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), _code));
    // Only a hint to on-screen keyboards; the validator is what keeps other characters out.
    _code->setInputMethodHints(Qt::ImhDigitsOnly);
    _send = new QPushButton(field);
    _send->setObjectName(QStringLiteral("safetyBoxSendCode"));
    _send->setFlat(true);
    _send->setCursor(Qt::PointingHandCursor);
    fieldRow->addWidget(_code, 1);
    fieldRow->addWidget(_send);
    rows->addWidget(field);
    _noCode = new QPushButton(QStringLiteral("收不到验证码？"), body);
    _noCode->setObjectName(QStringLiteral("safetyBoxNoCode"));
    _noCode->setFlat(true);
    rows->addWidget(_noCode, 0, Qt::AlignRight);
    _verify = new QPushButton(QStringLiteral("立即验证"), body);
    _verify->setObjectName(QStringLiteral("safetyBoxVerify"));
    _verify->setFixedHeight(40);
    _verify->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 6px;")
                               .arg(Theme::css(theme.colors.brandGreen), Theme::css(theme.colors.onDark)));
    rows->addWidget(_verify);
    column->addSpacing(40);
    column->addWidget(body, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // The handlers hold a QPointer, so a signal that arrives after the controller is destroyed
    // does nothing instead of calling a dead object.
    QPointer<SafetyBoxCheckPhoneController> owner(_controller);
    connect(_code, &QLineEdit::textChanged, this, [owner](const QString& text) {
        if (owner) {
            owner->setCode(text);
        }
    });
    connect(_send, &QPushButton::clicked, this, [owner] {
        if (owner) {
            owner->getVerificationCode();
        }
    });
    connect(_verify, &QPushButton::clicked, this, [owner] {
        if (owner) {
            owner->onCheckTap();
        }
    });
    connect(_noCode, &QPushButton::clicked, this, [owner] {
        if (owner) {
            owner->noFindVerificationCode();
        }
    });
    // The label is computed afresh by sendButtonText(), so all three signals can share one slot,
    // in whatever order they come.
    connect(_controller, &SafetyBoxCheckPhoneController::countdownChanged, this,
            &SafetyBoxCheckPhonePage::refreshSend);
    connect(_controller, &SafetyBoxCheckPhoneController::isCountingChanged, this,
            &SafetyBoxCheckPhonePage::refreshSend);
    connect(_controller, &SafetyBoxCheckPhoneController::isFirstSendChanged, this,
            &SafetyBoxCheckPhonePage::refreshSend);
    // The signals report only later changes, and the button was made without a text, so the first
    // label is set by hand.
    refreshSend();
}

void SafetyBoxCheckPhonePage::refreshSend() {
    _send->setText(_controller->sendButtonText());
}

}  // namespace vorlen::safety_box::ui
