#pragma once

#include <QWidget>

namespace vorlen {

class LoginPageController;
class PhoneCodeFields;

/// "绑定手机号": binds a phone number to the scanned WeChat identity.
class BindPhoneWidget final : public QWidget {
    Q_OBJECT

public:
    explicit BindPhoneWidget(LoginPageController& controller, QWidget* parent = nullptr);
    [[nodiscard]] PhoneCodeFields* fields() const { return _fields; }

private:
    PhoneCodeFields* _fields = nullptr;
};

}  // namespace vorlen
