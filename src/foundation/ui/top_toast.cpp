/*
 * Shows a short notice with an icon that slides down from the top of the host, ignores the mouse
 * and deletes itself after its lifetime. The constructor does everything: it lays out the pill,
 * shows it, then starts the slide and the removal timer. Later host resizes only repeat the
 * layout.
 */
#include "foundation/ui/top_toast.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>

#include "foundation/clock.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen {
namespace {
constexpr int kPillPaddingH = 16;
constexpr int kPillPaddingV = 8;
}  // namespace

TopToast::TopToast(const QString& text, const QString& iconPath, QWidget* host)
    : QWidget(host), _text(text), _iconPath(iconPath) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _pill = new QWidget(this);
    _pill->setObjectName(QStringLiteral("topToastPill"));
    _pill->setAttribute(Qt::WA_StyledBackground);
    auto* shadow = new QGraphicsDropShadowEffect(_pill);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(Theme::current().colors.toastShadow);
    _pill->setGraphicsEffect(shadow);

    auto* row = new QHBoxLayout(_pill);
    row->setContentsMargins(kPillPaddingH, kPillPaddingV, kPillPaddingH, kPillPaddingV);
    row->setSpacing(kGap);
    _icon = plainLabel(_pill);
    _icon->setFixedSize(kIconSize, kIconSize);
    _icon->setPixmap(SvgAssets::pixmap(iconPath, QSize(kIconSize, kIconSize), devicePixelRatioF()));
    _label = plainLabel(_pill);
    _label->setObjectName(QStringLiteral("topToastText"));
    _label->setWordWrap(false);
    row->addWidget(_icon);
    row->addWidget(_label);

    host->installEventFilter(this);
    // Has to run before the slide is set up, because the start position is one toast height above
    // the resting place and height() is known only after layout.
    layoutInHost();
    show();
    raise();

    _slide = new QPropertyAnimation(this, "pos", this);
    _slide->setDuration(kSlideMs);
    _slide->setEasingCurve(QEasingCurve::InOutCubic);
    _slide->setStartValue(QPoint(0, kTopOffset - height()));
    _slide->setEndValue(QPoint(0, kTopOffset));
    _slide->start();

    QPointer<TopToast> self(this);
    // The toast ends its own life here, so a pointer kept elsewhere must be able to notice its
    // deletion.
    Clock::instance().schedule(kLifetimeMs, this, [self] {
        if (self) {
            self->hide();
            self->deleteLater();
        }
    });
}

void TopToast::layoutInHost() {
    QWidget* host = parentWidget();
    const int width = host->width();
    const int chrome = 2 * kPillPaddingH + kIconSize + kGap;
    // Beyond the pill's own padding, icon and gap, this leaves 16 px free on each side of the
    // pill.
    const int maxText = qMax(0, width - chrome - 2 * kPillPaddingH);
    const QFontMetrics fm(_label->font());
    // Shortens the full _text each time, not the label's current text, so a host that grows wider
    // brings back words cut earlier.
    const QString shown = fm.elidedText(_text, Qt::ElideRight, maxText);
    _label->setText(shown);
    _label->setFixedWidth(qMin(fm.horizontalAdvance(shown), maxText));
    _pill->adjustSize();
    const int pillHeight = qMax(_pill->sizeHint().height(), kIconSize + 2 * kPillPaddingV);
    _pill->resize(_pill->sizeHint().width(), pillHeight);
    resize(width, pillHeight + 8);  // room for the shadow
    _pill->move((width - _pill->width()) / 2, 0);
    // While the slide runs it owns the position, and it ends at this same point; moving here would
    // make the toast jump.
    if (!_slide || _slide->state() != QAbstractAnimation::Running) {
        move(0, kTopOffset);
    }
}

bool TopToast::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        layoutInHost();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vorlen
