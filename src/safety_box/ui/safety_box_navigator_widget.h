#pragma once

#include <QList>
#include <QPointer>
#include <QStackedWidget>
#include <QWidget>

#include <functional>
#include <optional>

#include "safety_box/safety_box_navigator_controller.h"

class QLabel;
class QPushButton;

namespace vorlen::controls {
class RefreshControl;
}

namespace vorlen::safety_box {
class SafetyBoxController;
}

namespace vorlen::safety_box::ui {

/// What the box's navigator is made of; the composition root fills it.
struct SafetyBoxNavigatorDeps {
    /// The lock state (the session's registry owns it); the widget makes its own when none.
    SafetyBoxNavigatorController* controller = nullptr;
    /// Builds the page of a route ("safetyBox", "safetyBoxPwd", "safetyBoxForgotPwd"); any other
    /// name builds the password page without arguments.
    std::function<QWidget*(const QString& route, const std::optional<SafetyBoxPwdPageArgs>& args,
                           BoxNavigator& navigator)>
        buildPage;
    /// The open box's list controller, while its page lives (the header's sync button).
    std::function<SafetyBoxController*()> boxController;
    /// The discovery page's left menu: its state and its toggle.
    std::function<bool()> leftOpen;
    std::function<void()> changeLeft;
};

/// The safety box inside the discovery page: its header (menu toggle, back, title, sync, lock)
/// over a nested stack of the password page, the phone check and the list, which replace each
/// other. Each widget starts locked, on the password page.
class SafetyBoxNavigatorWidget final : public QWidget, public BoxNavigator {
    Q_OBJECT

public:
    explicit SafetyBoxNavigatorWidget(SafetyBoxNavigatorDeps deps, QWidget* parent = nullptr);
    ~SafetyBoxNavigatorWidget() override;

    /// Null once the session removed it (sign-out).
    [[nodiscard]] SafetyBoxNavigatorController* controller() const { return _controller; }
    [[nodiscard]] QString topRoute() const { return _routes.isEmpty() ? QString() : _routes.last(); }
    [[nodiscard]] QStringList routeNames() const { return _routes; }
    [[nodiscard]] QWidget* topPage() const { return _stack->currentWidget(); }
    [[nodiscard]] QPushButton* lockButton() const { return _lock; }
    [[nodiscard]] QPushButton* backButton() const { return _back; }
    [[nodiscard]] QPushButton* menuToggle() const { return _toggle; }
    [[nodiscard]] QLabel* titleLabel() const { return _title; }
    [[nodiscard]] controls::RefreshControl* syncButton() const { return _sync; }

    void replaceTop(const QString& route, const std::optional<SafetyBoxPwdPageArgs>& args = {}) override;
    void replaceAll(const QString& route, const std::optional<SafetyBoxPwdPageArgs>& args = {}) override;
    void push(const QString& route) override;
    void pop() override;

    /// The header follows the controller's flags and the box's pull.
    void refreshHeader();

Q_SIGNALS:
    void routeBuilt(const QString& route);

private:
    QWidget* build(const QString& route, const std::optional<SafetyBoxPwdPageArgs>& args);
    void shown(const QString& route);
    void bindSync();

    SafetyBoxNavigatorDeps _deps;
    QPointer<SafetyBoxNavigatorController> _controller;
    QStackedWidget* _stack = nullptr;
    QStringList _routes;
    QPushButton* _toggle = nullptr;
    QPushButton* _back = nullptr;
    QLabel* _title = nullptr;
    controls::RefreshControl* _sync = nullptr;
    QPushButton* _lock = nullptr;
    QPointer<SafetyBoxController> _boundBox;
};

}  // namespace vorlen::safety_box::ui
