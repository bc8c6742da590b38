#pragma once

#include <memory>

#include "notes/composer/dictation_binding.h"
#include "voice/realtime_voice_input_controller.h"

namespace vorlen::editor {
class RichTextController;
}

namespace vorlen::long_note {

/// Dictation into a rich-text editor: the running transcript takes the place of the one written
/// before it, from where the caret stood when the dictation started.
class RichTextDictation final : public notes::DictationBinding {
    Q_OBJECT

public:
    /// `options.onTranscript` is this binding's own; the session factory and the window's
    /// dictation slot come from the caller.
    RichTextDictation(editor::RichTextController* editor, RealtimeVoiceInputOptions options,
                      QObject* parent = nullptr);
    ~RichTextDictation() override;

    [[nodiscard]] bool isActive() const override;
    void start() override;
    void stop() override;
    void stopForSubmit() override;

private:
    void apply(const QString& transcript);

    editor::RichTextController* _editor;
    std::unique_ptr<RealtimeVoiceInputController> _voice;
    int _anchor = 0;
    int _written = 0;
};

}  // namespace vorlen::long_note
