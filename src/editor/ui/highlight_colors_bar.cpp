/*
 * Shows a popup row of nine round swatches and hands the picked colour, or no value for the first
 * swatch, to a callback. show() closes the bar that is open, places a new one beside the anchor
 * and remembers it for hideOverlay() and current(). Painting and hit testing share swatchRect(),
 * which keeps the drawn circles and the areas that react to a press aligned.
 */
#include "editor/ui/highlight_colors_bar.h"

#include "editor/toolbar_actions.h"
#include "foundation/theme.h"

#include <QMouseEvent>
#include <QPainter>

namespace vorlen::editor {

namespace {
constexpr int kSwatch = 20;
constexpr int kGap = 8;
constexpr int kPad = 8;
// Becomes null by itself when the bar is destroyed, since the bar deletes itself on close and
// nobody else owns the pointer's target here.
QPointer<HighLightColorsBar> g_bar;
}  // namespace

HighLightColorsBar::HighLightColorsBar(QWidget* parent, std::optional<quint32> current, Choice onChosen)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      _current(current),
      _onChosen(std::move(onChosen)) {
    setAttribute(Qt::WA_DeleteOnClose);
    // Nine swatches with eight gaps between them: 16 + 180 + 64 = 260 wide, and 16 + 20 = 36 high.
    setFixedSize(2 * kPad + 9 * kSwatch + 8 * kGap, 2 * kPad + kSwatch);
    setMouseTracking(true);
}

HighLightColorsBar* HighLightColorsBar::show(QWidget* context, std::optional<quint32> current,
                                             const QRect& anchor, Choice onChosen, bool above) {
    hideOverlay();
    auto* bar = new HighLightColorsBar(context, current, std::move(onChosen));
    const int x = anchor.center().x() - bar->width() / 2;
    const int y = above ? anchor.top() - 4 - bar->height() : anchor.bottom() + 4;
    bar->move(x, y);
    // The qualified call is needed because the static show() hides the one of QWidget.
    bar->QWidget::show();
    g_bar = bar;
    return bar;
}

void HighLightColorsBar::hideOverlay() {
    if (g_bar) {
        g_bar->close();
    }
    g_bar = nullptr;
}

HighLightColorsBar* HighLightColorsBar::current() {
    return g_bar;
}

QRect HighLightColorsBar::swatchRect(int index) {
    return {kPad + index * (kSwatch + kGap), kPad, kSwatch, kSwatch};
}

void HighLightColorsBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Theme::current().colors.surface);
    const auto& palette = HighlightColors::palette();
    for (int i = 0; i < 9; ++i) {
        // The inset leaves a circle of 16, so even the 2.5 wide ring of the marked swatch stays
        // inside its 20 px square.
        const QRectF r = QRectF(swatchRect(i)).adjusted(2, 2, -2, -2);
        // Swatch i shows palette entry i - 1; testing i > 0 first keeps the index from going below
        // zero.
        const bool marked = i > 0 && _current && *_current == palette[i - 1];
        p.setPen(marked ? QPen(Theme::current().colors.editorGreen, 2.5)
                        : QPen(Theme::current().colors.editorLightLine, 1));
        if (i == 0) {
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(r);
            p.setPen(QPen(Theme::current().colors.editorSwatchRing, 1.2));
            p.drawLine(r.bottomLeft() + QPointF(3, -3), r.topRight() + QPointF(-3, 3));
            continue;
        }
        p.setBrush(QColor::fromRgba(palette[i - 1]));
        p.drawEllipse(r);
    }
}

void HighLightColorsBar::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (!rect().contains(pos)) {
        close();  // a press outside the bar
        return;
    }
    for (int i = 0; i < 9; ++i) {
        if (swatchRect(i).contains(pos)) {
            // The callback and the colour are copied to locals before close(), so the call
            // afterwards does not depend on the closed bar's members.
            const Choice choice = _onChosen;
            const std::optional<quint32> color =
                i == 0 ? std::nullopt : std::optional<quint32>(HighlightColors::palette()[i - 1]);
            close();
            if (choice) {
                choice(color);
            }
            return;
        }
    }
    close();  // the bar's own background closes it without a change
}

}  // namespace vorlen::editor
