/*
 * Builds and paints the cards and rows that the settings pages are put together from. InfoContain
 * and SettingSection paint a rounded surface behind themselves and leave an inner layout to be
 * filled. SettingRow paints its own glow and dot, and turns a left release inside it into a call
 * of its action. Colours used in the paint code are looked up at each repaint, while those in
 * style sheets are fixed when the widget is built.
 */
#include "settings/ui/setting_cards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::settings::ui {

namespace {

QLabel* iconLabel(const QString& path, int size, QWidget* parent) {
    QLabel* label = plainLabel(parent);
    label->setFixedSize(size, size);
    label->setPixmap(SvgAssets::pixmap(path, QSize(size, size), parent->devicePixelRatioF()));
    return label;
}

// Opens a painter on the widget, so it has to be called from that widget's paintEvent.
void paintCard(QWidget* w, const QRect& r) {
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::current().colors.surface);
    p.drawRoundedRect(r, 8, 8);
}

}  // namespace

InfoContain::InfoContain(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    auto* heading = new QHBoxLayout();
    auto* dot = new QWidget(this);
    dot->setFixedSize(6, 6);
    dot->setStyleSheet(QStringLiteral("background:%1; border-radius:3px;")
                           .arg(Theme::css(Theme::current().colors.brandGreen)));
    heading->addWidget(dot);
    QLabel* name = plainLabel(title, this);
    QFont f = name->font();
    f.setBold(true);
    name->setFont(f);
    heading->addWidget(name);
    heading->addStretch(1);
    column->addLayout(heading);
    _body = new QVBoxLayout();
    column->addLayout(_body);
}

void InfoContain::paintEvent(QPaintEvent*) {
    paintCard(this, rect());
}

SettingRow::SettingRow(const QString& icon, const QString& label, std::function<void()> action,
                       QWidget* parent)
    : QWidget(parent), _action(std::move(action)) {
    setMinimumHeight(44);
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(12, 6, 12, 6);
    _row->addWidget(iconLabel(icon, 20, this));
    _label = plainLabel(label, this);
    _row->addWidget(_label);
    _row->addStretch(1);
    _arrow = iconLabel(QStringLiteral("assets/ic_arrow_forward.svg"), 16, this);
    _row->addWidget(_arrow);
}

// Calls add up: the arrow is hidden, and a second trailing widget lands to the right of the first,
// which stays. The row becomes the parent, so callers may pass a widget made without one.
void SettingRow::setTrailing(QWidget* trailing) {
    if (_arrow) {
        _arrow->hide();
    }
    trailing->setParent(this);
    _row->addWidget(trailing);
}

void SettingRow::setDot(bool on) {
    if (_dot != on) {
        _dot = on;
        update();
    }
}

void SettingRow::setGlow(double strength) {
    _glow = strength;
    update();
}

void SettingRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_glow > 0) {
        QColor fill = Theme::current().colors.appColorAlpha10;
        // Scales the theme colour's own alpha: at strength 0.5 the fill has half its usual alpha,
        // while the border's alpha becomes 0.5 itself.
        fill.setAlphaF(fill.alphaF() * _glow);
        QColor border = Theme::current().colors.brandGreen;
        border.setAlphaF(_glow);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        // The half-pixel inset centres the 1-pixel pen on whole pixels and keeps the border inside
        // the row.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    if (_dot) {
        const QRect l = _label->geometry();
        const QFontMetrics fm(_label->font());
        // Measured from the text, since the label may be wider than its words. With the label at x
        // = 40 and a text 56 wide, the dot runs from 98 to 104.
        const int x = l.left() + fm.horizontalAdvance(_label->text()) + 2;
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::current().colors.dangerRed);
        p.drawEllipse(QRectF(x, l.top(), 6, 6));
    }
}

void SettingRow::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the row cancels the press. Without an action the event goes to the base
    // class, which passes it on to the parent.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _action) {
        // Runs a copy, because the action may lead to this row being deleted, and that would
        // destroy _action during its own call. Nothing of the row is touched afterwards.
        const std::function<void()> action = _action;
        action();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

SettingSection::SettingSection(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(2);
    _title = plainLabel(title, this);
    QFont f = _title->font();
    f.setPixelSize(12);
    _title->setFont(f);
    _title->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::css(Theme::current().colors.tertiaryText)));
    column->addWidget(_title);
    _rows = new QVBoxLayout();
    _rows->setSpacing(0);
    column->addLayout(_rows);
}

void SettingSection::addRow(QWidget* row) {
    row->setParent(this);
    _rows->addWidget(row);
}

void SettingSection::paintEvent(QPaintEvent*) {
    paintCard(this, rect());
}

}  // namespace vorlen::settings::ui
