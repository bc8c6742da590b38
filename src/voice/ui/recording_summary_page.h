#pragma once

#include <QDateTime>
#include <QDialog>
#include <QPointer>

class QListWidget;

namespace vorlen {
class GlobalAiVoiceManager;
class SoundRecordController;
}  // namespace vorlen

namespace vorlen::voice::ui {

class SoundRecordWidget;

/// The recording page: a card over the main window titled "新录音总结" with the live
/// transcript over the recording panel, and the pack-up control that leaves the recording
/// running in the floating pill. A click outside the card closes it too.
class RecordingSummaryPage final : public QDialog {
    Q_OBJECT
public:
    RecordingSummaryPage(GlobalAiVoiceManager& manager, SoundRecordController& controller, QWidget* parent);

    /// The title's time: "2025年3月5日 下午14:07" (24-hour hour, padded minute).
    [[nodiscard]] static QString curTime(const QDateTime& at);
    [[nodiscard]] QListWidget* transcript() const { return _list; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildTranscript();

    QPointer<SoundRecordController> _controller;
    QWidget* _card = nullptr;
    QListWidget* _list = nullptr;
};

}  // namespace vorlen::voice::ui
