/*
 * Runs one dialogue with the AI: it sends questions, writes the streamed answer into the last row,
 * stops answers and loads earlier dialogues. sendMsg appends the question and a waiting row,
 * registers the dialogue through syncDialogue, sends scope and attachments through syncChatInfo,
 * and then openStream starts the answer. Pieces from that stream or from socket pushes meet in
 * syncStreamDate, and setLastMsgState closes the row on errors and stops. `_stream` numbers the
 * current stream so that callbacks of older ones are ignored. `_dialogue` can be replaced during a
 * wait, which is why code resuming from one checks the object, `_closed` and often the dialogue id
 * again.
 */
#include "assistant/ai_assistant_logic.h"

#include <QJsonDocument>
#include <QTimer>

#include "assistant/ai_assistant_answer_logic.h"
#include "assistant/ai_assistant_bottom_bar_logic.h"
#include "assistant/ai_helper_config_util.h"
#include "foundation/http/cancel_token.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/http_sse.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"
#include "sync/socket_manager_util.h"
#include "sync/socket_models.h"

namespace vorlen::assistant {

namespace {

const QString kAwaiting = QStringLiteral("AI 问答中，请先停止问答！");
const QString kBadMessage = QStringLiteral("消息异常");
const QString kNoHistory = QStringLiteral("未找到历史记录");
const QString kLoadingData = QStringLiteral("获取数据中，请稍后");

// Gives nothing for malformed or empty text, and also for valid JSON whose top level is an array,
// so callers can treat a missing frame content like a broken one.
std::optional<QJsonObject> objectOf(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    return doc.object();
}

}  // namespace

AiAssistantLogic::AiAssistantLogic(AssistantDeps deps, std::optional<AiAssistantTypeModel> typeModel,
                                   QObject* parent)
    : QObject(parent), _deps(std::move(deps)), _typeModel(std::move(typeModel)) {}

// An object that was never initialised has no dialogue to stop, so it is destroyed without sending
// the stop frame.
AiAssistantLogic::~AiAssistantLogic() {
    if (!_closed && _inited) {
        onClose();
    }
}

void AiAssistantLogic::setCompanions(AiAssistantBottomBarLogic* bar, AiAssistantAnswerLogic* answers) {
    _bar = bar;
    _answers = answers;
    _barGuard = bar;
    _answersGuard = answers;
}

void AiAssistantLogic::toast(const QString& text) const {
    if (_deps.toast && !text.isEmpty()) {
        _deps.toast(text);
    }
}

void AiAssistantLogic::action(const QString& code) const {
    if (_deps.sendAction) {
        _deps.sendAction(code);
    }
}

// A repeated call does nothing. The configuration already held is used first, so the page has one
// to show before upAiConfig reports a newer one. The newAIChat task is not awaited and continues
// on its own.
void AiAssistantLogic::onInit() {
    if (_inited) {
        return;
    }
    _inited = true;
    action(QStringLiteral("0002"));
    if (_deps.config) {
        const AiModelConfig held = _deps.config->aiConfig();
        _aiConfig = scene() == ChatPageFromEnum::home ? held : copyAiAssistantConfigWithoutHintList(held);
    }
    // This has to be set before upAiConfig, whose loading callback compares against it and
    // switches it off.
    _presetLoading = scene() != ChatPageFromEnum::home;
    upAiConfig();
    (void)newAIChat(true);
}

// The answer stream is cancelled before the stop frame goes out. The early return keeps a second
// call from sending that frame again.
void AiAssistantLogic::onClose() {
    if (_closed) {
        return;
    }
    if (_sseCancel) {
        _sseCancel->cancel();
        _sseCancel.reset();
    }
    // Closed first: the stop still goes out, the rows are no longer changed.
    _closed = true;
    stopAnswer();
}

void AiAssistantLogic::setPointerSelected(const std::optional<QString>& text) {
    if (_pointerSelected != text) {
        _pointerSelected = text;
        Q_EMIT changed();
    }
}

// A normal state without rows becomes the default hint page, so the dialogue must be in place
// before this is called: a new empty chat ends as defaultHint, an opened one with three rows as
// normal.
void AiAssistantLogic::setListPageState(ChatPageEnum state) {
    _listPageState =
        state == ChatPageEnum::normal && _dialogue.chatCount() == 0 ? ChatPageEnum::defaultHint : state;
    Q_EMIT changed();
}

// Sending

QCoro::Task<> AiAssistantLogic::sendMsg(QString text, std::optional<ContentAnalysiList> contentAnalysis,
                                        std::function<void()> clearTxt, int regenerate) {
    // No list means the question comes from the bar and takes its selection. A given list, even an
    // empty one, is used as it is and leaves the bar's attachments alone, as when reloadChatMsg
    // asks again.
    const bool fromBar = !contentAnalysis;
    const ContentAnalysiList list = contentAnalysis    ? *contentAnalysis
                                    : bottomBarLogic() ? bottomBarLogic()->selectedList()
                                                       : ContentAnalysiList();
    const auto anyIn = [&list](qint64 state) {
        return std::any_of(list.begin(), list.end(),
                           [state](const ContentAnalysi& a) { return a.uploadType == state; });
    };
    // The checks from here to the awaiting test come before any change, so a refused question
    // leaves the rows, the selection and the typed text untouched.
    if (anyIn(upload_type::kFailed)) {
        toast(QStringLiteral("请重试或删除上传失败的文件"));
        co_return;
    }
    if (anyIn(upload_type::kUploading)) {
        toast(QStringLiteral("待文件上传完成"));
        co_return;
    }
    // Trimming serves this test alone; the question is sent with the spaces it was typed with.
    if (text.trimmed().isEmpty()) {
        toast(QStringLiteral("请先输入有效内容!"));
        co_return;
    }
    if (_deps.isOnline && !_deps.isOnline()) {
        toast(QStringLiteral("您可能未接入网络，AI 无法生成回答，请检查网络连接情况"));
        co_return;
    }
    // Answer pieces are written to the last row, so a second question must not push the awaited
    // row out of that place.
    if (_dialogue.isAwaitAnswer()) {
        toast(kAwaiting);
        co_return;
    }
    std::optional<ContentAnalysi> extra;
    // Outside the home scene the note the assistant was opened with goes along with the question,
    // although the user did not select it.
    if (scene() != ChatPageFromEnum::home && _typeModel && _typeModel->note) {
        extra = ContentAnalysi::fromNote(*_typeModel->note, false);
    }
    const ContentAnalysiList attachments = mergeAiAssistantContentAnalysis(list, extra);
    _dialogue.blockUniqueId = blockUniqueId();
    _dialogue.sceneType = sceneValue(scene());
    const QString dialogueId = _dialogue.dialogueId.value_or(QString());
    const DialogueChat question = DialogueChat::sendMsg(dialogueId, text, attachments);
    // The waiting row must be the last one: syncStreamDate fills the last row, and setLastMsgState
    // marks that same row on failure.
    _dialogue.chatList().append(question);
    _dialogue.chatList().append(DialogueChat::wait(question.dialogueId));
    // The answer before may be whole while its stream has not ended yet: from here on its late
    // end or pieces are an older stream's, and leave this question's row to its own stream.
    ++_stream;
    if (bottomBarLogic()) {
        bottomBarLogic()->setAnswering(_dialogue.isAwaitAnswer());
    }
    setListPageState(ChatPageEnum::normal);
    Q_EMIT scrollToBottom(true, false);
    if (fromBar && bottomBarLogic()) {
        bottomBarLogic()->clearSelected();
    }
    // Reached only for an accepted question, which is how the bar knows that it may empty its
    // field.
    if (clearTxt) {
        clearTxt();
    }

    QPointer<AiAssistantLogic> self(this);
    // A changed title makes syncDialogue send the dialogue again even when the server already has
    // it.
    const bool newTitle = _dialogue.setTitle(text);
    const std::optional<Failure> failure = co_await syncDialogue(newTitle);
    // During the wait another dialogue may have been opened or started. Without the id comparison,
    // an error of this question would be written into the last row of that other dialogue.
    if (!self || _closed || _dialogue.dialogueId != question.dialogueId) {
        co_return;
    }
    if (failure) {
        const QString msg = failure->message.isEmpty() ? QStringLiteral("创建会话失败") : failure->message;
        toast(msg);
        setLastMsgState(ChatStateEnum::error, std::nullopt, msg);
        co_return;
    }
    const bool registered = co_await syncChatInfo(attachments);
    if (!self || _closed || _dialogue.dialogueId != question.dialogueId) {
        co_return;
    }
    if (!registered) {
        setLastMsgState(ChatStateEnum::error, std::nullopt, QStringLiteral("附件上传失败"));
        co_return;
    }
    co_await openStream(question, regenerate);
}

// Registers the dialogue with the server; an empty result means success. A dialogue that is
// already registered and has no new title needs no request, so follow-up questions usually skip
// this step.
QCoro::Task<std::optional<AiAssistantLogic::Failure>> AiAssistantLogic::syncDialogue(bool newTitle) {
    if (_dialogue.syncNetworkState == 1 && !newTitle) {
        co_return std::nullopt;
    }
    const QString id = _dialogue.dialogueId.value_or(QString());
    QPointer<AiAssistantLogic> self(this);
    const QJsonObject body = _dialogue.toCreateDialogueJson();
    const APIResponse<> r = co_await VlApiExt::request(endpoint(VLApi::createAiAssistantDialogue),
                                                       QJsonValue(body), {}, {}, _deps.client);
    if (requestFailed(r)) {
        // The server's own message only; a refusal without one gets the caller's text.
        const QJsonValue message =
            r.data && r.data->isObject() ? r.data->toObject().value(QStringLiteral("message")) : QJsonValue();
        co_return Failure{r.code, message.isString() ? message.toString() : QString()};
    }
    // The dialogue may have been replaced during the request, so the mark is set only if the one
    // shown is still the one that was sent.
    if (self && _dialogue.dialogueId == id) {
        _dialogue.setSyncNetwork();
    }
    co_return std::nullopt;
}

// Sends the search scope, then the files and images, then the note ids, leaving out a group that
// is empty. A refused file or note request ends the question with false, and the dialogue must
// already be registered, which sendMsg ensures by calling syncDialogue first.
QCoro::Task<bool> AiAssistantLogic::syncChatInfo(ContentAnalysiList attachments) {
    QJsonArray notes;
    QJsonArray files;
    for (const ContentAnalysi& a : attachments) {
        if (a.contentType == content_type::kNote) {
            notes.append(a.contentId.value_or(QString()));
        } else if (a.contentType == content_type::kFile || a.contentType == content_type::kImage) {
            files.append(a.toSyncJson());
        }
    }
    // The id is taken once before the first wait, so the requests name the same dialogue even if
    // `_dialogue` is replaced in between.
    const QString dialogueId = _dialogue.dialogueId.value_or(QString());
    // Without a bar the scope falls back to 1, which is the notes-only value of searchScope().
    const int scope = bottomBarLogic() ? bottomBarLogic()->searchScope() : 1;
    QPointer<AiAssistantLogic> self(this);
    const QJsonObject scopeBody{{QStringLiteral("dialogue_id"), dialogueId},
                                {QStringLiteral("search_scope"), scope}};
    const APIResponse<> scoped = co_await VlApiExt::request(endpoint(VLApi::setAiAssistSelectScope),
                                                            QJsonValue(scopeBody), {}, {}, _deps.client);
    Q_UNUSED(scoped);  // a refused scope does not stop the question
    if (!self) {
        co_return false;
    }
    if (!files.isEmpty()) {
        const QJsonObject body{{QStringLiteral("dialogue_id"), dialogueId},
                               {QStringLiteral("upload_type"), resolveAiAssistantUploadType(attachments)},
                               {QStringLiteral("files"), files}};
        const APIResponse<> r = co_await VlApiExt::request(endpoint(VLApi::setAiAssistSelectFiles),
                                                           QJsonValue(body), {}, {}, _deps.client);
        if (!self) {
            co_return false;
        }
        if (requestFailed(r)) {
            toast(QStringLiteral("附件上传失败"));
            co_return false;
        }
    }
    if (!notes.isEmpty()) {
        const QJsonObject body{{QStringLiteral("dialogue_id"), dialogueId},
                               {QStringLiteral("selected_notes"), notes}};
        const APIResponse<> r = co_await VlApiExt::request(endpoint(VLApi::setAiAssistSelectNotes),
                                                           QJsonValue(body), {}, {}, _deps.client);
        if (!self) {
            co_return false;
        }
        if (requestFailed(r)) {
            toast(QStringLiteral("附件上传失败"));
            co_return false;
        }
    }
    co_return true;
}

// Opens the answer stream for a question whose dialogue and attachments are already known to the
// server. It returns once the stream is open or has failed; the answer itself arrives later
// through the callbacks.
QCoro::Task<> AiAssistantLogic::openStream(DialogueChat question, int regenerate) {
    // The earlier token is cancelled before it is replaced, so an older stream does not keep
    // running unobserved.
    if (_sseCancel) {
        _sseCancel->cancel();
    }
    _sseCancel = std::make_unique<CancelToken>();
    // The number captured here identifies the stream. If it was 4, sendMsg raised it to 5 and this
    // line makes it 6; callbacks carrying 4 are then ignored by backflowData and streamEnded.
    const quint64 stream = ++_stream;
    const int reasoning = bottomBarLogic() && bottomBarLogic()->isDeepThinking() ? 1 : 0;
    const int scope = bottomBarLogic() ? bottomBarLogic()->searchScope() : 1;
    const QJsonObject params = question.toSocketJson(reasoning, regenerate, sceneValue(scene()), scope);
    SseRequest request;
    request.url = endpoint(VLApi::aiAssistantSSEChat).url();
    request.query =
        DioManager::toQuery({{QStringLiteral("params"),
                              QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact))}});
    // Silent this long, before its head or between events, the answer counts as broken.
    request.headTimeoutMs = _deps.streamSilenceMs;
    request.receiveTimeoutMs = _deps.streamSilenceMs;
    const QString dialogueId = question.dialogueId.value_or(QString());
    QPointer<AiAssistantLogic> self(this);
    DioManager& client = _deps.client ? *_deps.client : DioManager::getInstance();
    // The callbacks hold a guarded pointer and the stream number instead of `this`, since the
    // stream can outlive both the object and the question it belongs to.
    SseSubscription::EventCallback onEvent = [self, stream](const SseEvent& event) {
        if (self) {
            self->backflowData(stream, event.data);
        }
    };
    SseSubscription::EndCallback onEnd = [self, stream, dialogueId](const SseSubscription::End&) {
        if (self) {
            self->streamEnded(stream, dialogueId);
        }
    };
    CancelToken* cancel = _sseCancel.get();
    const SseOpenResult opened = co_await HttpSSE::instance().open(client, std::move(request), cancel,
                                                                   std::move(onEvent), std::move(onEnd));
    // After a close, a cancel or a newer question, the outcome of this opening no longer concerns
    // the shown row, so neither a message nor an action is sent.
    if (!self || _closed || opened.cancelled || stream != _stream) {
        co_return;
    }
    // A stream that has already ended is not a failure to open. The awaiting test below protects a
    // row that was stopped while the connection was being made.
    if (!opened.subscription && !opened.ended) {
        toast(kBadMessage);
        if (_dialogue.dialogueId == dialogueId && _dialogue.isAwaitAnswer()) {
            setLastMsgState(ChatStateEnum::error, std::nullopt, kBadMessage);
        }
        action(QStringLiteral("0017"));
        co_return;
    }
    action(QStringLiteral("0016"));
}

