#pragma once

#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace vorlen::controls {

/// The round batch-selection check box: a 30 x 30 area with a 20 x 20 box in its centre; only a
/// tap on the box reports (the caller toggles its own value).
class CustomCheckbox final : public QWidget {
    Q_OBJECT
public:
    explicit CustomCheckbox(std::function<void()> onTap, QWidget* parent = nullptr);
    void setChecked(bool checked);
    [[nodiscard]] bool isChecked() const { return _checked; }
    [[nodiscard]] static QRect boxRect() { return {5, 5, 20, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::function<void()> _onTap;
    bool _checked = false;
};

/// Sizes of the switch: track, thumb and the margin around the thumb.
struct SliderSwitchMetrics {
    QSizeF track{44, 25};
    QSizeF thumb{20, 20};
    double margin = 3;
};

/// The sliding on/off switch: shows the value its parent gives and only asks for the other one
/// on a tap; the thumb slides over 200 ms (ease-out) when the parent passes a new value.
class InternalSliderSwitch final : public QWidget {
    Q_OBJECT
public:
    using Metrics = SliderSwitchMetrics;
    InternalSliderSwitch(bool value, std::function<void(bool)> onChanged, Metrics metrics = Metrics(),
                         QWidget* parent = nullptr);

    void setValue(bool value);
    [[nodiscard]] bool isSwitched() const { return _isSwitched; }
    /// 0 at the left end, 1 at the right end.
    [[nodiscard]] double thumbProgress() const { return _progress; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void(bool)> _onChanged;
    Metrics _metrics;
    bool _isSwitched;
    double _progress;
    QVariantAnimation _slide;
};

}  // namespace vorlen::controls
