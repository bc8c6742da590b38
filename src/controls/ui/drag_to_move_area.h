#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>

class QWindow;

namespace vorlen::controls {

/// Moves the title-bar-less window when a drag starts anywhere on the child, even on a control
/// that takes taps (the tap is then not delivered). A double click does nothing: no maximise.
/// Where the window manager cannot move the window (none running, offscreen), the window follows
/// the pointer's travel until the button is released.
class DragToMoveArea final : public QWidget {
    Q_OBJECT
public:
    /// How a drag starts moving the window; the window manager's system move by default. False
    /// when it could not start one.
    using MoveStarter = std::function<bool(QWindow*)>;

    explicit DragToMoveArea(QWidget* child, QWidget* parent = nullptr);
    void setMoveStarter(MoveStarter starter) { _start = std::move(starter); }
    [[nodiscard]] int movesStarted() const { return _moves; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QObject* object);

    MoveStarter _start;
    QPoint _pressAt;
    QPoint _windowAt;
    QPointer<QObject> _pressed;
    bool _dragging = false;
    /// The system move did not start: this area moves the window itself.
    bool _following = false;
    int _moves = 0;
};

}  // namespace vorlen::controls
