/*
 * Shows a small floating pill over its parent widget with level bars, the recorded time and a
 * pause button. Signals of the SoundRecordController drive refresh, while the mouse handlers tell
 * a tap from a drag: a tap calls _onTap, a drag moves the pill and ends in dock, which snaps it to
 * the nearer side and saves the place. _left and _top hold the wanted position, and place turns
 * them into a geometry inside the parent. PillLookEffect paints the shadow and the scaled look
 * during a drag.
 */
#include "voice/ui/ai_voice_suspend_widget.h"

#include "foundation/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "foundation/date_format_util.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "voice/floating_window_position_manager.h"
#include "voice/sound_record_controller.h"
#include "voice/ui/recording_wave_bars.h"

namespace vorlen::voice::ui {
namespace {

constexpr auto kHour = std::chrono::hours(1);

}  // namespace

void PillLookEffect::setLifted(bool lifted) {
    if (_lifted != lifted) {
        _lifted = lifted;
        updateBoundingRect();
        update();
    }
}

QRectF PillLookEffect::boundingRectFor(const QRectF& rect) const {
    // Room for the scaled pill and for the shadow under it.
    return rect.adjusted(-14, -14, 14, 18);
}

void PillLookEffect::draw(QPainter* painter) {
    const QRectF pill = sourceBoundingRect(Qt::LogicalCoordinates);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (_lifted) {
        // Scaling works from the origin, so the centre is moved there and back; otherwise the pill
        // would also shift.
        const QPointF centre = pill.center();
        painter->translate(centre);
        painter->scale(AiVoiceSuspendWidget::kDragScale, AiVoiceSuspendWidget::kDragScale);
        painter->translate(-centre);
    }
    // A soft shadow of rings that fade outwards, lower and deeper while lifted.
    const int rings = _lifted ? 10 : 6;
    const qreal drop = _lifted ? 5 : 2;
    const int strongest = _lifted ? 14 : 9;
    painter->setPen(Qt::NoPen);
    // The widest ring comes first and the narrower ones are laid over it, so the shadow gathers
    // towards the pill. Lifted, alpha runs from 14 * 1 / 10 = 1 at i = 10 to 14 at i = 1.
    for (int i = rings; i >= 1; --i) {
        const QRectF r = pill.adjusted(-i, -i + drop, i, i + drop);
        QColor ring = Theme::current().colors.black;
        ring.setAlpha(strongest * (rings - i + 1) / rings);
        painter->setBrush(ring);
        painter->drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    painter->drawPixmap(offset, source);
    painter->restore();
}

AiVoiceSuspendWidget::AiVoiceSuspendWidget(SoundRecordController& controller, KeyValueStore* store,
                                           std::function<void()> onTap, QWidget* content)
    : QWidget(content), _controller(&controller), _store(store), _onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("aiVoiceSuspendWidget"));
    setCursor(Qt::PointingHandCursor);
    const auto saved = FloatingWindowPositionManager::getSavedPosition(store);
    _top = saved.top;
    // The width comes first because the left edge is worked out from the saved distance to the
    // right: content 400, right 10 and width 120 would give 270.
    _widgetWidth = controller.totalRecordDuration() >= kHour ? kLongWidth : kWidth;
    _left = double(content->width()) - saved.right - _widgetWidth;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(6);
    _bars = new RecordingWaveBars(this);
    row->addWidget(_bars);
    _time = plainLabel(this);
    _time->setObjectName(QStringLiteral("floatingTime"));
    row->addWidget(_time, 1);
    _pause = new QToolButton(this);
    _pause->setObjectName(QStringLiteral("floatingPauseButton"));
    _pause->setAutoRaise(true);
    _pause->setFixedSize(34, 34);
    _pause->setIconSize(QSize(20, 20));
    _pause->setToolButtonStyle(Qt::ToolButtonIconOnly);
    row->addWidget(_pause);
    connect(_pause, &QToolButton::clicked, this, [this] {
        if (!_controller) {
            return;
        }
        if (_controller->isRecording()) {
            (void)_controller->pauseRecorder();
            (void)UserActionManager::instance().sendAction(QStringLiteral("0033"));
        } else {
            _controller->resumeRecorder();
            (void)UserActionManager::instance().sendAction(QStringLiteral("0034"));
        }
        refresh();
    });
    connect(&controller, &SoundRecordController::isRecordingChanged, this, &AiVoiceSuspendWidget::refresh);
    connect(&controller, &SoundRecordController::levelChanged, _bars, &RecordingWaveBars::setLevel);
    // The time follows the audio counted; past one hour the pill widens and docks once more.
    connect(&controller, &SoundRecordController::segmentDurationChanged, this,
            &AiVoiceSuspendWidget::refresh);
    // A second connection to the same signal, kept in _duration so that it can be cut alone while
    // refresh goes on updating the time.
    _duration = connect(&controller, &SoundRecordController::segmentDurationChanged, this,
                        &AiVoiceSuspendWidget::onSegmentDuration);
    // The bars, the time and the button pass presses on to the pill (only the button acts).
    _bars->installEventFilter(this);
    _time->installEventFilter(this);
    content->installEventFilter(this);
    _look = new PillLookEffect(this);
    setGraphicsEffect(_look);
    refresh();
    place();
    show();
    raise();
}

