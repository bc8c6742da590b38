/*
 * Sends a speech-to-text request over the socket and suspends the caller until its OneShot is
 * settled. start() files a Task in _running under the id. The result event, a refused request and
 * the timer all finish it through end(), so the first to come decides and a later one finds no
 * entry. One permanent subscription serves all ids and is dropped once _running is empty.
 */
#include "voice/asr_util.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <cmath>

#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "sync/socket_manager_util.h"
#include "sync/socket_models.h"

namespace vorlen {

AsrUtil::AsrUtil(SocketManagerUtil& socket, Clock& clock, QObject* parent)
    : QObject(parent), _socket(socket), _clock(clock) {}

// Settles every pending result with none. The map has to be cleared before tryRemoveSubscribe(),
// which does nothing while tasks remain.
AsrUtil::~AsrUtil() {
    for (const Task& t : std::as_const(_running)) {
        _clock.cancel(t.timer);
        t.result.set(std::nullopt);
    }
    _running.clear();
    tryRemoveSubscribe();
}

// A length of 300 s gives 150,000 ms; 30 s gives 15, raised to 60,000 ms; 3,000 s gives 1,500, cut
// to 1,200,000 ms.
qint64 AsrUtil::dynamicTimeoutMs(std::optional<qint64> lengthSeconds) {
    if (!lengthSeconds) {
        return 120'000;
    }
    const qint64 half = std::llround(double(*lengthSeconds) * 0.5);
    return std::clamp<qint64>(half, 60, 1200) * 1000;
}

QCoro::Task<std::optional<QString>> AsrUtil::start(QString id, QString path, AsrType type,
                                                   std::optional<qint64> lengthSeconds) {
    // A further call for a running id sends nothing, and its path, type and length are ignored.
    // The result is copied before suspending because the map entry is erased when the task ends.
    if (const auto it = _running.constFind(id); it != _running.constEnd()) {
        const OneShot<std::optional<QString>> pending = it->result;
        const std::optional<QString> text = co_await pending;
        co_return text;
    }
    if (!_subscribed) {
        QPointer<AsrUtil> self(this);
        _socket.addPermanentSubscribe(kResultEvent, [self](const SendResponseModel& frame) {
            if (self) {
                self->onEvent(frame);
            }
        });
        _subscribed = true;
    }
    Task task;
    task.timer = _clock.schedule(dynamicTimeoutMs(lengthSeconds), this, [this, id] {
        if (_running.contains(id)) {
            // The timer has fired, so its id is zeroed to keep end() from cancelling it.
            _running[id].timer = 0;
            ToastUtil::showToast(QStringLiteral("文本转换超时"));
            end(id, std::nullopt);
        }
    });
    const OneShot<std::optional<QString>> pending = task.result;
    // Inserted before sending, so that an answer finds the entry however early it comes.
    _running.insert(id, task);
    SendRequestModel request;
    request.requestId = id;
    request.event = kRequestEvent;
    request.request = QString::fromUtf8(
        QJsonDocument(QJsonObject{{"unique_id", id}, {"category", int(type)}, {"path", path}})
            .toJson(QJsonDocument::Compact));
    request.createTime();
    QPointer<AsrUtil> self(this);
    _socket.sendMessage(request, [self, id](const SendResponseModel& answer) {
        if (self) {
            self->onReply(id, answer);
        }
    });
    LogUtils::i(QStringLiteral("audio_asr asked: %1 bytes of path").arg(path.size()));
    const std::optional<QString> text = co_await pending;
    co_return text;
}

void AsrUtil::onReply(const QString& id, const SendResponseModel& answer) {
    // A 200 leaves the task waiting for the result event; a missing code counts as -1 and fails
    // it.
    if (answer.code.value_or(-1) == 200 || !_running.contains(id)) {
        return;
    }
    ToastUtil::showToast(QStringLiteral("文本转换任务创建失败"));
    end(id, std::nullopt);
    if (answer.message && !answer.message->isEmpty()) {
        ToastUtil::showToast(*answer.message);
    }
}

void AsrUtil::onEvent(const SendResponseModel& frame) {
    const QString id = frame.requestIdOrEmpty();
    if (!_running.contains(id)) {
        return;
    }
    if (frame.code.value_or(-1) == 100) {
        // Missing content becomes an empty text, which the caller can tell from the none of a
        // failure.
        end(id, frame.content.value_or(QString()));
        return;
    }
    ToastUtil::showToast(frame.message && !frame.message->isEmpty() ? *frame.message
                                                                    : QStringLiteral("文本转换失败"));
    end(id, std::nullopt);
}

void AsrUtil::end(const QString& id, std::optional<QString> text) {
    const auto it = _running.find(id);
    if (it == _running.end()) {
        return;
    }
    // Copied because erase() invalidates the iterator. The result is set last, so code resumed by
    // it finds the map and the subscription already settled and may start the same id again.
    const Task task = *it;
    _running.erase(it);
    if (task.timer) {
        _clock.cancel(task.timer);
    }
    tryRemoveSubscribe();
    LogUtils::i(QStringLiteral("audio_asr ended: %1 chars").arg(text ? text->size() : -1));
    task.result.set(std::move(text));
}

void AsrUtil::tryRemoveSubscribe() {
    if (_running.isEmpty() && _subscribed) {
        _socket.removeSubscribe(kResultEvent);
        _subscribed = false;
    }
}

}  // namespace vorlen
