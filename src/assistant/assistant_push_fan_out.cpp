/*
 * Subscribes once to two socket events and passes each frame on to the assistants that have
 * joined. Notification hints take the same path through each, which skips assistants that are
 * destroyed or closed. The list holds weak pointers, so it neither owns an assistant nor keeps one
 * alive.
 */
#include "assistant/assistant_push_fan_out.h"

#include "assistant/ai_assistant_logic.h"
#include "sync/socket_manager_util.h"

namespace vorlen::assistant {

namespace {
const QString kStreamChat = QStringLiteral("sync_stream_chat");
const QString kRecommend = QStringLiteral("sync_recommend_questions");
}  // namespace

AssistantPushFanOut::AssistantPushFanOut(SocketManagerUtil& socket, QObject* parent)
    : QObject(parent), _socket(socket) {
    // The handlers hold a weak pointer, so one that outlives this object does nothing.
    QPointer<AssistantPushFanOut> self(this);
    _socket.addPermanentSubscribe(kStreamChat, [self](const SendResponseModel& frame) {
        if (self) {
            self->each([&frame](AiAssistantLogic* a) { a->onStreamChatPush(frame); });
        }
    });
    _socket.addPermanentSubscribe(kRecommend, [self](const SendResponseModel& frame) {
        if (self) {
            self->each([&frame](AiAssistantLogic* a) { a->onRecommendQuestionsPush(frame); });
        }
    });
}

AssistantPushFanOut::~AssistantPushFanOut() {
    _socket.removeSubscribe(kStreamChat);
    _socket.removeSubscribe(kRecommend);
}

template <class F>
void AssistantPushFanOut::each(F f) {
    // A copy: a handler may close an assistant.
    const QList<QPointer<AiAssistantLogic>> live = _live;
    // Tested at each step, since an earlier handler may have closed or destroyed an assistant
    // further on in the copy.
    for (const QPointer<AiAssistantLogic>& a : live) {
        if (a && !a->isClosed()) {
            f(a.data());
        }
    }
}

void AssistantPushFanOut::join(AiAssistantLogic* assistant) {
    // Drops entries of destroyed assistants. The duplicate test below keeps a second join from
    // delivering each push twice.
    _live.removeAll(nullptr);
    if (assistant && !_live.contains(assistant)) {
        _live.append(assistant);
    }
}

void AssistantPushFanOut::leave(AiAssistantLogic* assistant) {
    _live.removeAll(assistant);
    _live.removeAll(nullptr);
}

void AssistantPushFanOut::hint(const QJsonObject& data, const QString& eventType) {
    each([&](AiAssistantLogic* a) { a->handleAiAssistantHintIssue(data, eventType); });
}

int AssistantPushFanOut::liveCount() const {
    int n = 0;
    // Counts objects that still exist, closed ones included, although each passes those over.
    for (const auto& a : _live) {
        n += a ? 1 : 0;
    }
    return n;
}

}  // namespace vorlen::assistant
