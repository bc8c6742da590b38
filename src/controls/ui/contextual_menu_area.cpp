/*
 * Wraps one child widget and opens a popup menu when a right mouse button press is followed by a
 * release. Events come either through the filter on the child or directly to the area, and both
 * ways end in the same press and release steps. The press only sets a flag; the release decides,
 * asks the callbacks for the current items and copy type, and builds a fresh menu from them.
 */
#include "controls/ui/contextual_menu_area.h"

#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace vorlen::controls {

ContextualMenuArea::ContextualMenuArea(QWidget* child, Options options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    if (child) {
        child->setParent(this);
        box->addWidget(child);
        // Presses on the child reach the area as well (a listener, not a consumer).
        child->installEventFilter(this);
    }
}

bool ContextualMenuArea::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        press(*static_cast<QMouseEvent*>(event));
    } else if (event->type() == QEvent::MouseButtonRelease) {
        release(*static_cast<QMouseEvent*>(event));
    }
    return QWidget::eventFilter(watched, event);
}

void ContextualMenuArea::mousePressEvent(QMouseEvent* event) {
    press(*event);
}

void ContextualMenuArea::mouseReleaseEvent(QMouseEvent* event) {
    release(*event);
}

// The flag needs a real mouse and the right button alone: a right press while the left is held
// leaves it false.
void ContextualMenuArea::press(const QMouseEvent& event) {
    _rightButton = event.pointingDevice() &&
                   event.pointingDevice()->type() == QInputDevice::DeviceType::Mouse &&
                   event.buttons() == Qt::RightButton;
}

// The consumer is asked before the other checks, so it also hears left-button releases and
// releases while disabled.
void ContextualMenuArea::release(const QMouseEvent& event) {
    if (_options.secondaryClickConsumer && _options.secondaryClickConsumer()) {
        _rightButton = false;
        return;
    }
    if (_disabled || !_rightButton) {
        return;
    }
    // Cleared before the menu is built: a release the child ignores reaches the area a second time
    // and must not open a second menu.
    _rightButton = false;
    const QPoint at = event.globalPosition().toPoint();
    const QList<OperateItem> items = _options.items ? _options.items() : QList<OperateItem>();
    const std::optional<CopyType> copyType = _options.copyType ? _options.copyType() : std::nullopt;
    const auto operations = menu_entries::contextOperations(items, copyType, _options.insideNoteDetail);
    if (!operations) {
        return;
    }
    // Closing a visible older menu fires its aboutToHide, so onClosed runs for it before the new
    // one opens.
    if (_menu) {
        _menu->close();
    }
    _menu = new QMenu(this);
    _menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const NativeMenuItem& item : menu_entries::nativeItems(*operations)) {
        if (item.kind == NativeMenuItem::Kind::separator) {
            _menu->addSeparator();
            continue;
        }
        QAction* action = _menu->addAction(item.label);
        const QString value = item.value;
        // Value and copy type are captured by copy, since the loop item is gone when the user
        // chooses.
        connect(action, &QAction::triggered, this, [this, value, copyType] {
            if (_options.onSelect) {
                _options.onSelect(value, copyType);
            }
        });
    }
    connect(_menu, &QMenu::aboutToHide, this, [this] {
        if (_options.onClosed) {
            _options.onClosed();
        }
    });
    // popup() returns at once; the choice and the closing arrive later through the connections
    // above.
    _menu->popup(at);
}

}  // namespace vorlen::controls
