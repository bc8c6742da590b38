#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace vorlen::editor {
class RichTextController;
}

namespace vorlen::notes {

/// Where a dictation stands, as its button shows it.
enum class DictationPhase { idle, preparing, recording };

/// Dictation into one editor: recognised speech is written at the caret while it runs. The
/// voice feature's recogniser implements it; the editors only start, stop and end it.
class DictationBinding : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~DictationBinding() override = default;

    [[nodiscard]] virtual bool isActive() const = 0;
    [[nodiscard]] virtual DictationPhase phase() const {
        return isActive() ? DictationPhase::recording : DictationPhase::idle;
    }
    /// The speaker's level while recording, 0 … 1.
    [[nodiscard]] virtual double level() const { return 0.0; }
    virtual void start() = 0;
    virtual void stop() = 0;
    /// Ends a running dictation before a send or a save: nothing more is written into the
    /// editor after it, the final transcript included.
    virtual void stopForSubmit() = 0;

    /// Gives the editor's view the keyboard focus (the binding asks for it as it writes).
    void setFocusEditor(std::function<void()> focus) { _focusEditor = std::move(focus); }

Q_SIGNALS:
    void stateChanged();
    /// Recognised text went into the editor.
    void transcriptApplied();

protected:
    void focusEditor() const {
        if (_focusEditor) {
            _focusEditor();
        }
    }

private:
    std::function<void()> _focusEditor;
};

/// Makes the binding of one editor; an editor without a factory offers no dictation.
using DictationFactory = std::function<std::unique_ptr<DictationBinding>(editor::RichTextController* editor)>;

}  // namespace vorlen::notes
