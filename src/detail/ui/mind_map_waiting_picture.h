#pragma once

#include <QBasicTimer>
#include <QWidget>

namespace vorlen::detail::ui {

/// The waiting view's picture of a small mind map: a root block joined by bracket lines to two
/// child blocks, each block holding two grey bars, under a shimmer that sweeps from left to
/// right every 1500 ms. Its timer runs only while it is shown.
class MindMapWaitingPicture final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 240;
    static constexpr int kHeight = 120;
    static constexpr int kSweepMs = 1500;

    explicit MindMapWaitingPicture(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {kWidth, kHeight}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
    [[nodiscard]] bool animating() const { return _timer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QBasicTimer _timer;
    qint64 _started = 0;
};

}  // namespace vorlen::detail::ui
