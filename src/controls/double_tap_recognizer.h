#pragma once

#include <QPointF>

#include <functional>
#include <optional>

namespace vorlen::controls {

/// Tells single taps from double taps on one control, fed with pointer events and their times
/// in milliseconds. A first tap is held for the window: a second press within it (at least
/// 40 ms after the first press, within 100 px of it, same button) makes a double tap and no
/// single tap; otherwise the single tap is reported when the window ends (`advance`).
class DoubleTapRecognizer final {
public:
    static constexpr qint64 kMinSecondPressMs = 40;
    static constexpr double kMaxSecondPressDistance = 100;
    static constexpr double kMaxTapSlop = 18;

    explicit DoubleTapRecognizer(qint64 windowMs = 150) : _windowMs(windowMs) {}

    std::function<void()> onTap;
    std::function<void()> onDoubleTap;

    void press(QPointF globalPos, Qt::MouseButtons buttons, qint64 nowMs);
    void move(QPointF globalPos, qint64 nowMs);
    void release(QPointF globalPos, qint64 nowMs);
    void cancel();
    /// Lets time pass: reports a held first tap whose window has ended.
    void advance(qint64 nowMs);
    /// When `advance` must next be called; none while nothing waits.
    [[nodiscard]] std::optional<qint64> deadline() const;

private:
    struct Tracker {
        QPointF downPos;
        Qt::MouseButtons buttons;
        qint64 downMs = 0;
        bool slopExceeded = false;
    };
    struct FirstTap {
        QPointF downPos;
        Qt::MouseButtons buttons;
        qint64 downMs = 0;
        qint64 upMs = 0;
    };

    qint64 _windowMs;
    std::optional<Tracker> _tracker;
    std::optional<FirstTap> _first;
};

}  // namespace vorlen::controls
