#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

#include "assistant/assistant_deps.h"
#include "assistant/assistant_enums.h"
#include "assistant/dialogue_models.h"

namespace vorlen::notes {
class ContentBottomController;
}

namespace vorlen::assistant {

class AiAssistantLogic;

/// What the answer rows reach outside the assistant.
struct AnswerDeps {
    /// Puts plain text on the system clipboard.
    std::function<void(const QString&)> copyText;
    /// Opens an http or https address with the system's opener.
    std::function<void(const QUrl&)> openUrl;
    /// The local note of a unique id, none when it is not in the store.
    std::function<std::optional<ContentBean>(const QString&)> findNote;
    /// Shows a note in the preview dialog (a later view).
    std::function<void(const ContentBean&)> openNotePreview;
    /// The notes page's composer, through which a saved answer is stored, listed and posted;
    /// the host hands it over in both scenes.
    notes::ContentBottomController* mainBottomVM = nullptr;
};

/// The controller behind the answer rows: copy, save as note, ask again, dislike, open a
/// source, fold the reasoning, ask a recommended question.
class AiAssistantAnswerLogic final : public QObject {
    Q_OBJECT

public:
    AiAssistantAnswerLogic(AssistantDeps deps, AnswerDeps answer,
                           std::optional<AiAssistantTypeModel> typeModel, QObject* parent = nullptr);

    void setAssistant(AiAssistantLogic* logic);

    void clickFun(AiSystemFunEnum fun, const DialogueChat& answer, int rowIndex);
    void reloadChatMsg(int rowIndex);
    /// Saves the answer's Markdown as a new text note; the note's unique id when stored.
    QCoro::Task<std::optional<QString>> saveNote(QString markdown);
    QCoro::Task<> clickDislike(DialogueChat answer);
    void callWordClick(const QString& question);
    /// Opens the `n`-th source (counted from 1); nothing when out of range.
    void clickSourceConsult(const DialogueChat& answer, int n);
    void clickReasoningExpand(DialogueChat& answer);

    [[nodiscard]] const QSet<QString>& dislikedChatIds() const { return _disliked; }
    [[nodiscard]] bool isDislikePending(const QString& id) const { return _pending.contains(id); }

Q_SIGNALS:
    void dislikedChanged();
    void rowChanged(const QString& rowId);

private:
    void toast(const QString& text) const;
    void action(const QString& code) const;

    AssistantDeps _deps;
    AnswerDeps _answer;
    std::optional<AiAssistantTypeModel> _typeModel;
    AiAssistantLogic* _logic = nullptr;
    QPointer<QObject> _logicGuard;
    [[nodiscard]] AiAssistantLogic* assistant() const { return _logicGuard ? _logic : nullptr; }
    QSet<QString> _disliked;
    QSet<QString> _pending;
};

}  // namespace vorlen::assistant
