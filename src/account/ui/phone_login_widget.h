#pragma once

#include <QWidget>

namespace vorlen {

class LoginPageController;
class PhoneCodeFields;

/// The phone form: heading, phone and code fields, "登录/注册".
class PhoneLoginWidget final : public QWidget {
    Q_OBJECT

public:
    explicit PhoneLoginWidget(LoginPageController& controller, QWidget* parent = nullptr);
    [[nodiscard]] PhoneCodeFields* fields() const { return _fields; }

private:
    PhoneCodeFields* _fields = nullptr;
};

}  // namespace vorlen