// Unwraps one stream event. With code 200 the message is itself JSON text holding the piece, so it
// is parsed a second time; another code carries an error text. An unreadable event is logged and
// dropped, and the stream goes on with the next one.
void AiAssistantLogic::backflowData(quint64 stream, const QString& text) {
    if (_closed || stream != _stream) {
        return;
    }
    LogUtils::i(QStringLiteral("ai助手开始回答内容：%1 bytes").arg(text.size()));
    const std::optional<QJsonObject> event = objectOf(text);
    if (!event) {
        LogUtils::e(QStringLiteral("ai助手开始回答内容异常：not a JSON object"));
        return;
    }
    auto read = AiSSEAnswerModel::fromJson(*event);
    if (!read.ok()) {
        LogUtils::e(QStringLiteral("ai助手开始回答内容异常：") + read.error().message());
        return;
    }
    const AiSSEAnswerModel answer = read.value();
    if (answer.code == 200) {
        const std::optional<QJsonObject> piece = objectOf(answer.message.value_or(QString()));
        if (!piece) {
            LogUtils::e(QStringLiteral("ai助手开始回答内容异常：piece is not a JSON object"));
            return;
        }
        syncStreamDate(*piece, answer.isAppend == 2);
        return;
    }
    // An error of the question still awaited; a late one after a stop changes nothing.
    if (!_dialogue.isAwaitAnswer()) {
        return;
    }
    const QString msg = answer.message && !answer.message->isEmpty() ? *answer.message : kBadMessage;
    toast(msg);
    setLastMsgState(ChatStateEnum::error, std::nullopt, msg);
}

