#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>

class QWindow;

namespace vorlen {

/// Moves the title-bar-less window when a drag starts anywhere on the child, even on a control
/// that takes taps (the tap is then not delivered). A double click does nothing: no maximise.
class DragToMoveArea final : public QWidget {
    Q_OBJECT
public:
    /// How a drag starts moving the window; the window manager's system move by default.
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
    QPointer<QObject> _pressed;
    bool _dragging = false;
    int _moves = 0;
};

}  // namespace vorlen
