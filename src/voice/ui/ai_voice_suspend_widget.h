#pragma once

#include <QGraphicsEffect>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace vorlen {
class KeyValueStore;
class SoundRecordController;
}  // namespace vorlen

namespace vorlen::voice::ui {

class RecordingWaveBars;
class PillLookEffect;

/// The floating recording pill over the main window's content: level bars, the elapsed time
/// and pause/resume. It can be dragged (past 10 px), docks to the nearer side and remembers
/// where it rests; a tap brings the recording page back.
class AiVoiceSuspendWidget final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 47;
    static constexpr int kWidth = 132;
    static constexpr int kLongWidth = 152;
    static constexpr int kEdge = 10;
    static constexpr int kDock = 16;
    static constexpr int kDragThreshold = 10;

    AiVoiceSuspendWidget(SoundRecordController& controller, KeyValueStore* store, std::function<void()> onTap,
                         QWidget* content);

    [[nodiscard]] double storedTop() const { return _top; }
    [[nodiscard]] int widgetWidth() const { return _widgetWidth; }
    /// Draws the pill at its position, clamped into the content.
    void place();
    /// Drawn in its dragging look: scaled by `kDragScale` with a deeper shadow.
    [[nodiscard]] bool liftedLook() const { return _dragging; }
    static constexpr qreal kDragScale = 1.05;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void onSegmentDuration();
    void dock();

    QPointer<SoundRecordController> _controller;
    KeyValueStore* _store;
    std::function<void()> _onTap;
    RecordingWaveBars* _bars = nullptr;
    QLabel* _time = nullptr;
    QToolButton* _pause = nullptr;
    QMetaObject::Connection _duration;
    double _top = 100;
    double _left = 0;
    int _widgetWidth = kWidth;
    bool _dragging = false;
    bool _moved = false;
    std::optional<QPointF> _dragStart;
    QPointF _last;
    PillLookEffect* _look = nullptr;
};

/// The pill's shadow and its scale: a soft shadow at rest, a deeper one with the pill (its
/// content too) drawn 5 % larger about its centre while it is dragged.
class PillLookEffect final : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit PillLookEffect(QObject* parent = nullptr) : QGraphicsEffect(parent) {}
    void setLifted(bool lifted);
    [[nodiscard]] QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    bool _lifted = false;
};

}  // namespace vorlen::voice::ui