// After a regular finish the closing piece has already taken the row out of the awaiting state, so
// the end of the stream changes nothing. The remaining cases are ends of the current stream that
// left its row open.
void AiAssistantLogic::streamEnded(quint64 stream, const QString& dialogueId) {
    if (_closed || stream != _stream || _dialogue.dialogueId != dialogueId || !_dialogue.isAwaitAnswer()) {
        return;
    }
    // Ended, broken or silent without its closing piece: the row ends with what came.
    LogUtils::i(QStringLiteral("ai助手回答流结束，未收到结束片段"));
    // A row still loading has received no piece and shows the error text. One that holds part of
    // an answer keeps it and is marked as stopped.
    if (_dialogue.chatState() == ChatStateEnum::loading) {
        setLastMsgState(ChatStateEnum::error, std::nullopt, kBadMessage);
    } else {
        setLastMsgState(ChatStateEnum::normal, true);
    }
}

// Applies one piece to the last row. Socket pushes come here without a stream number, so the
// dialogue id and the awaiting test are what keep pieces of another dialogue, or those arriving
// after a stop, out of the row.
void AiAssistantLogic::syncStreamDate(const QJsonObject& pieceJson, bool isCover) {
    if (_closed) {
        return;
    }
    auto read = SyncAiChatStreamModel::fromJson(pieceJson);
    if (!read.ok()) {
        LogUtils::e(QStringLiteral("ai助手推流片段异常：") + read.error().message());
        return;
    }
    const SyncAiChatStreamModel piece = read.value();
    if (piece.dialogueId != _dialogue.dialogueId || !_dialogue.isAwaitAnswer()) {
        return;
    }
    QList<DialogueChat>& rows = _dialogue.chatList();
    DialogueChat& last = rows.last();
    // The first piece turns the waiting row into an answer. It takes over the server's unique id,
    // by which syncStreamGuideList later finds the row, and starts from an empty message.
    if (last.state == ChatStateEnum::loading) {
        last.uniqueId = piece.uniqueId;
        last.message = QString();
        last.state = ChatStateEnum::answer;
        last.reasoningTime = piece.reasoningTime;
        Q_EMIT changed();
    }
    last.syncChatStream(pieceJson);
    Q_EMIT pieceApplied(piece);
    // The view must be asked before rowChanged: the row may grow on that signal, and a user who
    // was at the end would then seem to have scrolled away.
    const bool nearEnd = isNeedScrollBottom && isNeedScrollBottom();
    Q_EMIT rowChanged(piece.uniqueId.value_or(QString()));
    if (nearEnd) {
        Q_EMIT scrollToBottom(false, isCover);
    }
    // syncChatStream may have finished the row with this piece; if so, the bar's button has to
    // leave the answering state.
    if (!_dialogue.isAwaitAnswer() && bottomBarLogic()) {
        bottomBarLogic()->setStopAnswer();
    }
}

