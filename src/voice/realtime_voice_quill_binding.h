#pragma once

#include <QPointer>

#include <memory>

#include "editor/delta.h"
#include "notes/composer/dictation_binding.h"
#include "voice/realtime_voice_input_controller.h"

namespace vorlen {

namespace editor {
class RichTextController;
}

/// Dictation into one rich-text editor: the live transcript goes in at the caret (over the
/// selection) and grows in place while the user speaks; any edit or caret move by the user ends
/// it, and what was written stays.
class RealtimeVoiceQuillBinding final : public notes::DictationBinding {
    Q_OBJECT

public:
    /// `voice`: the window's slot, sessions and message hooks; its `onTranscript` is the
    /// binding's own.
    RealtimeVoiceQuillBinding(editor::RichTextController* editor, RealtimeVoiceInputOptions voice,
                              QObject* parent = nullptr);
    ~RealtimeVoiceQuillBinding() override;

    /// Bindings of any editor over the same options.
    [[nodiscard]] static notes::DictationFactory factory(RealtimeVoiceInputOptions voice);

    [[nodiscard]] bool isActive() const override { return _voice->isBusy(); }
    [[nodiscard]] notes::DictationPhase phase() const override;
    [[nodiscard]] double level() const override { return _voice->volume(); }
    void start() override;
    void stop() override;
    void stopForSubmit() override;
    void dispose();

    [[nodiscard]] RealtimeVoiceInputController& voiceController() const { return *_voice; }

private:
    void onVoiceState(RealtimeVoiceInputState state);
    void prepare();
    void applyTranscript(const QString& text);
    void onEditorChange();

    QPointer<editor::RichTextController> _editor;
    std::unique_ptr<RealtimeVoiceInputController> _voice;
    int _anchor = 0;
    int _replaced = 0;
    int _expectedCaret = 0;
    editor::Delta _snapshot;
    bool _applying = false;
    bool _suppressed = false;
    bool _disposed = false;
    RealtimeVoiceInputState _lastState = RealtimeVoiceInputState::idle;
};

}  // namespace vorlen
