#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace vorlen {
class SocketManagerUtil;
}

namespace vorlen::assistant {

class AiAssistantLogic;

/// The socket keeps one handler per push event, so one fan-out holds "sync_stream_chat" and
/// "sync_recommend_questions" for the window's life and hands each push to every live
/// assistant; an assistant joins and leaves alone, never silencing another.
class AssistantPushFanOut final : public QObject {
    Q_OBJECT

public:
    explicit AssistantPushFanOut(SocketManagerUtil& socket, QObject* parent = nullptr);
    ~AssistantPushFanOut() override;

    void join(AiAssistantLogic* assistant);
    void leave(AiAssistantLogic* assistant);
    /// A notification-channel hint of the assistant, for every live assistant.
    void hint(const QJsonObject& data, const QString& eventType);
    [[nodiscard]] int liveCount() const;

private:
    template <class F>
    void each(F f);

    SocketManagerUtil& _socket;
    QList<QPointer<AiAssistantLogic>> _live;
};

}  // namespace vorlen::assistant
