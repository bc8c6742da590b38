#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "controls/media/media_block_deps.h"
#include "models/content_bean.h"
#include "voice/audio_state_dispatch.h"

namespace vorlen {
class PlayerUtil;
class VoiceNoteActions;
}  // namespace vorlen

namespace vorlen::voice::ui {

/// What a voice body uses of its window; empty entries leave that part inert.
struct VoiceBodyDeps {
    /// The playback registry's records by audio id (no state is followed without it).
    AudioStateDispatch* playback = nullptr;
    /// Plays the audio when the host gives no play action.
    PlayerUtil* player = nullptr;
    /// Signs an attachment's storage path for playing.
    std::function<QCoro::Task<std::optional<QString>>(QString path)> signUrl;
    /// Polish and summary of the note (their buttons do nothing without it).
    VoiceNoteActions* actions = nullptr;
    /// The summary entrance's deps and the AI switch.
    controls::MediaBlockDeps media;
    /// Opens the note's detail ("查看润色", the entrance of a finished summary).
    std::function<void(const ContentBean&)> openDetail;
};

/// What the host hands the body beside its note.
struct VoiceBodyInputs {
    /// A tap on the play bar calls it in place of playing (note, length in seconds).
    std::function<void(const ContentBean&, qint64)> onPlayTap;
    /// "重新转换".
    std::function<void()> onRetryTransText;
    /// The show-text toggle flipped; the host shows or hides the transcript it draws.
    std::function<void(bool shown)> onShowTextChanged;
    /// The transcription rows ("转换中", "转换失败"); false where the host draws them.
    bool showTransRow = true;
    /// The time's and the actions' text colour (the theme's green and grey when absent).
    std::optional<QColor> textColor;
};

/// The body of a voice or audio note under its transcript: the play bar (badge, play state from
/// the playback registry, remaining time, the summary entrance or "查看润色"), the transcription
/// rows and the AI action row. It changes no note itself: the actions save and refresh the note,
/// and the host hands the body the new one. The transcript is drawn by the host (the cards from
/// their cached documents), told by `showsTranscript`.
class VoiceContainerWidget final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kBarHeight = 40;
    static constexpr int kRowHeight = 24;
    static constexpr int kGap = 8;

    /// `note` belongs to the host and outlives the body.
    VoiceContainerWidget(ContentBean* note, VoiceBodyDeps deps, VoiceBodyInputs inputs = {},
                         QWidget* parent = nullptr);
    ~VoiceContainerWidget() override;

    /// A new or changed note: length, width and states read again; the registry is asked again
    /// only when the first attachment's file id changed.
    void setNote(ContentBean* note);

    [[nodiscard]] QString audioId() const { return _audioId; }
    [[nodiscard]] qint64 length() const { return _length; }
    [[nodiscard]] double widthFactor() const { return _factor; }
    [[nodiscard]] int barWidth() const;
    [[nodiscard]] QString timeText() const;
    [[nodiscard]] std::optional<AudioPlayInfo> record() const { return _record; }
    [[nodiscard]] bool showText() const { return _showText; }
    /// Whether the host should draw the transcript now.
    [[nodiscard]] bool showsTranscript() const;
    [[nodiscard]] QWidget* bar() const { return _bar; }
    /// The action row's and the rows' texts as shown, for the host's hit tests and checks.
    [[nodiscard]] QStringList shownTexts() const;
    /// A shown control of the body by its object name ("voicePolish", "voiceToggleText", ...).
    [[nodiscard]] QWidget* button(const QString& name) const;

    /// Re-runs the recording's summary.
    void summary();
    /// Starts a polish of the transcript.
    void polish(bool force = false);
    void toggleText();
    /// A tap on the bar outside its entrance.
    void tapBar();

    [[nodiscard]] QSize sizeHint() const override;

Q_SIGNALS:
    /// Something drawn changed (state, time, rows): hosts that render the body redraw it.
    void changed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void readNote();
    void rebuildRows();
    void relayout();
    void onRecord(const AudioPlayInfo& info);
    QCoro::Task<> playSelf(ContentBean note);
    QWidget* addButton(QWidget* row, const QString& name, const QString& text, const QString& icon,
                       std::function<void()> onTap, std::optional<QColor> color = std::nullopt);

    ContentBean* _note = nullptr;
    VoiceBodyDeps _deps;
    VoiceBodyInputs _inputs;
    QString _audioId;
    QString _fileId;
    qint64 _length = 0;
    double _factor = 0.2;
    TransTexting _trans = TransTexting::unTransText;
    bool _showText = true;
    std::optional<AudioPlayInfo> _record;
    AudioStateDispatch::Subscription _subscription;
    QWidget* _bar = nullptr;
    QWidget* _transRow = nullptr;
    QWidget* _actionRow = nullptr;
    QList<QPointer<QWidget>> _transButtons;
    QList<QPointer<QWidget>> _actionButtons;
};

/// The play bar alone, for the note-edit dialog: 36 high, the width of its length (20 more once
/// polished), the play state and time of the note's audio from the registry and "查看润色" when
/// polished; any other tap calls `onPlayTap` with the note and the length.
class BuildVoicePlayWidget final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 36;

    BuildVoicePlayWidget(ContentBean note, std::function<void(const ContentBean&, qint64)> onPlayTap,
                         qint64 length, AudioStateDispatch* playback,
                         std::function<void(const ContentBean&)> openDetail = {}, QWidget* parent = nullptr);

    [[nodiscard]] QString timeText() const;
    [[nodiscard]] int barWidth() const;
    [[nodiscard]] std::optional<AudioPlayInfo> record() const { return _record; }
    /// Where "查看润色" is drawn (empty unless polished).
    [[nodiscard]] QRect viewPolishRect() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ContentBean _note;
    std::function<void(const ContentBean&, qint64)> _onPlayTap;
    qint64 _length = 0;
    std::function<void(const ContentBean&)> _openDetail;
    std::optional<AudioPlayInfo> _record;
    AudioStateDispatch::Subscription _subscription;
};

}  // namespace vorlen::voice::ui
