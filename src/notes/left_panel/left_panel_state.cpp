/*
 * Decides how wide the left panel is and whether it is expanded. Drag steps and bus events change
 * `_width` or `_expanded`; `publish()` then writes the effective width to the shared `PanelWidths`
 * before the change signal goes out. The limits come from the window's width, so until
 * `setWindowWidth()` has run the maximum equals the minimum, and an expand event is stored without
 * changing the shown state.
 */
#include "notes/left_panel/left_panel_state.h"

#include <algorithm>

#include "foundation/event_names.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"

namespace vorlen::left_panel {

LeftPanelState::LeftPanelState(KeyValueStore& store, EventBus& bus, PanelWidths& widths, QObject* parent)
    : QObject(parent), _store(store), _bus(bus), _widths(widths) {
    _expanded = _store.get(kExpandKey, true).toBool(true);
    _width = _store.get(kWidthKey, kDefaultWidth).toDouble(kDefaultWidth);
    _expandId = onEvent(
        bus::appLeftMenuExpand, this, [this](const bool& v) { expandListener(v); }, _bus);
    _viewSizeId = onEvent(
        bus::appDragWindowSize, this, [this](const bool&) { dragViewSizeListener(); }, _bus);
    _windowSizeId = onEvent(
        bus::appChangeWindowSize, this, [this](const double& w) { dragWindowSizeListener(w); }, _bus);
    publish();
}

LeftPanelState::~LeftPanelState() {
    _bus.off(bus::appLeftMenuExpand.key(), _expandId);
    _bus.off(bus::appDragWindowSize.key(), _viewSizeId);
    _bus.off(bus::appChangeWindowSize.key(), _windowSizeId);
}

double LeftPanelState::maxWidth() const {
    if (!_windowWidth) {
        return kMinWidth;
    }
    // A 1200 wide window with the assistant closed allows 1200 - 400 - 64 - 0 - 10 = 726; at 650
    // the result is 176, so the minimum of 200 wins.
    const double limit =
        *_windowWidth - kNotesAreaMin - kRailWidth - _widths.assistantPanelWidth.value() - kMargin;
    return std::max(kMinWidth, limit);
}

void LeftPanelState::setWindowWidth(double width) {
    _windowWidth = width;
}

bool LeftPanelState::dragUpdate(double dx) {
    _widths.isLeftPanelDragging.setValue(true);
    const double topBar = _widths.contentRightTopWidth.value();
    if (dx >= 0 && topBar <= kWidenRefusedAt) {
        LogUtils::e(QStringLiteral("无法拖动变大，ContentRightTopWidth: ") + QString::number(topBar));
        return false;
    }
    setWidth(std::clamp(_width + dx, kMinWidth, maxWidth()));
    return true;
}

void LeftPanelState::dragEnd() {
    _widths.isLeftPanelDragging.setValue(false);
    // Drag steps change only memory and the shared width; the store is written once, here.
    _store.put(kWidthKey, _width);
}

void LeftPanelState::expandListener(bool value) {
    if (_widths.isLeftPanelDragging.value()) {
        return;
    }
    _store.put(kExpandKey, value);
    if (value != _expanded && isMounted()) {
        _expanded = value;
        publish();
        Q_EMIT expandedChanged();
    }
}

void LeftPanelState::dragViewSizeListener() {
    shrinkOrCollapse(_windowWidth.value_or(0.0));
}

void LeftPanelState::dragWindowSizeListener(double windowWidth) {
    // The event may come before the view has told the window's new width: the limit follows it.
    if (isMounted()) {
        _windowWidth = windowWidth;
    }
    shrinkOrCollapse(windowWidth);
}

void LeftPanelState::shrinkOrCollapse(double windowWidth) {
    // Shrinking comes first: a 700 wide window with no assistant gives 226. A panel already at its
    // minimum has nothing left to give and goes on to the collapse request.
    if (_width > kMinWidth && _expanded && _widths.contentRightTopWidth.value() <= kNotesAreaMin) {
        const double fit =
            windowWidth - kNotesAreaMin - kRailWidth - _widths.assistantPanelWidth.value() - kMargin;
        setWidth(std::clamp(fit, kMinWidth, maxWidth()));
        _store.put(kWidthKey, _width);
        return;
    }
    // A collapse goes over the bus and returns through `expandListener()`, which also stores it.
    if (!_widths.isLeftPanelDragging.value()) {
        emitEvent(bus::appLeftMenuExpand, false, _bus);
    }
}

void LeftPanelState::setWidth(double width) {
    if (width == _width) {
        return;
    }
    _width = width;
    publish();
    Q_EMIT widthChanged();
}

void LeftPanelState::publish() {
    _widths.leftPanelWidth.setValue(_expanded ? _width : 0.0);
}

}  // namespace vorlen::left_panel
