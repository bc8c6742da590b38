#include "controls/ui/tap_detector.h"

#include <QMouseEvent>
#include <QWidget>

namespace vorlen::controls {

CustomGestureDetector::CustomGestureDetector(QWidget* child, std::function<void()> onTap,
                                             std::function<void()> onDoubleTap)
    : QObject(child) {
    _recognizer.onTap = std::move(onTap);
    _recognizer.onDoubleTap = std::move(onDoubleTap);
    _clock.start();
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, [this] {
        _recognizer.advance(_clock.elapsed());
        schedule();
    });
    child->installEventFilter(this);
}

void CustomGestureDetector::schedule() {
    if (const auto at = _recognizer.deadline()) {
        _timer.start(int(std::max<qint64>(0, *at - _clock.elapsed())));
    }
}

bool CustomGestureDetector::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(event);
            _recognizer.press(m->globalPosition(), m->buttons(), _clock.elapsed());
            break;
        }
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(event);
            _recognizer.move(m->globalPosition(), _clock.elapsed());
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(event);
            _recognizer.release(m->globalPosition(), _clock.elapsed());
            schedule();
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vorlen::controls
