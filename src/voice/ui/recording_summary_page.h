#pragma once

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QPointer>

#include <vector>

#include <functional>

#include "models/realtime_show_model.h"

class QStandardItemModel;
class QTreeView;
class QPushButton;

namespace vorlen {
class AppendInfoWidgetHelper;
class RecordingSummaryLogic;
class GlobalAiVoiceManager;
class SoundRecordController;
}  // namespace vorlen

namespace vorlen::voice::ui {

class SoundRecordWidget;
class LiveTranscriptView;

/// The recording page: a card over the main window titled "新录音总结" with the live
/// transcript over the recording panel, and the pack-up control that leaves the recording
/// running in the floating pill. A click outside the card closes it too.
class RecordingSummaryPage final : public QDialog {
    Q_OBJECT
public:
    /// Builds the hot-word tab under `parent`; `count` is called with the number of words now and
    /// at each change.
    using HotWordTab = std::function<QWidget*(QWidget* parent, std::function<void(int)> count)>;

    /// `keyPoints` and `logic` may be null: the page then shows no right pane. Without
    /// `hotWords` the hot-word tab stays empty.
    RecordingSummaryPage(GlobalAiVoiceManager& manager, SoundRecordController& controller,
                         AppendInfoWidgetHelper* keyPoints, RecordingSummaryLogic* logic, QWidget* parent,
                         const HotWordTab& hotWords = {});
    [[nodiscard]] QWidget* hotWordTab() const { return _hotWordTab; }

    /// The title's time: "2025年3月5日 下午14:07" (24-hour hour, padded minute).
    [[nodiscard]] static QString curTime(const QDateTime& at);
    [[nodiscard]] LiveTranscriptView* transcript() const { return _list; }
    /// The transcript's rows with what each shows, so that a message compares its sentences
    /// without reading the items back.
    struct TranscriptRows {
        QStandardItemModel* model = nullptr;
        struct Shown {
            QString sentence;
            qint64 start = 0;
            QString tentative;  // one '1' or '0' per word
            bool operator==(const Shown&) const = default;
        };
        std::vector<Shown> shown;
        qsizetype highlighted = -1;
    };
    /// Brings `rows` to `entries`: only rows whose text changed are rewritten, the last one
    /// (still being spoken) is highlighted.
    static void updateTranscript(TranscriptRows& rows, const QList<RealtimeShowModel>& entries);
    [[nodiscard]] bool wide() const { return _wide; }
    [[nodiscard]] QWidget* leftColumn() const { return _left; }
    [[nodiscard]] QWidget* rightPane() const { return _right; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildTranscript();
    void relayout();
    void chooseTab(int index, bool widen);
    void refreshCounts();

    QPointer<SoundRecordController> _controller;
    QWidget* _card = nullptr;
    TranscriptRows _rows;
    LiveTranscriptView* _list = nullptr;
    QPointer<AppendInfoWidgetHelper> _keyPoints;
    QPointer<RecordingSummaryLogic> _logic;
    QWidget* _head = nullptr;
    QWidget* _left = nullptr;
    QWidget* _divider = nullptr;
    QWidget* _right = nullptr;
    QWidget* _keyPointTab = nullptr;
    QWidget* _hotWordTab = nullptr;
    QList<QPushButton*> _keyPointCounts;
    QList<QPushButton*> _hotWordCounts;
    int _hotWordCount = 0;
    bool _wide = false;
    double _dragX = 0;
    bool _dragging = false;
};

}  // namespace vorlen::voice::ui
