#pragma once

#include <QFont>
#include <QVariantAnimation>
#include <QWidget>

namespace vorlen::notes {

/// A whole number that counts from the number shown to a new value over 350 ms (ease-out
/// cubic); the first value shows at once, an equal value changes nothing. Digits only, no
/// grouping separators.
class NumberRollText final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDurationMs = 350;

    explicit NumberRollText(int value, QWidget* parent = nullptr);

    void setValue(int value);
    [[nodiscard]] int value() const { return _current; }
    /// The number on screen now.
    [[nodiscard]] int shown() const { return _shown; }
    [[nodiscard]] QString text() const { return QString::number(_shown); }
    [[nodiscard]] QVariantAnimation& animation() { return _animation; }
    void setTextColor(const QColor& color);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _previous = 0;
    int _current = 0;
    int _shown = 0;
    QColor _color;
    QVariantAnimation _animation;
};

}  // namespace vorlen::notes
