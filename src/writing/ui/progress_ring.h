#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QWidget>

namespace vorlen::writing::ui {

/// A turning ring of the accent green (or the given colour): the writing page's waits and the
/// regeneration dialog's submit. It turns only while shown.
class ProgressRing final : public QWidget {
public:
    ProgressRing(int diameter, int stroke, QWidget* parent = nullptr, QColor colour = {});
    [[nodiscard]] bool isTurning() const { return _timer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int _stroke;
    QColor _colour;
    int _angle = 0;
    QBasicTimer _timer;
};

}  // namespace vorlen::writing::ui
