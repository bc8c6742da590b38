/*
 * Lays a widget over the whole host and shows either a spinner with an optional status or a timed
 * message in a small box. Each change of content raises _generation, which lets a message's timer
 * tell whether its message is still the current one. place() sizes the box to the text, both
 * before showing and when the host resizes.
 */
#include "foundation/ui/loading_overlay.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

#include "foundation/clock.h"
#include "foundation/ui/plain_text.h"

namespace vorlen {
namespace {
constexpr int kEdgeMargin = 60;
constexpr int kMaxBoxWidth = 320;
}  // namespace

// The host must not be null: it is the parent, the source of resize events and the reference for
// place().
LoadingOverlay::LoadingOverlay(QWidget* host) : QWidget(host) {
    _box = new QWidget(this);
    _box->setObjectName(QStringLiteral("loadingOverlayBox"));
    _box->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(_box);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(6);
    _spinner = plainLabel(QStringLiteral("⟳"), _box);
    _spinner->setAlignment(Qt::AlignCenter);
    _label = plainLabel(_box);
    _label->setAlignment(Qt::AlignCenter);
    _label->setWordWrap(true);
    column->addWidget(_spinner);
    column->addWidget(_label);
    host->installEventFilter(this);
    hide();
}

QString LoadingOverlay::text() const {
    return _label->text();
}

void LoadingOverlay::showLoading(const QString& status) {
    // Makes the timer of an earlier message stale, so that it cannot hide this indicator.
    ++_generation;
    _state = State::Loading;
    _position = ToastPosition::Center;
    // The indicator blocks input to the window below; a message does not.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    _spinner->show();
    _label->setText(status);
    _label->setVisible(!status.isEmpty());
    place();
    show();
    raise();
}

void LoadingOverlay::showMessage(const QString& text, qint64 durationMs, ToastPosition position) {
    // Returns before any change, so an indicator or message already on screen stays.
    if (text.isEmpty()) {
        return;
    }
    const quint64 generation = ++_generation;
    _state = State::Message;
    _position = position;
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    _spinner->hide();
    _label->setText(text);
    _label->show();
    place();
    show();
    raise();
    QPointer<LoadingOverlay> self(this);
    Clock::instance().schedule(durationMs, this, [self, generation] {
        // If message 5 is replaced by message 6, the first timer finds 6 instead of 5 and does
        // nothing; otherwise it would cut the second message short.
        if (self && self->_generation == generation) {
            self->dismiss();
        }
    });
}

void LoadingOverlay::dismiss() {
    ++_generation;
    _state = State::Hidden;
    _label->clear();
    hide();
}

void LoadingOverlay::place() {
    QWidget* host = parentWidget();
    setGeometry(host->rect());
    // A text that fits the widest line stays on one line; a longer one wraps at that width. A
    // wrapping label left to its own hint would try a fraction of the maximum and break short
    // texts, so the width is fixed here from the text itself.
    const int widest = qMin(kMaxBoxWidth, qMax(40, host->width() - 2 * kEdgeMargin));
    // The style sheet may change the font, so it has to be applied before the text is measured.
    _label->ensurePolished();
    const QFontMetrics metrics(_label->font());
    int natural = 0;
    // Lines are measured one by one because horizontalAdvance() does not break at newlines; the
    // longest sets the width.
    for (const QString& line : _label->text().split(QLatin1Char('\n'))) {
        natural = qMax(natural, metrics.horizontalAdvance(line) + 1);
    }
    _label->setFixedWidth(qMin(widest, natural));
    _box->adjustSize();
    const QSize size = _box->sizeHint();
    int y = (height() - size.height()) / 2;
    if (_position == ToastPosition::Top) {
        y = kEdgeMargin;
    } else if (_position == ToastPosition::Bottom) {
        y = height() - kEdgeMargin - size.height();
    }
    _box->setGeometry((width() - size.width()) / 2, y, size.width(), size.height());
}

bool LoadingOverlay::eventFilter(QObject* watched, QEvent* event) {
    // A hidden overlay can skip this, since both show methods call place() themselves.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vorlen