// Recommended questions can arrive after the answer is complete, so there is no awaiting test and
// the row is looked up by unique id instead of taken from the end.
void AiAssistantLogic::syncStreamGuideList(const QJsonObject& pieceJson) {
    auto read = SyncAiChatStreamModel::fromJson(pieceJson);
    if (!read.ok()) {
        LogUtils::e(QStringLiteral("ai助手推荐问题异常：") + read.error().message());
        return;
    }
    const SyncAiChatStreamModel piece = read.value();
    // A piece without a unique id has to be refused: two empty optionals compare equal, so it
    // would match the first row that has no id.
    if (_closed || piece.dialogueId != _dialogue.dialogueId || !piece.uniqueId) {
        return;
    }
    for (DialogueChat& row : _dialogue.chatList()) {
        if (row.uniqueId == piece.uniqueId) {
            row.recommendQuestions = piece.recommendQuestions;
            const bool nearEnd = isNeedScrollBottom && isNeedScrollBottom();
            Q_EMIT rowChanged(*piece.uniqueId);
            if (nearEnd) {
                Q_EMIT scrollToBottom(false, false);
            }
            return;
        }
    }
}

// Only the recommendation event is handled; other event types are logged and otherwise ignored.
void AiAssistantLogic::handleAiAssistantHintIssue(const QJsonObject& data, const QString& eventType) {
    LogUtils::i(QStringLiteral("ai助手提示问题返回，") + eventType);
    if (eventType == QLatin1String("ws_publish_event_type_for_ai_assistant_recommend_qa")) {
        syncStreamGuideList(data.value(QStringLiteral("recommends")).toObject());
    }
}

