#pragma once

#include "controls/media/ai_parse_tracker.h"
#include "controls/media/media_block_deps.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace vorlen::controls {

/// Painted marks shared by the media controls (the product's icons are image assets).
namespace media_marks {
void spinner(QPainter& p, const QRectF& r, const QColor& color);
void startMark(QPainter& p, const QRectF& r, const QColor& color);
void retryMark(QPainter& p, const QRectF& r, const QColor& color);
void arrowMark(QPainter& p, const QRectF& r, const QColor& color);
void playMark(QPainter& p, const QRectF& r, const QColor& fill, const QColor& glyph);
}  // namespace media_marks

/// Where an AI status control stands; it decides the state, progress and tracking points.
enum class AiStatusPlace { linkMediaRow, videoBlock, linkVoiceBar, fileVoiceBar };

/// The AI status of a media note's first attachment: the 72-wide status column of the link
/// media row and the video note block, or the summary entry of the voice bars. It rebuilds
/// only itself when the parse notifier changes; a tap opens or starts the transcription through
/// the tracker and never reaches the control around it.
class AiStatusControl final : public QWidget {
    Q_OBJECT

public:
    /// `note` and `notifier` belong to the enclosing block and outlive this control.
    AiStatusControl(AiStatusPlace place, ContentBean* note, AiParseNotifier* notifier, MediaBlockDeps deps,
                    QWidget* parent = nullptr);

    [[nodiscard]] qint64 shownState() const;
    [[nodiscard]] std::optional<double> shownProgress() const;
    [[nodiscard]] QString text() const;
    /// Whether the spinner shows (states 0 and 1).
    [[nodiscard]] bool spins() const;
    /// Whether the trailing arrow shows (summary entries in states 2 and 3).
    [[nodiscard]] bool showsArrow() const;
    [[nodiscard]] bool isColumn() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void click();
    [[nodiscard]] const Media* attachment() const;

    AiStatusPlace _place;
    ContentBean* _note = nullptr;
    QPointer<AiParseNotifier> _notifier;
    MediaBlockDeps _deps;
};

/// The summary button at the end of a recorded voice note, by its "summary_status".
class VoiceEndTransferButWidget final : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        /// Asks the server to summarise the recording again (status 3).
        std::function<void()> onSummary;
        /// Opens the note detail dialog (status 2).
        std::function<void()> openDetail;
    };
    VoiceEndTransferButWidget(ContentBean note, Actions actions, MediaBlockDeps deps,
                              QWidget* parent = nullptr);

    [[nodiscard]] QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ContentBean _note;
    Actions _actions;
    MediaBlockDeps _deps;
};

}  // namespace vorlen::controls
