#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "writing/template_writing_rules.h"

class QLabel;
class QToolButton;

namespace vorlen {
class RealtimeVoiceInputController;
struct RealtimeVoiceInputOptions;
}  // namespace vorlen

namespace vorlen::writing::ui {

/// A multi-line text input with a microphone: typed text is limited (by user-perceived
/// characters) and, for an integer field, digits only; a dictation writes its live transcript
/// between the text before and after the caret (replacing a selection), cut to the limit in code
/// points. While dictating the text is read-only; a click into it stops the dictation and keeps
/// the caret where the click put it.
class VoiceTextFormField final : public QWidget {
    Q_OBJECT

public:
    struct Options {
        int minLines = 2;
        int maxLines = 3;
        std::optional<qsizetype> maxLength;
        bool integer = false;
        QString hint;
        QString suffix;
        bool error = false;
        /// Fills in the dictation's session and slot; no microphone without it.
        std::function<void(RealtimeVoiceInputOptions&)> voiceOptions;
        /// Usage events of the microphone ("1273" start, "1274" stop).
        std::function<void(QString)> sendAction;
    };

    VoiceTextFormField(const QString& text, Options options, QWidget* parent = nullptr);
    ~VoiceTextFormField() override;

    /// The page's value: replaced (caret at the end) only when it differs from the text held.
    void setText(const QString& text);
    [[nodiscard]] QString text() const;
    void setError(bool error);
    [[nodiscard]] QPlainTextEdit* input() const { return _input; }
    [[nodiscard]] QToolButton* microphone() const { return _mic; }
    /// The length counter ("3/50"); none without a maximum length.
    [[nodiscard]] QLabel* counter() const { return _counter; }
    [[nodiscard]] RealtimeVoiceInputController* voice() const { return _voice.get(); }

    /// The dictation's transcript so far (the controller calls it).
    void applyVoiceTranscript(const QString& transcript);

Q_SIGNALS:
    void textEdited(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onContentsChanged();
    void startVoice();
    void stopVoice();
    void placeMicrophone();
    void prepareVoiceInsertion();
    void stopForManualCaret();
    void followVoiceState();
    void updateCounter();

    Options _options;
    QPlainTextEdit* _input = nullptr;
    QToolButton* _mic = nullptr;
    QLabel* _counter = nullptr;
    QLabel* _suffix = nullptr;
    std::unique_ptr<RealtimeVoiceInputController> _voice;
    writing_rules::VoiceInsertion _insertion;
    QString _accepted;  // the last text that passed the limits
    bool _applying = false;
};

}  // namespace vorlen::writing::ui
