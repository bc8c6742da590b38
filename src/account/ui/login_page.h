#pragma once

#include "account/login_page_controller.h"

#include <QPoint>
#include <QWidget>

class QPushButton;

namespace vorlen {

class DioManager;
class SignInHost;

/// The "/login" page in its 840 × 500 frameless window: a decorative left panel and a right
/// panel with the current method, the buttons of the other methods, and a close button. A
/// press anywhere that no control takes starts moving the window.
class LoginPage final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 840;
    static constexpr int kHeight = 500;

    LoginPage(LoginPageController& controller, SignInHost* host = nullptr, DioManager* client = nullptr,
              QWidget* parent = nullptr);

    /// The method panel shown now.
    [[nodiscard]] QWidget* currentPanel() const { return _panel; }
    [[nodiscard]] QWidget* divider() const { return _divider; }
    /// The method buttons shown now (their tool tips are the method titles).
    [[nodiscard]] QList<QPushButton*> methodButtons() const;

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    using Mode = LoginPageController::LoginMode;
    void rebuild();
    QWidget* panelFor(Mode mode);
    void chooseMethod(Mode mode);

    LoginPageController& _controller;
    SignInHost* _host = nullptr;
    DioManager* _client = nullptr;
    QWidget* _content = nullptr;
    QWidget* _panel = nullptr;
    QWidget* _divider = nullptr;
    QWidget* _buttons = nullptr;
    std::optional<QPoint> _dragOffset;
};

}  // namespace vorlen
