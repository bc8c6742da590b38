#pragma once

#include <QString>
#include <QToolButton>

#include <memory>

#include "foundation/remote_log/point_action_type.h"
#include "notes/composer/dictation_binding.h"

namespace vorlen::voice::ui {
class RecordingWaveBars;
}

namespace vorlen::notes {

/// The dictation button of an editor's toolbar over its binding: a tap starts or stops it and
/// reports the start or stop event given. It rests on a microphone, turns into a spinner while
/// the dictation prepares (and takes no taps then) and into the level bars while it records.
class DictationButton final : public QToolButton {
    Q_OBJECT

public:
    static inline const QString kStartTip = QStringLiteral("开始语音输入");
    static inline const QString kPreparingTip = QStringLiteral("正在准备语音输入");
    static inline const QString kStopTip = QStringLiteral("结束语音输入");

    DictationButton(std::unique_ptr<DictationBinding> binding, UserActionType startEvent,
                    UserActionType stopEvent, QWidget* parent = nullptr);
    /// With the usage events given by their ids; empty ids send nothing (the binding reports).
    DictationButton(std::unique_ptr<DictationBinding> binding, QString startEventId, QString stopEventId,
                    QWidget* parent = nullptr);
    ~DictationButton() override;

    [[nodiscard]] DictationBinding* binding() const { return _binding.get(); }
    /// The editor's view the dictation gives the keyboard focus to as it writes.
    void focusesOn(QWidget* editorView);
    /// Ends a running dictation before the editor sends or saves.
    void stopForSubmit();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void toggle();
    void refresh();

    std::unique_ptr<DictationBinding> _binding;
    QString _start;
    QString _stop;
    voice::ui::RecordingWaveBars* _bars = nullptr;
    DictationPhase _shown = DictationPhase::idle;
    int _spin = 0;
    int _spinTimer = 0;
    bool _built = false;

    void timerEvent(QTimerEvent* event) override;
};

}  // namespace vorlen::notes
