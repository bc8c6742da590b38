#include "writing/ui/voice_text_form_field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "voice/realtime_voice_input_controller.h"

namespace vorlen::writing::ui {

namespace rules = writing_rules;

namespace {

QString digitsOnly(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            out += c;
        }
    }
    return out;
}

}  // namespace

VoiceTextFormField::VoiceTextFormField(const QString& text, Options options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)), _accepted(text) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    _input = new QPlainTextEdit(text, this);
    _input->setPlaceholderText(_options.hint);
    _input->setTabChangesFocus(true);
    const int line = _input->fontMetrics().lineSpacing();
    _input->setMinimumHeight(line * _options.minLines + 26);
    _input->setMaximumHeight(line * _options.maxLines + 26);
    _input->viewport()->installEventFilter(this);
    row->addWidget(_input, 1);
    if (!_options.suffix.trimmed().isEmpty()) {
        _suffix = plainLabel(_options.suffix, this);
        row->addWidget(_suffix);
    }
    _mic = new QToolButton(this);
    _mic->setObjectName(QStringLiteral("voice-input"));
    _mic->setText(QStringLiteral("语音输入"));
    _mic->setCursor(Qt::PointingHandCursor);
    row->addWidget(_mic, 0, Qt::AlignBottom);
    column->addLayout(row);
    if (_options.maxLength) {
        _counter = plainLabel(this);
        _counter->setAlignment(Qt::AlignRight);
        column->addWidget(_counter);
    }
    setError(_options.error);
    updateCounter();
    connect(_input->document(), &QTextDocument::contentsChanged, this,
            &VoiceTextFormField::onContentsChanged);
    connect(_mic, &QToolButton::clicked, this, &VoiceTextFormField::onMicrophone);
    if (_options.voiceOptions) {
        RealtimeVoiceInputOptions voice;
        _options.voiceOptions(voice);
        QPointer<VoiceTextFormField> self(this);
        voice.onTranscript = [self](const QString& transcript) {
            if (self) {
                self->applyVoiceTranscript(transcript);
            }
        };
        _voice = std::make_unique<RealtimeVoiceInputController>(std::move(voice));
        connect(_voice.get(), &RealtimeVoiceInputController::stateChanged, this,
                &VoiceTextFormField::followVoiceState);
    } else {
        _mic->hide();
    }
}

VoiceTextFormField::~VoiceTextFormField() {
    // Ends a dictation still running and frees the window's dictation slot.
    if (_voice) {
        _voice->dispose();
    }
}

void VoiceTextFormField::setText(const QString& text) {
    if (text == _input->toPlainText()) {
        return;
    }
    _applying = true;
    _input->setPlainText(text);
    _accepted = text;
    _applying = false;
    _input->moveCursor(QTextCursor::End);
    updateCounter();
}

QString VoiceTextFormField::text() const {
    return _input->toPlainText();
}

void VoiceTextFormField::setError(bool error) {
    const Theme& theme = Theme::current();
    _input->setStyleSheet(QStringLiteral("QPlainTextEdit{background:%1;border:1px solid %2;border-radius:6px;"
                                         "padding:8px 10px;font-size:14px;}")
                              .arg(Theme::css(theme.colors.surface),
                                   Theme::css(error ? theme.colors.dangerRed : theme.colors.divider)));
}

void VoiceTextFormField::onContentsChanged() {
    if (_applying) {
        return;
    }
    const QString now = _input->toPlainText();
    QString allowed = _options.integer ? digitsOnly(now) : now;
    if (_options.maxLength && rules::lengthIn(allowed, rules::LengthUnit::graphemes) > *_options.maxLength) {
        // Typing or pasting past the limit is refused: the earlier text stays.
        allowed = _accepted;
    }
    if (allowed != now) {
        // The caret keeps its place before the characters that were refused.
        const int caret = _input->textCursor().position() - int(now.size() - allowed.size());
        _applying = true;
        _input->setPlainText(allowed);
        _applying = false;
        QTextCursor cursor = _input->textCursor();
        cursor.setPosition(std::clamp(caret, 0, int(allowed.size())));
        _input->setTextCursor(cursor);
    }
    if (allowed == _accepted && allowed != now) {
        updateCounter();
        return;
    }
    _accepted = allowed;
    updateCounter();
    Q_EMIT textEdited(allowed);
}

