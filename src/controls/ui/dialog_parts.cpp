/*
 * Makes the labels, icons and buttons that dialog cards are built from, and paints a card's
 * rounded face. The makers return widgets owned by the parent they are given. The face is drawn by
 * an event filter, so a plain QWidget can serve as a card without a subclass of its own.
 */
#include "controls/ui/dialog_parts.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::controls::dialog_parts {
namespace {

/// Paints a white rounded face under the card's children.
class CardFace final : public QObject {
public:
    // The card is the filter's parent, so the filter lives exactly as long as the card needs it.
    CardFace(QWidget* card, int radius) : QObject(card), _radius(radius) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* w = static_cast<QWidget*>(watched);
            QPainter p(w);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::current().colors.surface);
            p.drawRoundedRect(QRectF(w->rect()), _radius, _radius);
        }
        // Returning false lets the card's own paint event run as well; its children are painted
        // later, on top of the face.
        return false;
    }

private:
    int _radius;
};

}  // namespace

QLabel* text(const QString& text, int px, QFont::Weight weight, const QColor& color, QWidget* parent) {
    auto* l = plainLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(weight);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    l->setWordWrap(true);
    return l;
}

QLabel* icon(const QString& asset, int width, QWidget* parent) {
    auto* l = plainLabel(parent);
    l->setFixedSize(width, width);
    // Rendered for the parent's pixel ratio at this moment, or 1.0 without a parent.
    l->setPixmap(SvgAssets::pixmap(asset, QSize(width, width), parent ? parent->devicePixelRatioF() : 1.0));
    return l;
}

QPushButton* iconButton(const QString& asset, int width, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    // Leaves 2 pixels around the icon on each side: an 18 icon gives a 22 x 22 button.
    b->setFixedSize(width + 4, width + 4);
    b->setIcon(QIcon(SvgAssets::pixmap(asset, QSize(width, width), 2.0)));
    b->setIconSize(QSize(width, width));
    return b;
}

void paintWhiteCard(QWidget* card, int radius) {
    // Turns off the styled background that CountedDialog sets on its card, leaving the background
    // to the filter.
    card->setAttribute(Qt::WA_StyledBackground, false);
    card->installEventFilter(new CardFace(card, radius));
}

}  // namespace vorlen::controls::dialog_parts
