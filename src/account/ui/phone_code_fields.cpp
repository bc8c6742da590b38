/*
 * Binds the phone and code inputs to the sign-in controller in both directions: typing goes into
 * the controller, and its change signals refresh the fields and buttons. The controller holds the
 * state, so a newly built form starts from its values. Sending and submitting are only signalled,
 * and the widget around this one decides what they run.
 */
#include "account/ui/phone_code_fields.h"

#include "account/login_page_controller.h"
#include "account/ui/user_agreement.h"
#include "foundation/ui/app_style_sheet.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace vorlen {

namespace {

QLineEdit* digitField(const QString& hint, int maxLength, const QString& name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(hint);
    field->setMaxLength(maxLength);
    // The pattern also matches empty text, so the field can be cleared. The validator is a child
    // of the field and is deleted with it.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), field));
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    field->setMinimumHeight(40);
    field->setProperty("styleRole", QStringLiteral("signInField"));
    return field;
}

}  // namespace

PhoneCodeFields::PhoneCodeFields(LoginPageController& controller, const QString& submitText, QWidget* parent)
    : QWidget(parent), _controller(controller) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    _phone = digitField(QStringLiteral("请输入手机号"), 11, QStringLiteral("phoneField"), this);
    _phone->setClearButtonEnabled(true);  // shown only while the field holds text
    _phone->setText(controller.phone());
    layout->addWidget(_phone);

    auto* codeRow = new QHBoxLayout;
    _code = digitField(QStringLiteral("验证码"), 4, QStringLiteral("codeField"), this);
    _code->setText(controller.code());
    _send = new QPushButton(this);
    _send->setObjectName(QStringLiteral("sendCodeButton"));
    _send->setCursor(Qt::PointingHandCursor);
    _send->setFlat(true);
    codeRow->addWidget(_code, 1);
    codeRow->addWidget(_send);
    layout->addLayout(codeRow);

    auto* noCode = new QPushButton(QStringLiteral("收不到验证码？"), this);
    noCode->setObjectName(QStringLiteral("noCodeLink"));
    noCode->setFlat(true);
    noCode->setCursor(Qt::PointingHandCursor);
    layout->addWidget(noCode, 0, Qt::AlignRight);

    _submit = new QPushButton(submitText, this);
    _submit->setObjectName(QStringLiteral("submitButton"));
    _submit->setProperty("styleRole", QStringLiteral("signInSubmit"));
    _submit->setMinimumHeight(42);
    _submit->setCursor(Qt::PointingHandCursor);
    layout->addWidget(_submit);
    layout->addWidget(new UserAgreement(this));

    // textEdited reports only the user's edits, not setText, so a value that comes from the
    // controller is not sent back to it.
    connect(_phone, &QLineEdit::textEdited, this, [this](const QString& t) { _controller.setPhone(t); });
    connect(_code, &QLineEdit::textEdited, this, [this](const QString& t) { _controller.setCode(t); });
    // QLineEdit emits returnPressed only for input that its validator accepts. This one accepts an
    // empty or short number too, so judging completeness is left to the controller.
    connect(_phone, &QLineEdit::returnPressed, this, &PhoneCodeFields::submitRequested);
    connect(_code, &QLineEdit::returnPressed, this, &PhoneCodeFields::submitRequested);
    connect(_submit, &QPushButton::clicked, this, &PhoneCodeFields::submitRequested);
    connect(_send, &QPushButton::clicked, this, &PhoneCodeFields::sendClicked);
    connect(noCode, &QPushButton::clicked, this, [this]() { _controller.noFindVerificationCode(); });
    connect(&controller, &LoginPageController::phoneChanged, this, [this]() {
        // After typing, the texts are already equal. Setting the text again would move the cursor
        // to the end, which would disturb an edit in the middle of the number.
        if (_phone->text() != _controller.phone()) {
            _phone->setText(_controller.phone());
        }
    });
    connect(&controller, &LoginPageController::codeChanged, this, [this]() {
        if (_code->text() != _controller.code()) {
            _code->setText(_controller.code());
        }
    });
    connect(&controller, &LoginPageController::sendStateChanged, this, &PhoneCodeFields::refreshSend);
    connect(&controller, &LoginPageController::canSubmitChanged, this, &PhoneCodeFields::refreshSubmit);
    // The field is the context object, so the connection ends when the field is deleted.
    connect(&controller, &LoginPageController::focusCodeRequested, _code, [this]() { _code->setFocus(); });
    // The signals report only later changes, so the first state of both buttons is fetched here.
    refreshSend();
    refreshSubmit();
    _phone->setFocus();
}

void PhoneCodeFields::refreshSend() {
    _send->setText(_controller.sendButtonText());
}

void PhoneCodeFields::refreshSubmit() {
    // A pale button still takes the click: the controller decides that nothing happens.
    _submit->setProperty("canSubmit", _controller.canSubmit());
    // Style-sheet rules that select on a property are not evaluated again when it changes, so
    // without this the button would keep its old look.
    repolish(_submit);
}

}  // namespace vorlen
