#pragma once

#include "controls/media/ai_parse_tracker.h"
#include "controls/media/media_block_deps.h"

#include <QWidget>

namespace vorlen::controls {

class AiStatusControl;

/// A green voice bar: type mark, play or stop icon, time text and the AI summary entry at its
/// right end. It plays nothing itself: a tap outside the entry hands the note to the notes
/// page's play action, and the host rebuilds the bar from the note's playing flag and text.
class VoicePlayBar final : public QWidget {
    Q_OBJECT

public:
    enum class Kind {
        /// A transcribable audio file of a file note (`BuildFileVoicePlayWidget`).
        file,
        /// An audio collected from a link (`BuildAiExtractVoiceWidget`); its duration is 0.
        link,
    };

    /// `note` and `notifier` belong to the enclosing block; `playingTime` is the notes page's
    /// current playing-time text.
    VoicePlayBar(Kind kind, ContentBean* note, qint64 durationSeconds, QString playingTime,
                 AiParseNotifier* notifier, MediaBlockDeps deps, QWidget* parent = nullptr);

    /// The host's rebuild with the page's newest playing-time text.
    void setPlayingTime(const QString& text);
    [[nodiscard]] QString timeText() const;
    [[nodiscard]] int barWidth() const;
    [[nodiscard]] AiStatusControl* summaryEntry() const { return _entry; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void play();

    Kind _kind;
    ContentBean* _note = nullptr;
    qint64 _duration = 0;
    QString _playingTime;
    MediaBlockDeps _deps;
    AiStatusControl* _entry = nullptr;
};

}  // namespace vorlen::controls
