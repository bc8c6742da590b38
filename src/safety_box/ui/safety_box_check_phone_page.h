#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vorlen::controls {
class TitleWidget;
}

namespace vorlen::safety_box {
class SafetyBoxCheckPhoneController;
}

namespace vorlen::safety_box::ui {

/// The phone check of a forgotten password: the bound number (middle hidden), the code field
/// with its send button and countdown, "收不到验证码？" and "立即验证". Owns its controller.
class SafetyBoxCheckPhonePage final : public QWidget {
    Q_OBJECT

public:
    SafetyBoxCheckPhonePage(SafetyBoxCheckPhoneController* controller, std::function<void()> back,
                            QWidget* parent = nullptr);

    [[nodiscard]] SafetyBoxCheckPhoneController& controller() const { return *_controller; }
    [[nodiscard]] QLineEdit* codeField() const { return _code; }
    [[nodiscard]] QPushButton* sendButton() const { return _send; }
    [[nodiscard]] QPushButton* verifyButton() const { return _verify; }
    [[nodiscard]] QPushButton* noCodeLink() const { return _noCode; }
    [[nodiscard]] QLabel* phoneLabel() const { return _phone; }
    [[nodiscard]] controls::TitleWidget* titleBar() const { return _titleBar; }

private:
    void refreshSend();

    SafetyBoxCheckPhoneController* _controller = nullptr;
    controls::TitleWidget* _titleBar = nullptr;
    QLabel* _phone = nullptr;
    QLineEdit* _code = nullptr;
    QPushButton* _send = nullptr;
    QPushButton* _verify = nullptr;
    QPushButton* _noCode = nullptr;
};

}  // namespace vorlen::safety_box::ui
