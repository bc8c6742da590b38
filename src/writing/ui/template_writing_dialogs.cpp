/*
 * Asks for feedback on a rewrite, and for confirmation before leaving a form, through window-modal
 * dialogs whose answers are awaited as coroutines. In the feedback dialog, typing and dictation
 * both change one text box: typing passes through onTextChanged, while transcripts are merged into
 * the text remembered when recording began. Both end in refresh, which derives the counter, button
 * and ring from the text and _isSubmitting. Submitting first stops a running dictation, then
 * checks the text again before accepting.
 */
#include "writing/ui/template_writing_dialogs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/theme.h"
#include "foundation/ui/dialog_finished.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "notes/composer/ui/dictation_button.h"
#include "voice/realtime_voice_input_controller.h"
#include "writing/ui/controller_dictation.h"
#include "writing/ui/progress_ring.h"

namespace vorlen::writing::ui {

namespace rules = writing_rules;

GovernmentWritingRegenerateDialog::GovernmentWritingRegenerateDialog(
    std::function<void(RealtimeVoiceInputOptions&)> voiceOptions, std::function<void(QString)> sendAction,
    QWidget* parent)
    : QDialog(parent), _sendAction(std::move(sendAction)) {
    setObjectName(QStringLiteral("regenerate-dialog"));
    setWindowTitle(QStringLiteral("重新写作"));
    setMaximumWidth(520);
    auto* column = new QVBoxLayout(this);
    auto* header = new QHBoxLayout();
    auto* title = plainLabel(QStringLiteral("重新写作"), this);
    header->addWidget(title, 1);
    _close = new QToolButton(this);
    _close->setIcon(
        QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_closeWindow.svg"), QSize(14, 14), 2.0)));
    _close->setIconSize(QSize(14, 14));
    _close->setToolTip(QStringLiteral("关闭"));
    header->addWidget(_close);
    column->addLayout(header);
    _text = new QPlainTextEdit(this);
    _text->setPlaceholderText(QStringLiteral("说出您不满意与需要调整的地方"));
    _text->setFixedHeight(188);
    column->addWidget(_text);
    auto* tools = new QHBoxLayout();
    tools->addStretch();
    _counter = plainLabel(this);
    _counter->setObjectName(QStringLiteral("feedback-counter"));
    tools->addWidget(_counter);
    column->addLayout(tools);
    _submit = new QPushButton(QStringLiteral("提交"), this);
    _submit->setMinimumHeight(46);
    column->addWidget(_submit);
    // While submitting: a small ring left of the label.
    _ring = new ProgressRing(16, 2, _submit, Theme::current().colors.onDark);
    _ring->hide();
    connect(_close, &QToolButton::clicked, this, [this] {
        if (!_isSubmitting) {
            reject();
        }
    });
    connect(_text, &QPlainTextEdit::textChanged, this, &GovernmentWritingRegenerateDialog::onTextChanged);
    connect(_submit, &QPushButton::clicked, this, [this] {
        // A QCoro task starts running at once and carries on after its handle is dropped, so the
        // slot need not wait.
        QCoro::Task<> submitting = submit();
        Q_UNUSED(submitting);
    });
    if (voiceOptions) {
        RealtimeVoiceInputOptions options;
        voiceOptions(options);
        QPointer<GovernmentWritingRegenerateDialog> self(this);
        // The callback holds a guarded pointer, so a transcript that arrives after the dialog is
        // destroyed does nothing.
        options.onTranscript = [self](const QString& transcript) {
            if (self) {
                self->applyVoiceTranscript(transcript);
            }
        };
        _voice = std::make_unique<RealtimeVoiceInputController>(std::move(options));
        connect(_voice.get(), &RealtimeVoiceInputController::stateChanged, this,
                [this] { _text->setReadOnly(_voice->isBusy()); });
        // The shared microphone at the box's top right; the text keeps clear of it.
        _mic = new notes::DictationButton(
            std::make_unique<ControllerDictation>(
                _voice.get(), [this] { onMicrophone(); }, [this] { onMicrophone(); }),
            QString(), QString(), _text);
        _text->setStyleSheet(QStringLiteral("QPlainTextEdit{padding-right:40px;}"));
        _text->installEventFilter(this);
    } else {
        _mic = new QToolButton(this);
        _mic->hide();
    }
    _text->setFocus();
    refresh();
}

QWidget* GovernmentWritingRegenerateDialog::submitRing() const {
    return _ring;
}

bool GovernmentWritingRegenerateDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _text && event->type() == QEvent::Resize && _mic) {
        // Keeps the microphone 8 px from the top and right edges: in a box 480 wide, a button 24
        // wide goes to x = 448.
        _mic->move(_text->width() - 8 - _mic->width(), 8);
    }
    return QDialog::eventFilter(watched, event);
}

