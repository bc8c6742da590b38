/*
 * Builds the panel for a running recording and keeps it in step with a SoundRecordController. The
 * clicks only call the controller or the manager; the controller's signals then lead to refresh(),
 * which reads the state again and sets the notice, bars, time and pause button. Level changes go
 * straight to the bars. Controller and manager are held through QPointers, so a click after one of
 * them is gone does nothing.
 */
#include "voice/ui/sound_record_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "voice/global_ai_voice_manager.h"
#include "voice/sound_record_controller.h"
#include "voice/ui/recording_wave_bars.h"

namespace vorlen::voice::ui {
namespace {

void sendAction(const char* id) {
    (void)UserActionManager::instance().sendAction(QString::fromLatin1(id));
}

// Renders at the widget's pixel ratio, so 14 logical pixels stay sharp on a high-density screen.
QIcon assetIcon(const QString& asset, const QWidget* on) {
    return QIcon(SvgAssets::pixmap(asset, QSize(14, 14), on->devicePixelRatioF()));
}

}  // namespace

// 3725 seconds give 3725 / 3600 = 1, 3725 / 60 % 60 = 2 and 3725 % 60 = 5, so "01:02:05". The
// width of 2 is a minimum: 100 hours show as "100:00:00".
QString SoundRecordWidget::formatHms(qint64 seconds) {
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return two(seconds / 3600) + QLatin1Char(':') + two(seconds / 60 % 60) + QLatin1Char(':') +
           two(seconds % 60);
}

SoundRecordWidget::SoundRecordWidget(GlobalAiVoiceManager& manager, SoundRecordController& controller,
                                     QWidget* parent)
    : QWidget(parent), _manager(&manager), _controller(&controller) {
    setObjectName(QStringLiteral("soundRecordWidget"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 12);
    column->setSpacing(8);
    // While hidden, the label takes no room in the column, so the row below moves up.
    _offline = plainLabel(QStringLiteral("离线录音模式：录音进行中，录音完成后可进行总结"), this);
    _offline->setObjectName(QStringLiteral("offlineNotice"));
    _offline->setStyleSheet(
        QStringLiteral("background: %1; color: %2; border-radius: 6px; padding: 4px 8px; font-size: 12px;")
            .arg(Theme::css(Theme::current().colors.recordingBar),
                 Theme::css(Theme::current().colors.voiceHintText)));
    column->addWidget(_offline);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    _bars = new RecordingWaveBars(this);
    row->addWidget(_bars);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(0);
    labels->addWidget(plainLabel(QStringLiteral("录音中"), this));
    _time = plainLabel(this);
    _time->setObjectName(QStringLiteral("recordingTime"));
    labels->addWidget(_time);
    row->addLayout(labels);
    row->addStretch(1);
    // Made without text or icon; refresh() sets both from the recording state.
    _pause = new QPushButton(this);
    _pause->setObjectName(QStringLiteral("recordingPauseButton"));
    _pause->setCursor(Qt::PointingHandCursor);
    _pause->setFixedHeight(24);
    _pause->setIconSize(QSize(14, 14));
    _pause->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: "
                       "12px; padding: 0 10px; }"
                       "QPushButton:hover { background: %3; }"
                       "QPushButton:pressed { background: %4; }"
                       "QPushButton:disabled { color: %5; background: %6; }")
            .arg(Theme::css(Theme::current().colors.recordingBar), Theme::css(Theme::current().colors.blue),
                 Theme::css(Theme::current().colors.recordingBarHover),
                 Theme::css(Theme::current().colors.recordingBarPressed),
                 Theme::css(Theme::current().colors.tertiaryText),
                 Theme::css(Theme::current().colors.recordingBarDisabled)));
    row->addWidget(_pause);
    _finish = new QPushButton(QStringLiteral("结束录制"), this);
    _finish->setObjectName(QStringLiteral("recordingFinishButton"));
    _finish->setCursor(Qt::PointingHandCursor);
    _finish->setFixedHeight(24);
    _finish->setIcon(assetIcon(QStringLiteral("assets/svg/ic_recording_stop.svg"), this));
    _finish->setIconSize(QSize(14, 14));
    _finish->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 12px; "
                       "padding: 0 10px; }"
                       "QPushButton:hover { background: %3; }"
                       "QPushButton:pressed { background: %4; }")
            .arg(Theme::css(Theme::current().colors.recordingStop),
                 Theme::css(Theme::current().colors.onDark),
                 Theme::css(Theme::current().colors.recordingStopHover),
                 Theme::css(Theme::current().colors.recordingStopPressed)));
    row->addWidget(_finish);
    column->addLayout(row);

    connect(_pause, &QPushButton::clicked, this, [this] {
        if (!_controller) {
            return;
        }
        // The label is not changed here: isRecordingChanged leads to refresh(), so the button
        // shows the state the controller reports, not the one the click asked for.
        if (_controller->isRecording()) {
            (void)_controller->pauseRecorder();
            sendAction("0026");
        } else {
            _controller->resumeRecorder();
            sendAction("0027");
        }
    });
    connect(_finish, &QPushButton::clicked, this, [this] {
        if (!_manager || _finishing) {
            return;
        }
        // Set before the call because a QCoro task starts running at once. Further clicks are
        // ignored until it completes.
        _finishing = true;
        QPointer<SoundRecordWidget> self(this);
        auto task = _manager->finishFromPanel();
        // The result is not looked at, so the button works again whether or not a note came back.
        // The panel may be gone by then, hence the check of self.
        QCoro::connect(std::move(task), this, [self](const std::optional<ContentBean>&) {
            if (self) {
                self->_finishing = false;
            }
        });
    });
    connect(&controller, &SoundRecordController::isRecordingChanged, this, &SoundRecordWidget::refresh);
    connect(&controller, &SoundRecordController::offlineChanged, this, &SoundRecordWidget::refresh);
    // Levels skip refresh(), which would render the pause icon again for each one.
    connect(&controller, &SoundRecordController::levelChanged, this,
            [this](double level) { _bars->setLevel(level); });
    // The time follows the audio counted (a pause closes the segment).
    connect(&controller, &SoundRecordController::segmentDurationChanged, this, &SoundRecordWidget::refresh);
    // Fills in the first state; the connections above only react to later changes.
    refresh();
}

void SoundRecordWidget::refresh() {
    if (!_controller) {
        return;
    }
    const bool capturing = _controller->isRecording();
    _offline->setVisible(_controller->offline());
    // setActive() ignores an unchanged value, so frequent refreshes do not restart the wave.
    _bars->setActive(capturing);
    // Lets a panel opened during a recording start from the current level instead of 0.
    _bars->setLevel(_controller->level());
    // The cast drops the fraction: 65.9 seconds show as "00:01:05".
    _time->setText(formatHms(
        std::chrono::duration_cast<std::chrono::seconds>(_controller->totalRecordDuration()).count()));
    // The pause picture and "暂停" while capturing, the play picture and "继续" otherwise.
    const QString label = capturing ? QStringLiteral("暂停") : QStringLiteral("继续");
    _pause->setIcon(assetIcon(capturing ? QStringLiteral("assets/svg/ic_recording_pause.svg")
                                        : QStringLiteral("assets/svg/ic_recording_continue.svg"),
                              this));
    _pause->setText(label);
    _pause->setAccessibleName(label);
}

}  // namespace vorlen::voice::ui
