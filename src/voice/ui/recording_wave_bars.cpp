/*
 * Paints a row of thin rounded bars that rise and fall with a sound level. setActive() restarts
 * the clock and the frame timer; each frame asks for a repaint, and paintEvent() turns the elapsed
 * time into a phase, gets the heights from barHeights() and draws the bars up from the bottom.
 * setLevel() only stores the level, as the next frame picks it up.
 */
#include "voice/ui/recording_wave_bars.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vorlen::voice::ui {

RecordingWaveBars::RecordingWaveBars(QWidget* parent, int barCount, QSizeF size)
    : QWidget(parent), _count(std::clamp(barCount, 3, 12)), _size(size) {
    setFixedSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
    _since.start();
    _frames.setInterval(33);
    connect(&_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void RecordingWaveBars::setActive(bool active) {
    if (active == _active) {
        return;
    }
    _active = active;
    if (active) {
        // Going active starts the wave over.
        _since.restart();
        _frames.start();
    } else {
        _frames.stop();
    }
    update();
}

void RecordingWaveBars::setLevel(double level) {
    _level = std::clamp(level, 0.0, 1.0);
}

void RecordingWaveBars::setColors(QColor active, std::optional<QColor> inactive) {
    _activeColor = active;
    _inactiveColor = inactive;
    update();
}

QList<double> RecordingWaveBars::barHeights(double t, double level, int n, double h, bool active) {
    n = std::clamp(n, 3, 12);
    const double L = std::clamp(level, 0.0, 1.0);
    // The crest starts one slot before the first bar and ends past the last: for 7 bars it runs
    // from -1 towards 8.
    const double p = t * (n + 2) - 1;
    const double c = (n - 1) / 2.0;
    QList<double> out;
    for (int i = 0; i < n; ++i) {
        if (!active) {
            out.append(0.12 * h);
            continue;
        }
        const double wave = std::exp(-1.25 * std::abs(i - p));
        const double swing = std::sin(2.4 * M_PI * t - 0.95 * i);
        const double edge = std::clamp(1 - 0.28 * std::abs(i - c) / (c + 0.001), 0.72, 1.0);
        // Level 0 still leaves 0.12, so the middle bar of a box 16 high is 0.18h + 0.82h * 0.12,
        // about 4.5. At level 1 the sum can reach 1.34 and is clamped to keep the bar inside the
        // box.
        const double f =
            std::clamp((0.55 * L + 0.12 + 0.42 * L * wave + 0.25 * L * (swing + 1) / 2) * edge, 0.0, 1.0);
        out.append(0.18 * h + (h - 0.18 * h) * f);
    }
    return out;
}

void RecordingWaveBars::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = double(_since.elapsed() % kCycleMs) / kCycleMs;
    const double h = _size.height();
    const QList<double> heights = barHeights(t, _level, _count, h, _active);
    constexpr double kBar = 2.2;
    constexpr double kGap = 1.6;
    // Seven bars take 7 * 2.2 + 6 * 1.6 = 25, so in a width of 28 the row starts at 1.5.
    const double row = _count * kBar + (_count - 1) * kGap;
    double x = (_size.width() - row) / 2;
    QColor inactive = _inactiveColor.value_or(_activeColor);
    if (!_inactiveColor) {
        inactive.setAlphaF(0.45);
    }
    for (double bar : heights) {
        QPainterPath path;
        path.addRoundedRect(QRectF(x, h - bar, kBar, bar), 2, 2);
        painter.fillPath(path, _active ? _activeColor : inactive);
        x += kBar + kGap;
    }
}

}  // namespace vorlen::voice::ui
