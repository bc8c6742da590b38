// The floor of the start-up benchmark: an empty Qt window, reporting its first paint on stderr
// in the program's own format.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class FirstPaint final : public QObject {
public:
    explicit FirstPaint(const QElapsedTimer& clock) : _clock(clock) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !_seen) {
            _seen = true;
            QTimer::singleShot(0, this, [this] {
                std::fprintf(stderr, "vorlen-startup %.3f first paint\n",
                             double(_clock.nsecsElapsed()) / 1e6);
                std::fflush(stderr);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer& _clock;
    bool _seen = false;
};

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1200, 800);
    FirstPaint watch(clock);
    window.installEventFilter(&watch);
    window.show();
    return QApplication::exec();
}