void VoiceTextFormField::updateCounter() {
    if (_counter && _options.maxLength) {
        _counter->setText(QStringLiteral("%1/%2")
                              .arg(rules::lengthIn(_input->toPlainText(), rules::LengthUnit::graphemes))
                              .arg(*_options.maxLength));
    }
}

void VoiceTextFormField::onMicrophone() {
    if (!_voice || _voice->state() == RealtimeVoiceInputState::preparing) {
        return;
    }
    if (_voice->state() == RealtimeVoiceInputState::recording) {
        if (_options.sendAction) {
            _options.sendAction(QStringLiteral("1274"));
        }
        _input->setFocus();
        QCoro::Task<QString> stopping = _voice->stop();
        Q_UNUSED(stopping);
        return;
    }
    if (_options.sendAction) {
        _options.sendAction(QStringLiteral("1273"));
    }
    prepareVoiceInsertion();
    QCoro::Task<bool> starting = _voice->start();
    Q_UNUSED(starting);
}

void VoiceTextFormField::prepareVoiceInsertion() {
    const QTextCursor cursor = _input->textCursor();
    const bool placed = _input->hasFocus() || cursor.hasSelection() || cursor.position() != 0 ||
                        _input->property("caretPlaced").toBool();
    _insertion = placed ? rules::VoiceInsertion::at(_input->toPlainText(), cursor.selectionStart(),
                                                    cursor.selectionEnd())
                        : rules::VoiceInsertion::at(_input->toPlainText(), -1, -1);
    _input->setFocus();
}

void VoiceTextFormField::applyVoiceTranscript(const QString& transcript) {
    if (!isVisible()) {
        return;
    }
    const QString spoken = _options.integer ? digitsOnly(transcript) : transcript;
    int caret = 0;
    const QString next = _insertion.apply(spoken, _options.maxLength, rules::LengthUnit::codePoints, &caret);
    _applying = true;
    _input->setPlainText(next);
    _applying = false;
    QTextCursor cursor = _input->textCursor();
    cursor.setPosition(std::clamp(caret, 0, int(next.size())));
    _input->setTextCursor(cursor);
    _accepted = next;
    updateCounter();
    Q_EMIT textEdited(next);
}

void VoiceTextFormField::followVoiceState() {
    _input->setReadOnly(_voice && _voice->isBusy());
    const bool recording = _voice && _voice->state() == RealtimeVoiceInputState::recording;
    _mic->setText(recording ? QStringLiteral("结束语音") : QStringLiteral("语音输入"));
    _mic->setEnabled(!_voice || _voice->state() != RealtimeVoiceInputState::preparing);
}

void VoiceTextFormField::stopForManualCaret() {
    if (!_voice || !_voice->isBusy()) {
        return;
    }
    const int clicked = _input->textCursor().position();
    QPointer<VoiceTextFormField> self(this);
    QCoro::Task<QString> stopping = _voice->stop();
    // The final transcript may still arrive; the caret then goes back to the clicked place.
    QCoro::connect(std::move(stopping), this, [self, clicked](const QString&) {
        if (!self || !self->isVisible()) {
            return;
        }
        QTextCursor cursor = self->_input->textCursor();
        cursor.setPosition(std::clamp(clicked, 0, int(self->_input->toPlainText().size())));
        self->_input->setTextCursor(cursor);
        self->_input->setFocus();
    });
}

bool VoiceTextFormField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _input->viewport() && event->type() == QEvent::MouseButtonRelease) {
        _input->setProperty("caretPlaced", true);
        if (_voice && _voice->isBusy()) {
            stopForManualCaret();
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vorlen::writing::ui
