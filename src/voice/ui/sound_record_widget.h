#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace vorlen {
class GlobalAiVoiceManager;
class SoundRecordController;
}  // namespace vorlen

namespace vorlen::voice::ui {

class RecordingWaveBars;

/// The control panel of a running recording: the offline notice, the level bars, "录音中" with
/// the running time, and the finish and pause/continue controls.
class SoundRecordWidget final : public QWidget {
    Q_OBJECT
public:
    SoundRecordWidget(GlobalAiVoiceManager& manager, SoundRecordController& controller,
                      QWidget* parent = nullptr);

    /// "00:01:05": hours, minutes and seconds, two digits each.
    [[nodiscard]] static QString formatHms(qint64 seconds);

private:
    void refresh();

    QPointer<GlobalAiVoiceManager> _manager;
    QPointer<SoundRecordController> _controller;
    QWidget* _offline = nullptr;
    RecordingWaveBars* _bars = nullptr;
    QLabel* _time = nullptr;
    QPushButton* _finish = nullptr;
    QPushButton* _pause = nullptr;
    bool _finishing = false;
};

}  // namespace vorlen::voice::ui
