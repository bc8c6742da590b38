/*
 * Builds the phone sign-in panel, a two-coloured heading above the shared phone and code fields,
 * and connects their send and submit signals to the sign-in controller.
 */
#include "account/ui/phone_login_widget.h"

#include "account/login_page_controller.h"
#include "account/ui/phone_code_fields.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vorlen {

PhoneLoginWidget::PhoneLoginWidget(LoginPageController& controller, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("phoneLoginWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* heading = richLabel({}, this);
    // The inner span takes the brand colour and the text around it the primary one. Both are read
    // once here, so a changed theme shows only in a newly built panel.
    heading->setText(QStringLiteral("<span style='font-size:18px;color:%1'>使用<span style='color:%2'>"
                                    " 手机验证码 </span>登录</span>")
                         .arg(Theme::css(Theme::current().colors.primaryText),
                              Theme::css(Theme::current().colors.brandGreen)));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    _fields = new PhoneCodeFields(controller, QStringLiteral("登录/注册"), this);
    layout->addWidget(_fields);
    // The controller is kept as a plain pointer and must outlive this panel.
    LoginPageController* c = &controller;
    connect(_fields, &PhoneCodeFields::sendClicked, this, [c]() { c->sendCodeClicked(); });
    connect(_fields, &PhoneCodeFields::submitRequested, this, [c]() { (void)c->login(); });
}

}  // namespace vorlen
