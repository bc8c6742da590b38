#pragma once

#include <QDialog>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "writing/template_writing_rules.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace vorlen {
class RealtimeVoiceInputController;
struct RealtimeVoiceInputOptions;
}  // namespace vorlen

namespace vorlen::writing::ui {

class ProgressRing;

/// "重新写作": the user's feedback on a finished document, typed or dictated, at most 3000 code
/// points; submitting while dictating waits for the final transcript.
class GovernmentWritingRegenerateDialog final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kMaxRunes = 3000;

    GovernmentWritingRegenerateDialog(std::function<void(RealtimeVoiceInputOptions&)> voiceOptions,
                                      std::function<void(QString)> sendAction, QWidget* parent = nullptr);
    ~GovernmentWritingRegenerateDialog() override;

    [[nodiscard]] QPlainTextEdit* feedback() const { return _text; }
    [[nodiscard]] QPushButton* submitButton() const { return _submit; }
    [[nodiscard]] QToolButton* closeButton() const { return _close; }
    [[nodiscard]] QToolButton* microphone() const { return _mic; }
    /// The ring the submit button shows while submitting.
    [[nodiscard]] QWidget* submitRing() const;
    [[nodiscard]] QString counterText() const;
    [[nodiscard]] bool canSubmit() const;
    [[nodiscard]] QString feedbackResult() const { return _result; }
    void applyVoiceTranscript(const QString& transcript);

protected:
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onTextChanged();
    void onMicrophone();
    QCoro::Task<> submit();
    void refresh();

    QPlainTextEdit* _text = nullptr;
    QPushButton* _submit = nullptr;
    QToolButton* _close = nullptr;
    QToolButton* _mic = nullptr;
    ProgressRing* _ring = nullptr;
    QLabel* _counter = nullptr;
    std::function<void(QString)> _sendAction;
    std::unique_ptr<RealtimeVoiceInputController> _voice;
    writing_rules::VoiceInsertion _insertion;
    bool _isSubmitting = false;
    bool _applying = false;
    QString _result;
};

/// Shows the dialog: the trimmed feedback, or none when it was closed.
QCoro::Task<std::optional<QString>> showGovernmentWritingRegenerateDialog(
    QWidget* parent, std::function<void(RealtimeVoiceInputOptions&)> voiceOptions,
    std::function<void(QString)> sendAction);

/// "确认退出": true to leave a filled form.
QCoro::Task<bool> confirmLeaveForm(QWidget* parent);

}  // namespace vorlen::writing::ui