// A push frame carries the piece directly as JSON text, without the code envelope that
// backflowData unwraps, so it goes straight to syncStreamDate.
void AiAssistantLogic::onStreamChatPush(const SendResponseModel& frame) {
    LogUtils::d(QStringLiteral("获取推流会话(%1)：%2")
                    .arg(_dialogue.dialogueId.value_or(QString()), frame.summary()));
    if (frame.code != socket_code::kPush) {
        return;
    }
    if (const auto piece = objectOf(frame.content.value_or(QString()))) {
        syncStreamDate(*piece, false);
    }
}

void AiAssistantLogic::onRecommendQuestionsPush(const SendResponseModel& frame) {
    LogUtils::d(QStringLiteral("引导获取推流会话(%1)：%2")
                    .arg(_dialogue.dialogueId.value_or(QString()), frame.summary()));
    if (frame.code != socket_code::kPush) {
        return;
    }
    if (const auto piece = objectOf(frame.content.value_or(QString()))) {
        syncStreamGuideList(*piece);
    }
}

// Stopping and row states

void AiAssistantLogic::stopAnswer() {
    const QList<DialogueChat>& rows = _dialogue.chatList();
    // Counts the characters received so far, as QString length, for the stop frame, with 1 as the
    // minimum. A message of 120 gives 120, an empty message gives 1, and a row without a message
    // but with 40 characters of reasoning gives 40.
    qsizetype index = 1;
    if (!rows.isEmpty()) {
        const DialogueChat& last = rows.last();
        if (last.message) {
            index = last.message->size();
        } else if (last.reasoningContent) {
            index = last.reasoningContent->size();
        }
        if (index == 0) {
            index = 1;
        }
    }
    if (_deps.socket) {
        sendModel(*_deps.socket, SocketSend::stopChat,
                  {{QStringLiteral("unique_id"), _dialogue.dialogueId.value_or(QString())},
                   {QStringLiteral("stop_index"), qint64(index)}});
    }
    // A row with no answer yet gets a visible stopped text, since it would otherwise be blank; a
    // partial answer stays as it is. The stream itself is not cancelled here: pieces arriving
    // later are dropped by the awaiting test in syncStreamDate.
    if (rows.isEmpty() || rows.last().state != ChatStateEnum::loading) {
        setLastMsgState(ChatStateEnum::normal, true);
    } else {
        setLastMsgState(ChatStateEnum::error, std::nullopt, QStringLiteral("已停止生成~"));
    }
}