void AiVoiceSuspendWidget::refresh() {
    if (!_controller) {
        return;
    }
    _bars->setActive(_controller->isRecording());
    _time->setText(formatMS(_controller->totalRecordDuration()));
    // An image button: the pause picture while recording, the play picture while paused.
    const bool recording = _controller->isRecording();
    _pause->setIcon(QIcon(SvgAssets::pixmap(recording ? QStringLiteral("assets/ic_ai_voice_pause.png")
                                                      : QStringLiteral("assets/ic_ai_voice_play.png"),
                                            QSize(20, 20), devicePixelRatioF())));
    _pause->setAccessibleName(recording ? QStringLiteral("暂停") : QStringLiteral("继续"));
}

void AiVoiceSuspendWidget::onSegmentDuration() {
    // While a drag is on, the signal is ignored but stays connected, so the widening happens at a
    // later one.
    if (!_controller || !_duration || _dragging || _moved || _controller->totalRecordDuration() < kHour) {
        return;
    }
    // Once: the wider pill docks again at its new width after the frame in progress.
    disconnect(_duration);
    _duration = {};
    QPointer<AiVoiceSuspendWidget> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->_widgetWidth = kLongWidth;
            self->dock();
        }
    });
}

void AiVoiceSuspendWidget::place() {
    QWidget* content = parentWidget();
    if (!content) {
        return;
    }
    const double w = content->width();
    const double h = content->height();
    // The max keeps the upper bound from falling below kEdge in a content area smaller than the
    // pill, where std::clamp would be undefined. The clamped values are not stored, so the pill
    // returns to its wanted place when the area grows again.
    const double top = std::clamp(_top, double(kEdge), std::max(double(kEdge), h - kHeight - kEdge));
    const double left = std::clamp(_left, double(kEdge), std::max(double(kEdge), w - _widgetWidth - kEdge));
    setGeometry(int(std::lround(left)), int(std::lround(top)), _widgetWidth, kHeight);
}

void AiVoiceSuspendWidget::dock() {
    QWidget* content = parentWidget();
    if (!content) {
        return;
    }
    const double w = content->width();
    // The pill's centre decides: at left 150 and width 120 it is 210, which in a content width of
    // 400 is not below 200, so the pill goes right.
    _left = (_left + _widgetWidth / 2.0 < w / 2.0) ? kDock : w - _widgetWidth - kDock;
    // Stored as a distance from the right edge, the form the constructor reads back.
    FloatingWindowPositionManager::savePosition(_store, _top, w - _left - _widgetWidth);
    place();
}

bool AiVoiceSuspendWidget::eventFilter(QObject* watched, QEvent* event) {
    // Only the parent's resize is acted on, and the event is passed on afterwards so that the
    // parent still handles it.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void AiVoiceSuspendWidget::mousePressEvent(QMouseEvent* event) {
    // A set _dragStart marks a press in progress; mouseMoveEvent does nothing without it.
    _dragStart = event->globalPosition();
    _last = event->globalPosition();
    _dragging = false;
    _look->setLifted(false);
    _moved = false;
}

void AiVoiceSuspendWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!_dragStart) {
        return;
    }
    const QPointF d = event->globalPosition() - *_dragStart;
    // Distance is taken from the press point, not from the last move, so a slow drag also passes
    // the threshold. Once over it, _moved stops the release from counting as a tap.
    if (!_dragging && std::hypot(d.x(), d.y()) > kDragThreshold) {
        _dragging = true;
        _moved = true;
        _look->setLifted(true);
    }
    if (_dragging) {
        QWidget* content = parentWidget();
        // The step is counted from the last event, which is updated below the threshold too, so
        // the pill does not jump by the threshold distance when the drag starts.
        const QPointF step = event->globalPosition() - _last;
        const double w = content ? content->width() : 0;
        const double h = content ? content->height() : 0;
        _top = std::clamp(_top + step.y(), double(kEdge), std::max(double(kEdge), h - kHeight - kEdge));
        _left =
            std::clamp(_left + step.x(), double(kEdge), std::max(double(kEdge), w - _widgetWidth - kEdge));
        place();
        update();
    }
    _last = event->globalPosition();
}

void AiVoiceSuspendWidget::mouseReleaseEvent(QMouseEvent*) {
    const bool wasDrag = _dragging;
    const bool moved = _moved;
    _dragStart.reset();
    if (wasDrag) {
        dock();
    }
    QPointer<AiVoiceSuspendWidget> self(this);
    // The flags outlive the release by 50 ms, which also holds back the widening in
    // onSegmentDuration for that time.
    QTimer::singleShot(50, this, [self] {
        if (self) {
            self->_dragging = false;
            self->_moved = false;
            self->_look->setLifted(false);
            self->update();
        }
    });
    if (!moved && _onTap) {
        _onTap();
    }
}

void AiVoiceSuspendWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
    // widget; a radius of half the height makes the ends round.
    pill.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kHeight / 2.0, kHeight / 2.0);
    p.fillPath(pill, Theme::current().colors.surface);
    p.setPen(Theme::current().colors.divider);
    p.drawPath(pill);
}

}  // namespace vorlen::voice::ui