GovernmentWritingRegenerateDialog::~GovernmentWritingRegenerateDialog() {
    if (_voice) {
        _voice->dispose();
    }
}

QString GovernmentWritingRegenerateDialog::counterText() const {
    // Counts code points, not QString's UTF-16 units, so an emoji stored as a surrogate pair
    // counts once. The count includes surrounding spaces, which canSubmit trims before measuring.
    return QStringLiteral("%1/%2")
        .arg(rules::lengthIn(_text->toPlainText(), rules::LengthUnit::codePoints))
        .arg(kMaxRunes);
}

bool GovernmentWritingRegenerateDialog::canSubmit() const {
    const QString trimmed = _text->toPlainText().trimmed();
    return !_isSubmitting && !trimmed.isEmpty() &&
           rules::lengthIn(trimmed, rules::LengthUnit::codePoints) <= kMaxRunes;
}

// Escape and the window's own close button also end up here in QDialog, so this check keeps the
// dialog open during a submit, not just the disabled close button.
void GovernmentWritingRegenerateDialog::reject() {
    if (!_isSubmitting) {
        QDialog::reject();
    }
}

void GovernmentWritingRegenerateDialog::onTextChanged() {
    // setPlainText emits textChanged synchronously; the flag stops the handler from running again
    // for changes made by this class.
    if (_applying) {
        return;
    }
    const QString now = _text->toPlainText();
    if (rules::lengthIn(now, rules::LengthUnit::codePoints) > kMaxRunes) {
        const QString cut = rules::leftIn(now, kMaxRunes, rules::LengthUnit::codePoints);
        // setPlainText sends the caret to the start, so it is saved first and capped at the
        // shortened length. Text is cut from the end: typing at position 10 of a full box keeps
        // the new character and drops the last one.
        const int caret = std::min<int>(_text->textCursor().position(), int(cut.size()));
        _applying = true;
        _text->setPlainText(cut);
        _applying = false;
        QTextCursor cursor = _text->textCursor();
        cursor.setPosition(caret);
        _text->setTextCursor(cursor);
    }
    refresh();
}

void GovernmentWritingRegenerateDialog::refresh() {
    _counter->setText(counterText());
    _submit->setEnabled(canSubmit());
    _submit->setText(QStringLiteral("提交"));
    _ring->setVisible(_isSubmitting);
    if (_isSubmitting) {
        const int label = _submit->fontMetrics().horizontalAdvance(_submit->text());
        // Places the 16 px ring 6 px left of the centred label. With a button 472 wide and a label
        // 28 wide, x is 222 - 22 = 200, so the ring ends at 216 and the label begins at 222.
        _ring->move((_submit->width() - label) / 2 - 16 - 6, (_submit->height() - 16) / 2);
    }
    _close->setEnabled(!_isSubmitting);
}

void GovernmentWritingRegenerateDialog::onMicrophone() {
    // A press while the controller is still preparing is ignored: it neither stops nor starts a
    // recording.
    if (!_voice || _voice->state() == RealtimeVoiceInputState::preparing) {
        return;
    }
    if (_voice->state() == RealtimeVoiceInputState::recording) {
        if (_sendAction) {
            _sendAction(QStringLiteral("1274"));
        }
        _text->setFocus();
        QCoro::Task<QString> stopping = _voice->stop();
        Q_UNUSED(stopping);
        return;
    }
    if (_sendAction) {
        _sendAction(QStringLiteral("1273"));
    }
    const QTextCursor cursor = _text->textCursor();
    // Must be taken before recording starts, since later transcripts are placed relative to this
    // text and selection. Without a selection, start and end are equal.
    _insertion =
        rules::VoiceInsertion::at(_text->toPlainText(), cursor.selectionStart(), cursor.selectionEnd());
    _text->setFocus();
    QCoro::Task<bool> starting = _voice->start();
    Q_UNUSED(starting);
}

