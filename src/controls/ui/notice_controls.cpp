/*
 * Three small controls: an offline banner, an icon-and-label action that recolours under the
 * mouse, and a wrapper that plays a short scale animation when tapped. The action keeps icon and
 * text in step by sending each colour change through `repaintWith`. The wrapper never shows its
 * child directly; the animation moves `_t`, each step asks for a repaint, and the paint event
 * draws the child scaled.
 */
#include "controls/ui/notice_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "controls/ui/dialog_parts.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::controls {
namespace {

QPixmap tinted(const QString& asset, int size, const QColor& color) {
    QPixmap pm = SvgAssets::pixmap(asset, QSize(size, size), 2.0);
    // A painter cannot open on a null pixmap, so an asset that gave none is returned as it is.
    // Otherwise the alpha is kept and only the colour is replaced.
    if (!pm.isNull()) {
        QPainter p(&pm);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pm.rect(), color);
    }
    return pm;
}

}  // namespace

NoNetWorkWidget::NoNetWorkWidget(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->addStretch(1);
    row->addWidget(dialog_parts::icon(QStringLiteral("assets/svg/ic_noNetWork.svg"), 14, this));
    auto* text =
        dialog_parts::text(QStringLiteral("当前已进入离线模式，数据可能不完整。新增内容将保存在本地"), 12,
                           QFont::Normal, Theme::current().colors.secondaryText, this);
    text->setWordWrap(false);
    row->addWidget(text);
    row->addStretch(1);
}

void NoNetWorkWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::current().colors.controlHover);
}

CopyInfoWidget::CopyInfoWidget(QColor hoverColor, QColor normalColor, QString label, QString icon,
                               std::function<void()> onTap, bool compact, QWidget* parent)
    : QWidget(parent),
      _hover(std::move(hoverColor)),
      _normal(std::move(normalColor)),
      _current(_normal),
      _iconPath(std::move(icon)),
      _onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    _icon = plainLabel(this);
    _icon->setFixedSize(16, 16);
    row->addWidget(_icon);
    _label = dialog_parts::text(label, 12, QFont::Normal, _current, this);
    _label->setWordWrap(false);
    // The label exists even in compact form, because `repaintWith` colours it without checking;
    // the tooltip then carries its text.
    _label->setVisible(!compact);
    row->addWidget(_label);
    if (compact) {
        setToolTip(plainToolTip(label));
    }
    // Gives the icon its first pixmap, so it has to follow the creation of both labels.
    repaintWith(_current);
}

// A pixmap has no text colour to change, so the icon is tinted afresh from the asset each time,
// while the label only needs a new palette.
void CopyInfoWidget::repaintWith(const QColor& color) {
    _current = color;
    _icon->setPixmap(tinted(_iconPath, 16, color));
    QPalette pal = _label->palette();
    pal.setColor(QPalette::WindowText, color);
    _label->setPalette(pal);
}

void CopyInfoWidget::setNormalColor(const QColor& color) {
    if (color != _normal) {
        _normal = color;
        repaintWith(color);
    }
}

void CopyInfoWidget::enterEvent(QEnterEvent*) {
    repaintWith(_hover);
}

void CopyInfoWidget::leaveEvent(QEvent*) {
    repaintWith(_normal);
}

void CopyInfoWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) {
        _onTap();
    }
}

FeedbackWidget::FeedbackWidget(QWidget* child, double scale, int durationMs, std::function<void()> onTap,
                               QWidget* parent)
    : QWidget(parent), _child(child), _scale(scale), _onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    // The child is painted scaled by this widget; it takes no input itself.
    _child->setParent(this);
    _child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Hidden so that it does not also paint itself at full size; `render` in the paint event still
    // draws it.
    _child->hide();
    _anim.setDuration(durationMs);
    connect(&_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _t = v.toDouble();
        update();
    });
    // One tap plays forward and then back. The end of the backward run fails this test, which
    // stops the cycle.
    connect(&_anim, &QVariantAnimation::finished, this, [this] {
        if (_anim.direction() == QAbstractAnimation::Forward) {
            _anim.setDirection(QAbstractAnimation::Backward);
            _anim.start();
        }
    });
}

void FeedbackWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // Forward from wherever it is now.
    const double from = _t;
    _anim.stop();
    _anim.setDirection(QAbstractAnimation::Forward);
    _anim.setStartValue(0.0);
    _anim.setEndValue(1.0);
    _anim.start();
    // Must follow `start`, which begins at time zero. With a duration of 200 ms and `_t` at 0.4 it
    // resumes at 80 ms, so a second tap during the animation does not jump.
    _anim.setCurrentTime(int(from * _anim.duration()));
    if (_onTap) {
        _onTap();
    }
}

void FeedbackWidget::resizeEvent(QResizeEvent*) {
    // The child is in no layout, so its size has to be kept equal to this widget's by hand.
    _child->resize(size());
}

void FeedbackWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double s = currentScale();
    // Moving the origin to the centre and back makes the scaling centred: at width 100 and scale
    // 0.9, the left edge lands at 5 and the right at 95.
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(s, s);
    p.translate(-width() / 2.0, -height() / 2.0);
    // Draws the child with its own children but does not force its window background, so what lies
    // behind can show through.
    _child->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
}

}  // namespace vorlen::controls
