#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

#include "shell/main_page_controller.h"
#include "shell/ui/navigation_rail.h"

class QStackedWidget;

namespace vorlen {

class Clock;
class WindowButtons;

/// Builds one main page under `parent`; a later subsystem plugs its page in through
/// `app/main.cpp`. An empty factory shows a placeholder.
using MainPageFactory = std::function<QWidget*(QWidget* parent)>;

struct MainPageDeps {
    MainPageController* controller = nullptr;
    std::array<MainPageFactory, kMainPageCount> pages;
    NavigationRailDeps rail;
    /// The guarded quit (the window buttons' close).
    std::function<void()> quit;
    Clock* clock = nullptr;  // the idle detector's; the process clock when null
};

/// The home route: the frame of the signed-in window (rail, page area, window buttons) around
/// one visible main page. Pages are built when first shown and kept, so a page is found as it
/// was left; the user cannot swipe between them. A press anywhere closes the editor's pop-ups;
/// 10 s without input reports the use time.
class MainPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kIdleMs = 10'000;

    explicit MainPage(MainPageDeps deps, QWidget* parent = nullptr);
    ~MainPage() override;

    [[nodiscard]] NavigationRail* rail() const { return _rail; }
    [[nodiscard]] WindowButtons* windowButtons() const { return _buttons; }
    /// The page widget shown now.
    [[nodiscard]] QWidget* currentPage() const;
    /// The page of `index`, nullptr while it was never shown.
    [[nodiscard]] QWidget* page(int index) const { return _built[static_cast<size_t>(index)]; }
    [[nodiscard]] static QString pageTitle(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void show(int index);
    void onAction(ActionType action);
    void activity();
    void restartIdle();

    MainPageDeps _deps;
    QPointer<MainPageController> _controller;
    NavigationRail* _rail = nullptr;
    QStackedWidget* _stack = nullptr;
    WindowButtons* _buttons = nullptr;
    std::array<QWidget*, kMainPageCount> _built{};
    quint64 _idleTimer = 0;
    qint64 _lastMoveMs = -1000;
    QPointF _lastPressAt;
    quint64 _lastPressStamp = 0;
};

}  // namespace vorlen
