#pragma once

#include <QAbstractButton>
#include <QPointer>

namespace vorlen::notes {

/// "日历视图": the toggle of the note heatmap. It shows its label only while the window is wider
/// than 600 px, checked after the next frame following each resize. Its look follows its own
/// flag until the host passes a value again.
class HeatmapSwitchButton final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kWideAbove = 600;

    explicit HeatmapSwitchButton(bool value, QWidget* parent = nullptr);
    ~HeatmapSwitchButton() override;

    /// The host's value (the page's heat-map flag).
    void setValue(bool on);
    [[nodiscard]] bool isOn() const { return _on; }
    [[nodiscard]] bool isWide() const { return _wide; }
    [[nodiscard]] QSize sizeHint() const override;

Q_SIGNALS:
    void changed(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void checkWidthLater();

    bool _on = false;
    bool _hovered = false;
    bool _wide = false;
    QPointer<QWidget> _window;
};

}  // namespace vorlen::notes
