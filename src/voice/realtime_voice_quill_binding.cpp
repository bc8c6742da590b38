/*
 * Mirrors a growing transcript into an editor by replacing one tracked range. When the voice
 * controller enters preparing, prepare() records the range and a document snapshot;
 * applyTranscript then swaps the range for each new whole text and renews the snapshot.
 * onEditorChange compares the editor with that snapshot and the expected caret, and a difference
 * sets _suppressed, which blocks further writes until the next prepare().
 */
#include "voice/realtime_voice_quill_binding.h"

#include <algorithm>

#include "editor/rich_text_controller.h"

namespace vorlen {

RealtimeVoiceQuillBinding::RealtimeVoiceQuillBinding(editor::RichTextController* editor,
                                                     RealtimeVoiceInputOptions voice, QObject* parent)
    : notes::DictationBinding(parent), _editor(editor) {
    QPointer<RealtimeVoiceQuillBinding> self(this);
    voice.onTranscript = [self](const QString& text) {
        if (self) {
            self->applyTranscript(text);
        }
    };
    _voice = std::make_unique<RealtimeVoiceInputController>(std::move(voice));
    connect(_voice.get(), &RealtimeVoiceInputController::stateChanged, this,
            &RealtimeVoiceQuillBinding::onVoiceState);
    connect(_voice.get(), &RealtimeVoiceInputController::transcriptChanged, this,
            &notes::DictationBinding::stateChanged);
    connect(_voice.get(), &RealtimeVoiceInputController::volumeChanged, this,
            &notes::DictationBinding::stateChanged);
    if (_editor) {
        connect(_editor, &editor::RichTextController::changed, this,
                &RealtimeVoiceQuillBinding::onEditorChange);
        _snapshot = _editor->document()->delta();
    }
}

RealtimeVoiceQuillBinding::~RealtimeVoiceQuillBinding() {
    dispose();
}

notes::DictationFactory RealtimeVoiceQuillBinding::factory(RealtimeVoiceInputOptions voice) {
    // Each binding gets its own copy of the options, while the manager pointer in them stays
    // shared, so bindings from one factory compete for the same slot.
    return [voice](editor::RichTextController* editor) -> std::unique_ptr<notes::DictationBinding> {
        return std::make_unique<RealtimeVoiceQuillBinding>(editor, voice);
    };
}

notes::DictationPhase RealtimeVoiceQuillBinding::phase() const {
    switch (_voice->state()) {
        case RealtimeVoiceInputState::preparing:
            return notes::DictationPhase::preparing;
        case RealtimeVoiceInputState::recording:
            return notes::DictationPhase::recording;
        // The error state also reads as idle here; its text travels through onErrorMessage.
        default:
            return notes::DictationPhase::idle;
    }
}

void RealtimeVoiceQuillBinding::start() {
    if (!_disposed) {
        (void)_voice->start();
    }
}

void RealtimeVoiceQuillBinding::stop() {
    if (!_disposed) {
        (void)_voice->stop();
    }
}

void RealtimeVoiceQuillBinding::stopForSubmit() {
    if (_disposed) {
        return;
    }
    // Set even when not busy, because a stop already running can still deliver a final transcript,
    // which must not be written after the submit.
    _suppressed = true;
    if (_voice->isBusy()) {
        (void)_voice->stop();
    }
}

void RealtimeVoiceQuillBinding::dispose() {
    if (_disposed) {
        return;
    }
    _disposed = true;
    if (_editor) {
        disconnect(_editor, nullptr, this, nullptr);
    }
    disconnect(_voice.get(), nullptr, this, nullptr);
    _voice->dispose();
}

void RealtimeVoiceQuillBinding::onVoiceState(RealtimeVoiceInputState state) {
    if (state != _lastState) {
        if (state == RealtimeVoiceInputState::preparing) {
            // Runs inside the controller's start(), before the session is created, so the range is
            // fixed before a transcript can arrive.
            prepare();
        }
        _lastState = state;
    }
    Q_EMIT stateChanged();
}

void RealtimeVoiceQuillBinding::prepare() {
    if (!_editor) {
        return;
    }
    const editor::TextSelection selection = _editor->selection();
    // Keeps the document's last position out of the range: with length 10 and selection 4 to 10,
    // `last` is 9, _anchor 4 and _replaced 5.
    const int last = std::max(0, _editor->document()->length() - 1);
    const int start = std::clamp(selection.start(), 0, last);
    const int end = std::clamp(selection.end(), start, last);
    _anchor = start;
    _replaced = end - start;
    _expectedCaret = start;
    _suppressed = false;
    _snapshot = _editor->document()->delta();
    focusEditor();
}

void RealtimeVoiceQuillBinding::applyTranscript(const QString& text) {
    if (_disposed || text.isEmpty() || _suppressed || !_editor) {
        return;
    }
    const int length = _editor->document()->length();
    // With anchor 4 and three selected characters, "ab" removes 3, inserts 2 and puts the caret at
    // 6; the following "abcd" removes those 2, inserts 4 and moves it to 8.
    const int b = std::clamp(_anchor, 0, std::max(0, length - 1));
    const int n = std::clamp(_replaced, 0, std::max(0, length - b));
    const int c = b + int(text.size());
    editor::Delta change;
    change.retain(b);
    if (n > 0) {
        change.remove(n);
    }
    change.insert(text);
    // Keeps onEditorChange from taking a change signal raised by compose() for a user edit.
    _applying = true;
    _expectedCaret = c;
    const bool applied = _editor->compose(change, editor::TextSelection::collapsed(c));
    if (applied) {
        _replaced = int(text.size());
        _snapshot = _editor->document()->delta();
    }
    _applying = false;
    if (!applied) {
        return;
    }
    Q_EMIT transcriptApplied();
    focusEditor();
}

void RealtimeVoiceQuillBinding::onEditorChange() {
    // Stopping counts as well, since the state is already idle then but the final transcript may
    // still come.
    if (_disposed || _applying || !_editor || (!_voice->isBusy() && !_voice->isStopping())) {
        return;
    }
    const editor::TextSelection selection = _editor->selection();
    if (_editor->document()->delta() != _snapshot || !selection.isCollapsed() ||
        selection.extentOffset != _expectedCaret) {
        _suppressed = true;
        if (_voice->isBusy()) {
            (void)_voice->stop();
        }
    }
}

}  // namespace vorlen