void GovernmentWritingRegenerateDialog::applyVoiceTranscript(const QString& transcript) {
    // A transcript can still arrive after the dialog has closed; it must not alter the text then.
    if (!isVisible()) {
        return;
    }
    int caret = 0;
    const QString next = _insertion.apply(transcript, kMaxRunes, rules::LengthUnit::codePoints, &caret);
    _applying = true;
    _text->setPlainText(next);
    _applying = false;
    QTextCursor cursor = _text->textCursor();
    cursor.setPosition(std::clamp(caret, 0, int(next.size())));
    _text->setTextCursor(cursor);
    // The change handler was suppressed above, so the counter and button are updated here.
    refresh();
}

QCoro::Task<> GovernmentWritingRegenerateDialog::submit() {
    if (!canSubmit()) {
        co_return;
    }
    // Set before the first suspension, so a second click fails canSubmit and reject is blocked
    // while dictation stops.
    _isSubmitting = true;
    refresh();
    QPointer<GovernmentWritingRegenerateDialog> self(this);
    if (_voice && _voice->isBusy()) {
        auto stopping = _voice->stop();
        co_await stopping;
        // The dialog may be destroyed while this coroutine is suspended, so no member may be
        // touched before this check.
        if (!self) {
            co_return;
        }
    }
    // Read again because transcripts delivered during the stop may have changed the text that
    // canSubmit approved.
    const QString trimmed = _text->toPlainText().trimmed();
    if (isVisible() && !trimmed.isEmpty() &&
        rules::lengthIn(trimmed, rules::LengthUnit::codePoints) <= kMaxRunes) {
        _result = trimmed;
        _isSubmitting = false;
        accept();
        co_return;
    }
    // The text no longer qualifies, for example because it is now empty, so the dialog returns to
    // editing instead of closing.
    _isSubmitting = false;
    refresh();
}

QCoro::Task<std::optional<QString>> showGovernmentWritingRegenerateDialog(
    QWidget* parent, std::function<void(RealtimeVoiceInputOptions&)> voiceOptions,
    std::function<void(QString)> sendAction) {
    QPointer<GovernmentWritingRegenerateDialog> dialog =
        new GovernmentWritingRegenerateDialog(std::move(voiceOptions), std::move(sendAction), parent);
    // open returns immediately and the event loop keeps running; the coroutine resumes when the
    // dialog finishes. A dialog destroyed in the meantime counts as cancelled.
    dialog->open();
    DialogFinished finished(dialog);
    const int result = co_await finished;
    if (!dialog) {
        co_return std::nullopt;
    }
    // The feedback is copied out before deletion is scheduled. An empty optional means cancelled,
    // which callers can tell apart from submitted text.
    const QString feedback = dialog->feedbackResult();
    dialog->deleteLater();
    if (result != QDialog::Accepted) {
        co_return std::nullopt;
    }
    co_return feedback;
}

QCoro::Task<bool> confirmLeaveForm(QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("confirm-leave"));
    dialog->setWindowTitle(QStringLiteral("确认退出"));
    auto* column = new QVBoxLayout(dialog);
    column->addWidget(plainLabel(QStringLiteral("确认退出"), dialog));
    column->addWidget(plainLabel(QStringLiteral("返回模板后，当前填写内容将会丢失。"), dialog));
    auto* row = new QHBoxLayout();
    auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
    auto* leave = new QPushButton(QStringLiteral("确认退出"), dialog);
    leave->setObjectName(QStringLiteral("confirm-leave-ok"));
    row->addWidget(cancel);
    row->addWidget(leave);
    column->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(leave, &QPushButton::clicked, dialog, &QDialog::accept);
    // The parent owns the dialog and may delete it during the wait, hence the guard around
    // deleteLater.
    QPointer<QDialog> shown(dialog);
    dialog->open();
    DialogFinished finished(dialog);
    const int result = co_await finished;
    if (shown) {
        shown->deleteLater();
    }
    // Only the leave button accepts; Cancel, Escape and closing the window all give false, so the
    // form stays.
    co_return result == QDialog::Accepted;
}

}  // namespace vorlen::writing::ui
