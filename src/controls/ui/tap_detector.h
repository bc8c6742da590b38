#pragma once

#include <QObject>

#include <functional>

#include "controls/double_tap_recognizer.h"
#include "foundation/clock.h"

class QWidget;

namespace vorlen::controls {

/// Puts single and double taps on a control (the note card's body): a double tap within 150 ms
/// reports `onDoubleTap` and no single tap; a single tap is reported 150 ms after its release.
/// Time comes from the process clock.
class CustomGestureDetector final : public QObject {
    Q_OBJECT
public:
    CustomGestureDetector(QWidget* child, std::function<void()> onTap, std::function<void()> onDoubleTap);

    /// A tap is held, waiting out the double-tap window.
    [[nodiscard]] bool isWaiting() const { return _timerClock != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule();
    void cancelTimer();

    DoubleTapRecognizer _recognizer{150};
    // The clock the pending wake-up was scheduled on: the one that cancels it.
    Clock* _timerClock = nullptr;
    Clock::TimerId _timer = 0;
    quint64 _ticket = 0;  // a wake-up replaced or cancelled does nothing
};

}  // namespace vorlen::controls
