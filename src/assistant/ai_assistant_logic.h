#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "assistant/assistant_deps.h"
#include "assistant/assistant_enums.h"
#include "assistant/dialogue_models.h"
#include "assistant/stream_models.h"
#include "foundation/http/api_response.h"
#include "models/ai_model_config.h"
#include "models/sync_ai_chat_stream_model.h"

namespace vorlen {
class CancelToken;
struct SendResponseModel;
}  // namespace vorlen

namespace vorlen::assistant {

class AiAssistantBottomBarLogic;
class AiAssistantAnswerLogic;

/// The controller of one assistant chat: the open dialogue and its rows, creating dialogues,
/// sending questions, folding the streamed answer (event stream and socket pushes) into the
/// answer row, stopping, and reopening a note's newest dialogue.
class AiAssistantLogic final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int listPageState READ listPageStateValue NOTIFY changed)

public:
    AiAssistantLogic(AssistantDeps deps, std::optional<AiAssistantTypeModel> typeModel,
                     QObject* parent = nullptr);
    ~AiAssistantLogic() override;

    /// The companions of the same host; made together with this controller.
    void setCompanions(AiAssistantBottomBarLogic* bar, AiAssistantAnswerLogic* answers);
    /// The companions while they live (a registry may remove them one by one).
    [[nodiscard]] AiAssistantBottomBarLogic* bottomBarLogic() const { return _barGuard ? _bar : nullptr; }
    [[nodiscard]] AiAssistantAnswerLogic* aiAssistantAnswerLogic() const {
        return _answersGuard ? _answers : nullptr;
    }

    void onInit();
    void onClose();
    [[nodiscard]] bool isClosed() const { return _closed; }

    [[nodiscard]] const std::optional<AiAssistantTypeModel>& typeModel() const { return _typeModel; }
    [[nodiscard]] ChatPageFromEnum scene() const { return hostScene(_typeModel); }
    [[nodiscard]] std::optional<QString> blockUniqueId() const { return hostNoteUniqueId(_typeModel); }
    [[nodiscard]] DialogueDetailModel& dialogueModel() { return _dialogue; }
    [[nodiscard]] const DialogueDetailModel& dialogueModel() const { return _dialogue; }
    [[nodiscard]] ChatPageEnum listPageState() const { return _listPageState; }
    [[nodiscard]] int listPageStateValue() const { return static_cast<int>(_listPageState); }
    [[nodiscard]] const AiModelConfig& aiConfig() const { return _aiConfig; }
    [[nodiscard]] bool isPresetQuestionsLoading() const { return _presetLoading; }
    [[nodiscard]] bool isChatListPreparing() const { return _preparing; }
    [[nodiscard]] const std::optional<QString>& pointerSelected() const { return _pointerSelected; }
    void setPointerSelected(const std::optional<QString>& text);

    /// Asks a question. `contentAnalysis` absent: the input bar's selection, which is cleared.
    QCoro::Task<> sendMsg(QString text, std::optional<ContentAnalysiList> contentAnalysis = std::nullopt,
                          std::function<void()> clearTxt = {}, int regenerate = 0);
    void stopAnswer();
    void setLastMsgState(ChatStateEnum state, std::optional<bool> isStopChatStream = std::nullopt,
                         std::optional<QString> msg = std::nullopt);
    QCoro::Task<> newAIChat(bool isInit = false);
    void clickNewAIChat();
    /// Opens the dialogue list; the history dialog is a later view, reached through this port.
    void openHistoryRecord();
    std::function<void()> historyDialog;
    void selectDefaultIssue(const QString& text);
    /// A pointer went down in the chat area: the question field gives up the keyboard focus.
    void onPointerDown();
    /// Asks again the question in the row before `index`, with its own attachments.
    void reloadChatMsg(int index);
    void handleAiAssistantHintIssue(const QJsonObject& data, const QString& eventType);
    /// The pushes "sync_stream_chat" and "sync_recommend_questions".
    void onStreamChatPush(const SendResponseModel& frame);
    void onRecommendQuestionsPush(const SendResponseModel& frame);

    /// The newest dialogue of a note, or none.
    QCoro::Task<std::optional<ChatHistoryModel>> getAiAssistantHistory(std::optional<QString> noteUniqueId);
    QCoro::Task<> findDialogueDetail(QString dialogueId, QString title);

    /// Whether the chat list stands near its end (the view tells); false without a view.
    std::function<bool()> isNeedScrollBottom;
    /// The view reports that the list stands at its end after a jump.
    void listReachedEnd();

Q_SIGNALS:
    /// A general update: the page rebuilds.
    void changed();
    /// An addressed update: the row of this id rebuilds.
    void rowChanged(const QString& rowId);
    /// Every streamed piece that was applied.
    void pieceApplied(const vorlen::SyncAiChatStreamModel& piece);
    /// The list should move to its end: a jump with retries (`init`) or a glide.
    void scrollToBottom(bool force, bool init);
    /// The question field should give up the keyboard focus.
    void inputFocusDropped();

private:
    struct Failure {
        int code = 0;
        QString message;
    };
    QCoro::Task<std::optional<Failure>> syncDialogue(bool newTitle);
    QCoro::Task<bool> syncChatInfo(ContentAnalysiList attachments);
    QCoro::Task<> openStream(DialogueChat question, int regenerate);
    void backflowData(quint64 stream, const QString& text);
    void streamEnded(quint64 stream, const QString& dialogueId);
    void syncStreamDate(const QJsonObject& piece, bool isCover = false);
    void syncStreamGuideList(const QJsonObject& piece);
    void setListPageState(ChatPageEnum state);
    void showChatListPreparing();
    void hideChatListPreparing(int delayMs = 0);
    void upAiConfig();
    void toast(const QString& text) const;
    void action(const QString& code) const;
    [[nodiscard]] bool requestFailed(const APIResponse<>& r) const { return r.code != 200 && !r.status; }

    AssistantDeps _deps;
    std::optional<AiAssistantTypeModel> _typeModel;
    AiAssistantBottomBarLogic* _bar = nullptr;
    AiAssistantAnswerLogic* _answers = nullptr;
    QPointer<QObject> _barGuard;
    QPointer<QObject> _answersGuard;
    DialogueDetailModel _dialogue;
    ChatPageEnum _listPageState = ChatPageEnum::loading;
    AiModelConfig _aiConfig;
    bool _presetLoading = false;
    bool _preparing = false;
    int _preparingToken = 0;
    std::optional<QString> _pointerSelected;
    std::unique_ptr<CancelToken> _sseCancel;
    quint64 _stream = 0;  // the running answer stream; events of an older one are dropped
    bool _inited = false;
    bool _closed = false;
};

}  // namespace vorlen::assistant
