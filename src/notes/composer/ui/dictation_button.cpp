/*
 * Draws a dictation toggle whose look follows the phase of the binding it owns. A tap reports an
 * event and starts or stops the binding; the binding's stateChanged signal leads to refresh, which
 * copies the phase into _shown and sets up the matching look. Idle shows an icon, preparing a
 * spinner driven by a timer, and recording moving bars. Painting and taps go by _shown, so refresh
 * must run after each phase change.
 */
#include "notes/composer/ui/dictation_button.h"

#include "foundation/theme.h"

#include <QPainter>
#include <QPointer>
#include <QStyleOptionToolButton>
#include <QTimerEvent>

#include "foundation/remote_log/user_action_manager.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "voice/ui/recording_wave_bars.h"

namespace vorlen::notes {

// Only turns the two event types into their string ids and delegates to the constructor below.
DictationButton::DictationButton(std::unique_ptr<DictationBinding> binding, UserActionType startEvent,
                                 UserActionType stopEvent, QWidget* parent)
    : DictationButton(std::move(binding), userActionEventId(startEvent), userActionEventId(stopEvent),
                      parent) {}

// The binding must not be null: it is connected and queried before the constructor returns.
DictationButton::DictationButton(std::unique_ptr<DictationBinding> binding, QString startEventId,
                                 QString stopEventId, QWidget* parent)
    : QToolButton(parent),
      _binding(std::move(binding)),
      _start(std::move(startEventId)),
      _stop(std::move(stopEventId)) {
    setObjectName(QStringLiteral("dictationButton"));
    setAutoRaise(true);
    setFixedSize(32, 30);
    setIconSize(QSize(21, 21));
    // A click must not pull the focus, and with it the cursor, out of the input.
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("QToolButton#dictationButton { border: none; border-radius: 4px; }"
                                 "QToolButton#dictationButton:hover,"
                                 "QToolButton#dictationButton[recording=\"true\"] { background: %1; }")
                      .arg(Theme::css(Theme::current().colors.controlHover)));
    _bars = new voice::ui::RecordingWaveBars(this, 5, QSizeF(22, 16));
    _bars->setColors(voice::ui::RecordingWaveBars::kRed);
    // The bars lie over the button; without this they would swallow the tap that stops the
    // recording.
    _bars->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Centred in the 32 × 30 button: x = (32 - 22) / 2 = 5 and y = (30 - 16) / 2 = 7.
    _bars->setGeometry((32 - 22) / 2, (30 - 16) / 2, 22, 16);
    _bars->hide();
    connect(this, &QToolButton::clicked, this, &DictationButton::toggle);
    connect(_binding.get(), &DictationBinding::stateChanged, this, &DictationButton::refresh);
    refresh();
}

DictationButton::~DictationButton() = default;

void DictationButton::toggle() {
    // Taps while preparing never reach here (the button is disabled then); the phase shown is
    // the one the user tapped.
    // Without event ids the binding reports the taps itself.
    if (_shown == DictationPhase::recording) {
        if (!_stop.isEmpty()) {
            (void)UserActionManager::instance().sendAction(_stop);
        }
        _binding->stop();
    } else {
        if (!_start.isEmpty()) {
            (void)UserActionManager::instance().sendAction(_start);
        }
        _binding->start();
    }
    // Brings the button in line at once; a refresh already made through the signal makes this one
    // a cheap repeat.
    refresh();
}

void DictationButton::focusesOn(QWidget* editorView) {
    // The binding keeps this callback, so the editor is held by a guarded pointer and may be
    // destroyed first.
    _binding->setFocusEditor([editor = QPointer<QWidget>(editorView)] {
        if (editor) {
            editor->setFocus(Qt::OtherFocusReason);
        }
    });
}

void DictationButton::stopForSubmit() {
    _binding->stopForSubmit();
    refresh();
}

// Tip, enabled state and level are updated on every call. The costlier part below runs only when
// the phase changed, or on the first call, when _built is still false and nothing has been set up.
void DictationButton::refresh() {
    const DictationPhase phase = _binding->phase();
    const bool changed = phase != _shown;
    _shown = phase;
    setEnabled(phase != DictationPhase::preparing);
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    const QString tip = phase == DictationPhase::preparing   ? kPreparingTip
                        : phase == DictationPhase::recording ? kStopTip
                                                             : kStartTip;
    setToolTip(plainToolTip(tip));
    setAccessibleName(tip);
    _bars->setLevel(_binding->level());
    if (!changed && _built) {
        return;
    }
    _built = true;
    const bool recording = phase == DictationPhase::recording;
    setProperty("recording", recording);
    // Qt does not re-evaluate style-sheet selectors when a dynamic property changes; polishing
    // again makes the [recording="true"] rule take effect.
    style()->unpolish(this);
    style()->polish(this);
    _bars->setActive(recording);
    _bars->setVisible(recording);
    if (phase == DictationPhase::idle) {
        setIcon(QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_realtime_voice_input.svg"),
                                        QSize(21, 21), devicePixelRatioF())));
    } else {
        // Cleared so the icon does not show beneath the bars or the spinner.
        setIcon(QIcon());
    }
    // A timer id of 0 means none is running, which prevents a second timer and a double kill.
    if (phase == DictationPhase::preparing && !_spinTimer) {
        _spinTimer = startTimer(16);
    } else if (phase != DictationPhase::preparing && _spinTimer) {
        killTimer(_spinTimer);
        _spinTimer = 0;
    }
    update();
}

void DictationButton::timerEvent(QTimerEvent* event) {
    if (event->timerId() == _spinTimer) {
        // At 8 degrees per tick of 16 ms, a full turn takes 45 ticks, about 720 ms.
        _spin = (_spin + 8) % 360;
        update();
        return;
    }
    // Other timers belong to the base button class and must still reach it.
    QToolButton::timerEvent(event);
}

void DictationButton::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    if (_shown != DictationPhase::preparing) {
        return;
    }
    // The preparing spinner: a green arc of 16 × 16 with a stroke of 2.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::current().colors.brandGreen, 2, Qt::SolidLine, Qt::RoundCap));
    // The pen adds 1 px on each side, so a 14 px box fills 16 px. In the 32 × 30 button it starts
    // at (9, 8).
    const QRectF box((width() - 16) / 2.0 + 1, (height() - 16) / 2.0 + 1, 14, 14);
    // drawArc counts in sixteenths of a degree, anticlockwise. The negated start makes the 270
    // degree arc turn clockwise: a _spin of 8 starts at -128.
    painter.drawArc(box, -_spin * 16, 270 * 16);
}

}  // namespace vorlen::notes
