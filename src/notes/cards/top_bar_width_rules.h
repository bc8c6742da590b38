#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "foundation/clock.h"

namespace vorlen::notes::cards {

/// The right pane's top bar keeping the notes area usable: it publishes its width, lets the left
/// panel give room when the pane is 400 or narrower, and grows the window when the panel opens
/// into a pane that would keep less than 410. A resize it started is awaited by the next
/// measurement and cleared once it has completed, so window resizes are reported again.
class TopBarWidthRules final : public QObject {
    Q_OBJECT

public:
    struct Deps {
        Clock* clock = nullptr;
        /// The stored width of the left panel ("LEFT_SIDEBAR_WIDTH", 200 when none).
        std::function<double()> panelWidth;
        std::function<int()> windowWidth;
        /// Sets the window's width (its height unchanged).
        std::function<void(int width)> setWindowWidth;
        /// Whether the left panel's edge is being dragged.
        std::function<bool()> panelDragging;
        /// "AppDragWindowSize" (false): the left panel narrows or collapses itself.
        std::function<void()> askPanelToGiveRoom;
        /// "appChangeWindowSize" with the window's width.
        std::function<void(int width)> windowSizeChanged;
        /// The published width ("ContentRightTopWidth").
        std::function<void(double width)> publishWidth;
        /// "update_submenu_scroll_buttons": the sub-menu bar re-checks its scroll arrows.
        std::function<void()> remeasureSubMenu;
    };
    static constexpr double kMinPane = 410;
    static constexpr double kGiveRoomAt = 400;
    static constexpr qint64 kSettleMs = 200;

    explicit TopBarWidthRules(Deps deps, QObject* parent = nullptr);

    /// A new layout width of the bar.
    QCoro::Task<> onConstraintsChanged(double width);
    /// The window was resized by the user or the system.
    void onWindowResize();
    /// "AppLeftMenuExpand": the panel opens (true) or closes; once the window has its new width,
    /// the sub-menu is asked to re-measure after the next frame.
    QCoro::Task<> onLeftPanelExpand(bool expanded);

    [[nodiscard]] double width() const { return _width; }
    [[nodiscard]] bool resizePending() const { return _pending; }

Q_SIGNALS:
    void resizeSettled();

private:
    Deps _deps;
    double _width = 0;
    bool _pending = false;
};

}  // namespace vorlen::notes::cards