// Changes the last row only. An omitted stop flag or message leaves the row's present value, and
// after closing or without rows nothing happens.
void AiAssistantLogic::setLastMsgState(ChatStateEnum state, std::optional<bool> isStopChatStream,
                                       std::optional<QString> msg) {
    if (_closed || _dialogue.chatCount() == 0) {
        return;
    }
    // This has to precede the change of state, because the awaiting state depends on the row and
    // would no longer show that the bar was waiting.
    if (_dialogue.isAwaitAnswer() && bottomBarLogic()) {
        bottomBarLogic()->setStopAnswer();
    }
    DialogueChat& last = _dialogue.chatList().last();
    last.state = state;
    if (isStopChatStream) {
        last.isStopChatStream = isStopChatStream;
    }
    if (msg) {
        last.message = msg;
    }
    Q_EMIT changed();
}

// Dialogues

QCoro::Task<> AiAssistantLogic::newAIChat(bool isInit) {
    // clickNewAIChat refuses while an answer is awaited, so this serves direct callers: closing
    // the row also resets the bar before the dialogue is replaced.
    if (!isInit && _dialogue.isAwaitAnswer()) {
        setLastMsgState(ChatStateEnum::error);
    }
    // A chat the user starts, or one without a type model, is ready at once and needs no history
    // request.
    if (!isInit || !_typeModel) {
        _dialogue = DialogueDetailModel::createNewDialogue(blockUniqueId(), sceneValue(scene()));
        setListPageState(ChatPageEnum::normal);
        co_return;
    }
    // The empty dialogue is in place before the request, so when no history is found the page
    // simply stays on it.
    _dialogue = DialogueDetailModel::createNewDialogue(blockUniqueId(), sceneValue(scene()));
    showChatListPreparing();
    setListPageState(ChatPageEnum::loading);
    QPointer<AiAssistantLogic> self(this);
    const std::optional<QString> noteId = blockUniqueId();
    const std::optional<ChatHistoryModel> history = co_await getAiAssistantHistory(noteId);
    if (!self || _closed) {
        co_return;
    }
    if (history && history->list && !history->list->isEmpty()) {
        const ChatItem& first = history->list->first();
        // With a note given, a history entry is opened only if it belongs to that note; without
        // one, the first entry is taken.
        if (!noteId || first.blockUniqueId() == noteId) {
            (void)findDialogueDetail(first.uniqueId().value_or(QString()), first.title().value_or(QString()));
            // The preparing overlay stays on here because findDialogueDetail takes over both the
            // page state and the hiding.
            co_return;
        }
    }
    hideChatListPreparing();
    setListPageState(ChatPageEnum::normal);
}

