#pragma once

#include <QList>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace vorlen::settings::ui {

/// A horizontal slider over a few fixed steps: a click on a step's point chooses it; each point
/// shows its label as a tool tip above it. There is no dragging and no value between steps.
class CustomSlider final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCell = 20;
    static constexpr int kActivePoint = 14;
    static constexpr int kStepPoint = 8;
    static constexpr int kTrack = 4;

    CustomSlider(double value, QList<double> steps, std::function<QString(double)> label,
                 std::function<void(double)> onChanged, QWidget* parent = nullptr);

    [[nodiscard]] double currentValue() const { return _current; }
    /// Index of the first step equal to the current value; -1 when none is.
    [[nodiscard]] int currentIndex() const;
    /// Left edge of step `index`'s cell: index × (width − 20) / (n − 1).
    [[nodiscard]] double position(int index) const;
    /// The cell of step `index` (20 × 20).
    [[nodiscard]] QRect cellRect(int index) const;
    /// Whether the point of step `index` is drawn in the active colour (below the current step).
    [[nodiscard]] bool isActiveStep(int index) const;
    /// The active track's drawn length (animating towards `position(currentIndex())`).
    [[nodiscard]] double activeTrackLength() const { return _trackLength; }
    /// Chooses step `value`; the current one changes nothing.
    void onPointTap(double value);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] int stepAt(QPoint pos) const;

    QList<double> _steps;
    std::function<QString(double)> _label;
    std::function<void(double)> _onChanged;
    double _current;
    double _trackLength = 0;
    double _pointLeft = 0;
    QVariantAnimation _move;
};

}  // namespace vorlen::settings::ui
