#pragma once

#include <QAbstractButton>
#include <QColor>

#include "foundation/theme.h"

namespace vorlen::controls {

/// A text button painted on a rounded fill, with the hand cursor.
class PaintedButton final : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QColor text;
        QColor fill = Theme::current().colors.clear;
        int fontPx = 14;
        int radius = 4;
        int padX = 16;
        int padY = 6;
        bool bold = false;
    };

    PaintedButton(const QString& text, Look look, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look _look;
};

}  // namespace vorlen::controls