void AiAssistantLogic::clickNewAIChat() {
    action(QStringLiteral("0003"));
    if (_dialogue.isAwaitAnswer()) {
        toast(kAwaiting);
    } else if (_listPageState == ChatPageEnum::loading) {
        // During loading the dialogue is about to be replaced by the one being fetched, so a new
        // chat started now would be overwritten.
        toast(kLoadingData);
    } else if (_dialogue.chatCount() == 0 && (!_dialogue.title || _dialogue.title->isEmpty())) {
        toast(QStringLiteral("当前已是最新对话"));
    } else {
        (void)newAIChat(false);
    }
}

void AiAssistantLogic::openHistoryRecord() {
    action(QStringLiteral("0004"));
    if (_dialogue.isAwaitAnswer()) {
        toast(kAwaiting);
    } else if (_listPageState == ChatPageEnum::loading) {
        toast(kLoadingData);
    } else if (historyDialog) {
        historyDialog();
    }
}

// Asks for a single history entry. A failed request and unreadable data both give nothing, which
// newAIChat treats the same as having no history.
QCoro::Task<std::optional<ChatHistoryModel>> AiAssistantLogic::getAiAssistantHistory(
    std::optional<QString> noteUniqueId) {
    const QJsonObject query{{QStringLiteral("page"), 1},
                            {QStringLiteral("size"), 1},
                            {QStringLiteral("category"), 0},
                            {QStringLiteral("block_unique_id"), noteUniqueId.value_or(QString())}};
    const APIResponse<> r = co_await VlApiExt::request(endpoint(VLApi::getAiAssistantHistory), std::nullopt,
                                                       DioManager::toQuery(query), {}, _deps.client);
    if (!(r.code == 200 || r.status) || !r.data) {
        co_return std::nullopt;
    }
    auto read = ChatHistoryModel::fromJson(r.data->toObject().value(QStringLiteral("data")).toObject());
    if (!read.ok()) {
        LogUtils::e(QStringLiteral("ai助手历史会话读取失败：") + read.error().message());
        co_return std::nullopt;
    }
    co_return std::move(read).value();
}

// Loads a stored dialogue and puts it in place of the current one. The strings are taken by value
// because they are needed after the wait. Asking for the dialogue already shown does nothing, and
// a failure keeps the current one. One page of 50 rows is requested.
QCoro::Task<> AiAssistantLogic::findDialogueDetail(QString dialogueId, QString title) {
    if (_dialogue.dialogueId == dialogueId) {
        co_return;
    }
    showChatListPreparing();
    setListPageState(ChatPageEnum::loading);
    const QJsonObject query{{QStringLiteral("page"), 1},
                            {QStringLiteral("size"), 50},
                            {QStringLiteral("dialogue_id"), dialogueId}};
    QPointer<AiAssistantLogic> self(this);
    const APIResponse<> r = co_await VlApiExt::request(endpoint(VLApi::getAiAssistChatList), std::nullopt,
                                                       DioManager::toQuery(query), {}, _deps.client);
    if (!self || _closed) {
        co_return;
    }
    const QJsonValue data = r.data ? r.data->toObject().value(QStringLiteral("data")) : QJsonValue();
    auto read = DialogueDetailModel::fromJson(data.toObject());
    if (requestFailed(r) || !data.isObject() || !read.ok()) {
        if (data.isObject() && !read.ok()) {
            LogUtils::e(QStringLiteral("_findDialogueDetail failed: ") + read.error().message());
        }
        toast(kNoHistory);
        setListPageState(ChatPageEnum::normal);
        hideChatListPreparing();
        co_return;
    }
    DialogueDetailModel opened = std::move(read).value();
    if (!opened.blockUniqueId) {
        opened.blockUniqueId = blockUniqueId();
    }
    if (!opened.sceneType) {
        opened.sceneType = sceneValue(scene());
    }
    // The dialogue came from the server, so it is marked as registered; without this the next
    // question would make syncDialogue create it again.
    opened.setSyncNetwork();
    opened.title = title;
    // The dialogue is replaced before the page state is set, because setListPageState looks at its
    // row count.
    _dialogue = std::move(opened);
    setListPageState(ChatPageEnum::normal);
    Q_EMIT scrollToBottom(false, true);
    // With a list attached, the overlay waits for listReachedEnd, so the jump to the end happens
    // behind it. Without the list's callback nothing would report back, and the overlay is removed
    // at once.
    if (!isNeedScrollBottom) {
        hideChatListPreparing();  // no list to wait for
    }
}

