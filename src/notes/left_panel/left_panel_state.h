#pragma once

#include <QObject>

#include <optional>

#include "foundation/event_bus.h"
#include "notes/left_panel/panel_widths.h"

namespace vorlen {
class KeyValueStore;
}

namespace vorlen::left_panel {

/// The left panel's width and expanded state: resizing by its edge within limits, shrinking or
/// collapsing when the notes area gets narrow, and both values kept across restarts.
class LeftPanelState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(double width READ width NOTIFY widthChanged)
    Q_PROPERTY(bool expanded READ expanded NOTIFY expandedChanged)

public:
    static constexpr double kMinWidth = 200.0;
    static constexpr double kDefaultWidth = 251.0;
    /// The notes area keeps at least this much, plus the navigation rail and a margin.
    static constexpr double kNotesAreaMin = 400.0;
    static constexpr double kRailWidth = 64.0;
    static constexpr double kMargin = 10.0;
    /// Widening is refused while the notes area's top bar is this wide or less.
    static constexpr double kWidenRefusedAt = 405.0;
    static inline const QString kWidthKey = QStringLiteral("LEFT_SIDEBAR_WIDTH");
    static inline const QString kExpandKey = QStringLiteral("leftTabExpandStorage");

    /// Reads the stored width and state and listens to "AppLeftMenuExpand", "AppDragWindowSize"
    /// and "appChangeWindowSize" until destroyed.
    LeftPanelState(KeyValueStore& store, EventBus& bus, PanelWidths& widths, QObject* parent = nullptr);
    ~LeftPanelState() override;

    [[nodiscard]] double width() const { return _width; }
    [[nodiscard]] bool expanded() const { return _expanded; }
    /// The panel is shown once the window has told its width.
    [[nodiscard]] bool isMounted() const { return _windowWidth.has_value(); }
    [[nodiscard]] double maxWidth() const;

    /// The window's logical width (the view's resize); mounts the panel.
    void setWindowWidth(double width);
    void unmount() { _windowWidth.reset(); }

    /// One horizontal step of a drag of the edge; false when the step was refused.
    bool dragUpdate(double dx);
    void dragEnd();

    void expandListener(bool value);
    void dragViewSizeListener();
    void dragWindowSizeListener(double windowWidth);

Q_SIGNALS:
    void widthChanged();
    void expandedChanged();

private:
    void shrinkOrCollapse(double windowWidth);
    void setWidth(double width);
    void publish();

    KeyValueStore& _store;
    EventBus& _bus;
    PanelWidths& _widths;
    double _width = kDefaultWidth;
    bool _expanded = true;
    std::optional<double> _windowWidth;
    EventBus::ListenerId _expandId = 0;
    EventBus::ListenerId _viewSizeId = 0;
    EventBus::ListenerId _windowSizeId = 0;
};

}  // namespace vorlen::left_panel
