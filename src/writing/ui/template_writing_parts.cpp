#include "writing/ui/template_writing_parts.h"

#include <QAbstractButton>
#include <QLayout>
#include <QPainter>
#include <QPushButton>

#include "foundation/theme.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::writing::ui {

QPushButton* chip(const QString& text, bool checked, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setProperty("chip", true);
    button->setCheckable(true);
    button->setChecked(checked);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void showCheckMark(QAbstractButton* button) {
    const bool mark = button->property("checkbox").toBool() && button->isChecked();
    button->setIcon(
        mark ? QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_chip_check.svg"), QSize(14, 14), 2.0))
             : QIcon());
    button->setIconSize(QSize(14, 14));
}

QPushButton* primaryButton(const QString& label, QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setObjectName(QStringLiteral("primary-action-") + label);
    button->setProperty("primary", true);
    button->setMinimumHeight(46);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPixmap templateFallbackIcon(qreal dpr) {
    const QColor green = Theme::current().colors.brandGreen;
    QPixmap face(QSize(52, 52) * dpr);
    face.setDevicePixelRatio(dpr);
    face.fill(Qt::transparent);
    QPainter p(&face);
    p.setRenderHint(QPainter::Antialiasing);
    QColor pale = green;
    pale.setAlphaF(0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(pale);
    p.drawRoundedRect(QRectF(0, 0, 52, 52), 12, 12);
    const QPixmap outline =
        SvgAssets::pixmap(QStringLiteral("assets/svg/ic_template_fallback.svg"), QSize(28, 28), dpr, green);
    p.drawPixmap(QRectF(12, 12, 28, 28), outline, QRectF(outline.rect()));
    return face;
}

void StepIndicator::paintEvent(QPaintEvent*) {
    const ThemeColors& c = Theme::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm(labelFont());
    for (int i = 0; i < 2; ++i) {
        const QRect d = dot(i);
        const bool current = i == _step;
        const bool done = i < _step;
        QColor fill = c.brandGreen;
        if (done) {
            fill.setAlphaF(0.18);
        } else if (!current) {
            fill.setAlphaF(0.08);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(d);
        QFont number = font();
        number.setPixelSize(11);
        p.setFont(number);
        p.setPen(current ? c.onDark : done ? c.brandGreen : c.secondaryText);
        p.drawText(d, Qt::AlignCenter, QString::number(i + 1));
        p.setFont(labelFont());
        p.setPen(current || done ? c.brandGreen : c.secondaryText);
        const QRect text(d.right() + 7, 0, fm.horizontalAdvance(kLabels[i]) + 1, height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, kLabels[i]);
        if (i == 0) {
            p.fillRect(QRect(text.right() + 8, height() / 2, 28, 1), c.divider);
        }
    }
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

}  // namespace vorlen::writing::ui
