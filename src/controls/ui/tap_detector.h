#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

#include "controls/double_tap_recognizer.h"

class QWidget;

namespace vorlen::controls {

/// Puts single and double taps on a control (the note card's body): a double tap within 150 ms
/// reports `onDoubleTap` and no single tap; a single tap is reported 150 ms after its release.
class CustomGestureDetector final : public QObject {
    Q_OBJECT
public:
    CustomGestureDetector(QWidget* child, std::function<void()> onTap, std::function<void()> onDoubleTap);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule();

    DoubleTapRecognizer _recognizer{150};
    QElapsedTimer _clock;
    QTimer _timer;
};

}  // namespace vorlen::controls
