#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace vorlen {

class LoginPageController;

/// The phone field, the SMS-code field with its send button, the "收不到验证码？" link and the
/// submit button, bound to the sign-in controller. The phone form and the binding form differ
/// only in what send, Enter and submit run.
class PhoneCodeFields final : public QWidget {
    Q_OBJECT

public:
    PhoneCodeFields(LoginPageController& controller, const QString& submitText, QWidget* parent = nullptr);

    [[nodiscard]] QLineEdit* phoneField() const { return _phone; }
    [[nodiscard]] QLineEdit* codeField() const { return _code; }
    [[nodiscard]] QPushButton* sendButton() const { return _send; }
    [[nodiscard]] QPushButton* submitButton() const { return _submit; }

Q_SIGNALS:
    void sendClicked();
    /// Enter in either field or a click on the submit button.
    void submitRequested();

private:
    void refreshSend();
    void refreshSubmit();

    LoginPageController& _controller;
    QLineEdit* _phone = nullptr;
    QLineEdit* _code = nullptr;
    QPushButton* _send = nullptr;
    QPushButton* _submit = nullptr;
};

}  // namespace vorlen