// The overlay goes 100 ms after the list has reached its end, unless it has been requested again
// in the meantime.
void AiAssistantLogic::listReachedEnd() {
    hideChatListPreparing(100);
}

void AiAssistantLogic::selectDefaultIssue(const QString& text) {
    action(QStringLiteral("0005"));
    (void)sendMsg(text);
}

void AiAssistantLogic::onPointerDown() {
    if (!_closed) {
        Q_EMIT inputFocusDropped();
    }
}

// The index is that of the answer row, and the question is expected directly above it: index 3
// asks row 2 again. Index 0 has no row above, and a row above that is not the user's is ignored.
// The question is appended again at the end with the regenerate flag set; the existing rows stay.
void AiAssistantLogic::reloadChatMsg(int index) {
    const QList<DialogueChat>& rows = _dialogue.chatList();
    if (index < 1 || index > rows.size()) {
        return;
    }
    const DialogueChat& question = rows.at(index - 1);
    if (question.chatEnum() != ChatEnum::user) {
        return;
    }
    (void)sendMsg(question.message.value_or(QString()),
                  question.contentAnalysis.value_or(ContentAnalysiList()), {}, 1);
}

// Configuration and the preparing overlay

void AiAssistantLogic::upAiConfig() {
    if (!_deps.config) {
        return;
    }
    // Both callbacks may run after this object is gone or closed, so each tests the guard before
    // touching a member.
    QPointer<AiAssistantLogic> self(this);
    const bool noteScene = scene() != ChatPageFromEnum::home;
    (void)_deps.config->upAiConfig(
        blockUniqueId(),
        [self](const std::optional<AiModelConfig>& config) {
            if (!self || self->_closed) {
                return;
            }
            // Without a new configuration the present one is kept, but the view is still told to
            // refresh.
            if (config) {
                self->_aiConfig = *config;
            }
            Q_EMIT self->changed();
        },
        [self, noteScene](bool loading) {
            if (!self || self->_closed) {
                return;
            }
            // In the home scene the preset loading flag stays false, because onInit does not set
            // it there and this test skips the update.
            if (noteScene && loading != self->_presetLoading) {
                self->_presetLoading = loading;
                Q_EMIT self->changed();
            }
        },
        scene());
}

// The token rises even when the overlay is already shown, which cancels a delayed hide still
// pending from an earlier load.
void AiAssistantLogic::showChatListPreparing() {
    ++_preparingToken;
    if (!_preparing) {
        _preparing = true;
        Q_EMIT changed();
    }
}

void AiAssistantLogic::hideChatListPreparing(int delayMs) {
    if (!_preparing) {
        return;
    }
    if (delayMs <= 0) {
        _preparing = false;
        Q_EMIT changed();
        return;
    }
    // If the overlay is requested again within the delay, the token differs, for example 3
    // captured against 4 now, and the timer leaves the newer overlay alone. With `this` as its
    // context the timer does not fire after the object is destroyed.
    const int token = _preparingToken;
    QTimer::singleShot(delayMs, this, [this, token] {
        if (token == _preparingToken) {
            hideChatListPreparing();
        }
    });
}

}  // namespace vorlen::assistant
