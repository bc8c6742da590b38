#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace vorlen::voice::ui {

/// The recording's level meter: a row of thin bars that swing with the level while active.
class RecordingWaveBars final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCycleMs = 900;
    static inline const QColor kRed{0xEF, 0x79, 0x79};

    explicit RecordingWaveBars(QWidget* parent = nullptr, int barCount = 7, QSizeF size = {28, 16});

    void setActive(bool active);
    void setLevel(double level);
    void setColors(QColor active, std::optional<QColor> inactive = std::nullopt);
    [[nodiscard]] int barCount() const { return _count; }
    [[nodiscard]] bool active() const { return _active; }

    /// Bar heights at animation value `t` (0..1) for `n` bars (3..12) in a box `h` high.
    [[nodiscard]] static QList<double> barHeights(double t, double level, int n, double h, bool active);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _count;
    QSizeF _size;
    bool _active = false;
    double _level = 0.0;
    QColor _activeColor = kRed;
    std::optional<QColor> _inactiveColor;
    QElapsedTimer _since;
    QTimer _frames;
};

}  // namespace vorlen::voice::ui
