#include "writing/ui/voice_text_form_field.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "notes/composer/ui/dictation_button.h"
#include "voice/realtime_voice_input_controller.h"
#include "writing/ui/controller_dictation.h"

namespace vorlen::writing::ui {

namespace rules = writing_rules;

namespace {

constexpr int kPadY = 12;
constexpr int kPadRight = 52;
/// The microphone's distance from the box's right edge, without and with a suffix text.
constexpr int kMicRight = 8;
constexpr int kMicRightBesideSuffix = 30;
/// The counter's distance from the box's right and bottom edges.
constexpr int kCounterInset = 8;
constexpr int kCounterBottom = 5;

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
    _input = new QPlainTextEdit(text, this);
    _input->setPlaceholderText(_options.hint);
    _input->setTabChangesFocus(true);
    _input->viewport()->installEventFilter(this);
    _input->installEventFilter(this);
    column->addWidget(_input);
    // As high as its box (and counter) want: a taller slot leaves no gap inside the field.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    if (!_options.suffix.trimmed().isEmpty()) {
        // The suffix sits inside the input's box, at its right end, left of the microphone.
        _suffix = plainLabel(_options.suffix, _input);
        _suffix->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (_options.maxLength) {
        // The counter sits inside the box too, at its bottom right under the microphone.
        _counter = plainLabel(_input);
        _counter->setObjectName(QStringLiteral("lengthCounter"));
        _counter->setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont small = _counter->font();
        small.setPixelSize(12);
        _counter->setFont(small);
        _counter->setStyleSheet(QStringLiteral("color:%1;background:transparent;")
                                    .arg(Theme::css(Theme::current().colors.tertiaryText)));
        _counter->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    }
    setError(_options.error);
    const int line = _input->fontMetrics().lineSpacing();
    _input->setMinimumHeight(line * _options.minLines + 2 * kPadY + 2);
    _input->setMaximumHeight(line * _options.maxLines + 2 * kPadY + 2);
    updateCounter();
    connect(_input->document(), &QTextDocument::contentsChanged, this,
            &VoiceTextFormField::onContentsChanged);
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
        auto* dictation =
            new notes::DictationButton(std::make_unique<ControllerDictation>(
                                           _voice.get(), [this] { startVoice(); }, [this] { stopVoice(); }),
                                       QString(), QString(), this);
        _mic = dictation;
    } else {
        _mic = new QToolButton(this);
        _mic->hide();
    }
    _mic->raise();
    placeMicrophone();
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
    // 52 at the right: the text never runs under the microphone, nor under a counter that fits
    // that margin; a wider counter ("2000/2000") gets a line of its own under the text.
    int bottom = kPadY;
    if (_counter) {
        const QString widest = QStringLiteral("%1/%1").arg(*_options.maxLength);
        const QFontMetrics metrics(_counter->font());
        if (metrics.horizontalAdvance(widest) > kPadRight - kCounterInset) {
            bottom = kCounterBottom + metrics.height() + 2;
        }
    }
    // With a suffix the microphone stands 22 further left: the margin grows as much, so that the
    // text keeps the same 12 px clear of it.
    const int right = _suffix ? kPadRight + kMicRightBesideSuffix - kMicRight : kPadRight;
    // Red with an error, else light grey, and the accent green while focused.
    _input->setStyleSheet(QStringLiteral("QPlainTextEdit{background:%1;border:1px solid %2;border-radius:6px;"
                                         "padding:%3px %6px %5px 14px;font-size:14px;}"
                                         "QPlainTextEdit:focus{border-color:%4;}")
                              .arg(Theme::css(theme.colors.surface),
                                   Theme::css(error ? theme.colors.dangerRed : theme.colors.divider))
                              .arg(kPadY)
                              .arg(Theme::css(error ? theme.colors.dangerRed : theme.colors.brandGreen))
                              .arg(bottom)
                              .arg(right));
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
        placeMicrophone();
    }
}

void VoiceTextFormField::startVoice() {
    if (!_voice || _voice->isBusy()) {
        return;
    }
    if (_options.sendAction) {
        _options.sendAction(QStringLiteral("1273"));
    }
    prepareVoiceInsertion();
    QCoro::Task<bool> starting = _voice->start();
    Q_UNUSED(starting);
}

void VoiceTextFormField::stopVoice() {
    if (!_voice || _voice->state() != RealtimeVoiceInputState::recording) {
        return;
    }
    if (_options.sendAction) {
        _options.sendAction(QStringLiteral("1274"));
    }
    _input->setFocus();
    QCoro::Task<QString> stopping = _voice->stop();
    Q_UNUSED(stopping);
}

void VoiceTextFormField::placeMicrophone() {
    // Inside the input's box: 8 from its right (30 with a suffix) and 8 above its bottom edge,
    // 26 over the length counter.
    if (_counter) {
        _counter->adjustSize();
        _counter->move(_input->width() - kCounterInset - _counter->width(),
                       _input->height() - kCounterBottom - _counter->height());
    }
    if (!_mic) {
        return;  // still being built
    }
    const int right = _suffix ? kMicRightBesideSuffix : kMicRight;
    const int bottom = _counter ? 26 : 8;
    const QRect box = _input->geometry();
    _mic->move(box.right() + 1 - right - _mic->width(), box.bottom() + 1 - bottom - _mic->height());
    _mic->raise();
    if (_suffix) {
        _suffix->adjustSize();
        // Level with the microphone, wherever the counter puts it.
        _suffix->move(_input->width() - 8 - _suffix->width(),
                      _input->height() - bottom - (_mic->height() + _suffix->height()) / 2);
    }
}

void VoiceTextFormField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeMicrophone();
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
    if (watched == _input && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        placeMicrophone();
    }
    if (watched == _input->viewport() && event->type() == QEvent::MouseButtonRelease) {
        _input->setProperty("caretPlaced", true);
        if (_voice && _voice->isBusy()) {
            stopForManualCaret();
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vorlen::writing::ui
