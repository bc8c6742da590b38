/*
 * Draws a short list of text lines and reports two things to its owner through callbacks: whether
 * the pointer is inside, and the operation of a pressed line. `lineRect()` serves painting, hover
 * and press alike, so the three cannot disagree about where a line is. The popup does not show,
 * hide or close itself.
 */
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <QMouseEvent>
#include <QPainter>

#include <functional>

#include "foundation/theme.h"

namespace vorlen::notes::ui {

inline constexpr int kHoverMenuWidth = 150;
inline constexpr int kHoverMenuLine = 32;

/// The small menu under the "追记" and "复制" buttons: a strip of 4 over the button's lower edge,
/// then the lines; one pointer region for both.
class HoverMenuPopup final : public QWidget {
public:
    struct Line {
        QString label;
        QString operation;
    };
    // Both callbacks are called without a check, so neither may be empty.
    HoverMenuPopup(QList<Line> lines, std::function<void(bool)> hovered,
                   std::function<void(const QString&)> tapped, QWidget* parent)
        : QWidget(parent),
          _lines(std::move(lines)),
          _hovered(std::move(hovered)),
          _tapped(std::move(tapped)) {
        setObjectName(QStringLiteral("hoverMenu"));
        // Without tracking, moves would arrive only while a button is held, and no line would
        // light up.
        setMouseTracking(true);
        // The 8 is split into 4 above and 4 below the lines, so three lines give 4 + 96 + 8 = 108.
        setFixedSize(kHoverMenuWidth, 4 + int(_lines.size()) * kHoverMenuLine + 8);
    }
    [[nodiscard]] const QList<Line>& lines() const { return _lines; }
    [[nodiscard]] QRect lineRect(int i) const {
        return QRect(0, 4 + 4 + i * kHoverMenuLine, width(), kHoverMenuLine);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeColors& c = Theme::current().colors;
        // The half pixels put the 1 wide border on whole pixels. The top 4 stay unpainted but
        // still belong to the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 4.5, -0.5, -0.5);
        p.setPen(QPen(c.popupBorder, 1));
        p.setBrush(c.surface);
        p.drawRoundedRect(box, 8, 8);
        p.setFont(Theme::current().font(Theme::current().fonts.caption));
        for (int i = 0; i < _lines.size(); ++i) {
            const QRect r = lineRect(i);
            if (i == _hover) {
                // One pixel narrower on both sides, to keep the border visible.
                p.fillRect(r.adjusted(1, 0, -1, 0), c.controlHover);
            }
            p.setPen(c.toastText);
            p.drawText(r.adjusted(12 + 16 + 8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, _lines[i].label);
        }
    }
    void enterEvent(QEnterEvent*) override { _hovered(true); }
    void leaveEvent(QEvent*) override {
        _hover = -1;
        update();
        _hovered(false);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // -1 stands for the strip and the padding, where no line is lit.
        int h = -1;
        for (int i = 0; i < _lines.size(); ++i) {
            if (lineRect(i).contains(e->position().toPoint())) {
                h = i;
            }
        }
        if (h != _hover) {
            _hover = h;
            update();
        }
    }
    // Acts on the press, not the release, and with any mouse button. A press between the border
    // and the lines is ignored.
    void mousePressEvent(QMouseEvent* e) override {
        for (int i = 0; i < _lines.size(); ++i) {
            if (lineRect(i).contains(e->position().toPoint())) {
                _tapped(_lines[i].operation);
                return;
            }
        }
    }

private:
    QList<Line> _lines;
    std::function<void(bool)> _hovered;
    std::function<void(const QString&)> _tapped;
    int _hover = -1;
};

}  // namespace vorlen::notes::ui
