/*
 * Feeds a live voice transcript into a rich-text editor. Starting fixes an anchor at the
 * selection's start and removes the selected text; each transcript then replaces the previous one
 * there. The anchor and written length outlast stop, so a late transcript still lands in place.
 */
#include "long_note/rich_text_dictation.h"

#include <QPointer>

#include "editor/rich_text_controller.h"

namespace vorlen::long_note {

RichTextDictation::RichTextDictation(editor::RichTextController* editor, RealtimeVoiceInputOptions options,
                                     QObject* parent)
    : DictationBinding(parent), _editor(editor) {
    // The callback may outlive this binding, so it holds a guarded pointer.
    QPointer<RichTextDictation> self(this);
    options.onTranscript = [self](const QString& transcript) {
        if (self) {
            self->apply(transcript);
        }
    };
    _voice = std::make_unique<RealtimeVoiceInputController>(std::move(options));
    connect(_voice.get(), &RealtimeVoiceInputController::stateChanged, this, &DictationBinding::stateChanged);
}

RichTextDictation::~RichTextDictation() {
    _voice->dispose();
}

bool RichTextDictation::isActive() const {
    const RealtimeVoiceInputState state = _voice->state();
    return state == RealtimeVoiceInputState::preparing || state == RealtimeVoiceInputState::recording;
}

void RichTextDictation::start() {
    if (isActive()) {
        return;
    }
    const editor::TextSelection sel = _editor->selection();
    _anchor = sel.start();
    _written = 0;
    // The selection gives way to what is said.
    if (sel.end() > sel.start()) {
        _editor->replaceText(sel.start(), sel.end() - sel.start(), QString(),
                             editor::TextSelection::collapsed(sel.start()));
    }
    QCoro::Task<bool> starting = _voice->start();
    Q_UNUSED(starting);
}

void RichTextDictation::stop() {
    QCoro::Task<QString> stopping = _voice->stop();
    Q_UNUSED(stopping);
}

void RichTextDictation::stopForSubmit() {
    if (isActive()) {
        stop();
    }
}

void RichTextDictation::apply(const QString& transcript) {
    const int length = int(_editor->plainText().size());
    // The clamps keep the document's last character out of reach and absorb edits made meanwhile.
    // With length 5, anchor 2 and 2 written, characters 2 and 3 are replaced. If the text has
    // shrunk to length 2, the position becomes 1 and nothing is removed.
    const int at = std::clamp(_anchor, 0, std::max(length - 1, 0));
    const int written = std::clamp(_written, 0, std::max(length - 1 - at, 0));
    _editor->replaceText(at, written, transcript,
                         editor::TextSelection::collapsed(at + int(transcript.size())));
    _anchor = at;
    _written = int(transcript.size());
    Q_EMIT transcriptApplied();
}

}  // namespace vorlen::long_note
