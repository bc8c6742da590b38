#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace vorlen::editor {
class RichTextController;
}

namespace vorlen::notes {

/// Dictation into one editor: recognised speech is written at the caret while it runs. The
/// voice feature's recogniser implements it; the editors only start, stop and end it.
class DictationBinding : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~DictationBinding() override = default;

    [[nodiscard]] virtual bool isActive() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    /// Ends a running dictation before a send or a save, so that its last words are in.
    virtual void stopForSubmit() = 0;

Q_SIGNALS:
    void stateChanged();
    /// Recognised text went into the editor.
    void transcriptApplied();
};

/// Makes the binding of one editor; an editor without a factory offers no dictation.
using DictationFactory = std::function<std::unique_ptr<DictationBinding>(editor::RichTextController* editor)>;

}  // namespace vorlen::notes
