/*
 * Lays out the phone-binding form, a title row with a back button, a legal note and the shared
 * phone and code fields, and hands its clicks to the sign-in controller. It keeps no input of its
 * own; the number and the code pass between the fields and the controller.
 */
#include "account/ui/bind_phone_widget.h"

#include "account/login_page_controller.h"
#include "account/ui/phone_code_fields.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorlen {

BindPhoneWidget::BindPhoneWidget(LoginPageController& controller, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("bindPhoneWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto* titleRow = new QHBoxLayout;
    auto* back = new QPushButton(this);
    back->setIcon(
        QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_arrowLeft.svg"), QSize(16, 16), 2.0)));
    back->setIconSize(QSize(16, 16));
    back->setObjectName(QStringLiteral("backButton"));
    back->setFlat(true);
    back->setFixedSize(28, 28);
    back->setCursor(Qt::PointingHandCursor);
    back->setProperty("styleRole", QStringLiteral("bindBack"));
    auto* title = plainLabel(QStringLiteral("绑定手机号"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setProperty("styleRole", QStringLiteral("bindTitle"));
    titleRow->addWidget(back);
    titleRow->addWidget(title, 1);
    // As wide as the back button, so that the title is centred over the whole row and not just
    // over the space beside the button.
    titleRow->addSpacing(28);
    layout->addLayout(titleRow);

    auto* note = plainLabel(QStringLiteral("根据国家法律法规要求，请绑定手机号完成实名认证"), this);
    note->setWordWrap(true);
    note->setProperty("styleRole", QStringLiteral("bindNote"));
    layout->addWidget(note);

    _fields = new PhoneCodeFields(controller, QStringLiteral("绑定手机号"), this);
    layout->addWidget(_fields);

    // The lambdas keep a plain pointer, so the controller must outlive this widget.
    LoginPageController* c = &controller;
    connect(back, &QPushButton::clicked, this, [c]() { c->backBindPhone(); });
    // The binding form's send button has no click guard; a sent code blocks a second request.
    connect(_fields, &PhoneCodeFields::sendClicked, this, [c]() { (void)c->getBindPhoneVerificationCode(); });
    // The dropped task runs on in the controller, so this widget may be deleted before the request
    // ends.
    connect(_fields, &PhoneCodeFields::submitRequested, this, [c]() { (void)c->bindPhone(); });
}

}  // namespace vorlen
