#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vorlen::controls {
class PasswordInputWidget;
class TitleWidget;
}  // namespace vorlen::controls

namespace vorlen::safety_box {
class SafeBoxPwdController;
}

namespace vorlen::safety_box::ui {

/// The password page: the lock picture, the step's heading, four digit boxes, the step's hint
/// and the forget link. Every decision is its controller's, which the page owns.
class SafetyBoxPwdPage final : public QWidget {
    Q_OBJECT

public:
    /// `back` closes the page from its title bar (shown only when opened from the settings).
    SafetyBoxPwdPage(SafeBoxPwdController* controller, std::function<void()> back, QWidget* parent = nullptr);
    ~SafetyBoxPwdPage() override;

    [[nodiscard]] SafeBoxPwdController& controller() const { return *_controller; }
    [[nodiscard]] controls::PasswordInputWidget* input() const { return _input; }
    [[nodiscard]] QLabel* heading() const { return _heading; }
    [[nodiscard]] QLabel* hint() const { return _hint; }
    [[nodiscard]] QPushButton* forgetLink() const { return _forget; }
    [[nodiscard]] QProgressBar* spinner() const { return _spinner; }
    [[nodiscard]] controls::TitleWidget* titleBar() const { return _titleBar; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    SafeBoxPwdController* _controller = nullptr;
    controls::TitleWidget* _titleBar = nullptr;
    QProgressBar* _spinner = nullptr;
    QWidget* _body = nullptr;
    QLabel* _heading = nullptr;
    controls::PasswordInputWidget* _input = nullptr;
    QLabel* _hint = nullptr;
    QLabel* _shared = nullptr;
    QPushButton* _forget = nullptr;
    bool _started = false;
};

}  // namespace vorlen::safety_box::ui
