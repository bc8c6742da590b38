/*
 * Sends the two mind map requests and turns the outcome of an edit into either nothing or a text
 * to show. Reading passes the caller's callback and cancel token straight on. Editing sets its own
 * timer beside the request, and both report into one shared record that is read once the request
 * has ended. After that wait the code uses only locals and static functions, since the service may
 * no longer exist.
 */
#include "detail/mind_map_service.h"

#include <QPointer>

#include <algorithm>
#include <memory>

#include "foundation/clock.h"
#include "foundation/http/cancel_token.h"
#include "foundation/http/dio_manager.h"

namespace vorlen::detail {

QCoro::Task<std::optional<QJsonValue>> MindMapService::fetchMindMapTree(QString uniqueId, FailCallback fail,
                                                                        int receiveTimeoutMs,
                                                                        int checkExistOnly, int isRegenerate,
                                                                        CancelToken* cancel) {
    RequestOptions options;
    // A caller's remaining time may have run down to zero or below; the request still gets a
    // positive limit.
    options.receiveTimeoutMs = std::max(1, receiveTimeoutMs);
    options.cancel = cancel;
    const QJsonObject query{{QStringLiteral("block_unique_id"), uniqueId},
                            {QStringLiteral("check_exist_only"), checkExistOnly},
                            {QStringLiteral("is_regenerate"), isRegenerate}};
    auto asking = _api.executeGet(kPath, query, std::move(fail), std::move(options), false);
    co_return co_await asking;
}

QJsonObject MindMapService::editMindMapNodeParams(const QString& uniqueId, qint64 nodeId,
                                                  const QString& originalTitle, const QString& title) {
    // QJsonObject writes its keys sorted, as the server's signature asks.
    return QJsonObject{{QStringLiteral("block_unique_id"), uniqueId},
                       {QStringLiteral("node_id"), nodeId},
                       {QStringLiteral("original_title"), originalTitle},
                       {QStringLiteral("title"), title}};
}

// Code -1 with "Connection TIMEOUT" gives the fixed time-out text, whereas code 500 with the same
// words shows them unchanged. Without any text the general failure message is used.
QString MindMapService::mindMapNodeEditFailureMessage(int code, const std::optional<QString>& message) {
    const QString text = message.value_or(QString());
    if (code == -1 &&
        (text.toLower().contains(QLatin1String("timeout")) || text.contains(QStringLiteral("超时")))) {
        return QStringLiteral("请求超时，请重试");
    }
    if (!text.isEmpty()) {
        return text;
    }
    return QStringLiteral("修改失败，请稍后重试");
}

QCoro::Task<std::optional<QString>> MindMapService::editMindMapNode(QString uniqueId, qint64 nodeId,
                                                                    QString originalTitle, QString title) {
    struct Outcome {
        std::optional<int> code;
        std::optional<QString> message;
        bool timedOut = false;
    };
    // Shared ownership lets the timer and the failure callback write here even if one of them
    // outlives this coroutine.
    auto outcome = std::make_shared<Outcome>();
    Clock* clock = &_clock;  // this service may be gone when the answer comes
    // The call's own 5 s bound: when it fires first the request is abandoned as a time-out.
    auto token = std::make_unique<CancelToken>();
    // The coroutine owns the token and destroys it on leaving; the guard then reads as null in the
    // timer's callback.
    QPointer<CancelToken> guard(token.get());
    const Clock::TimerId timer = clock->schedule(kEditTimeoutMs, token.get(), [outcome, guard] {
        // Set before cancelling, as the cancel may itself bring the request to its end.
        outcome->timedOut = true;
        if (guard) {
            guard->cancel();
        }
    });
    RequestOptions options;
    options.connectTimeoutMs = kEditTimeoutMs;
    options.receiveTimeoutMs = kEditTimeoutMs;
    options.cancel = token.get();
    FailCallback fail = [outcome](int code, const QString& message) {
        outcome->code = code;
        outcome->message = message;
    };
    const QJsonObject body = editMindMapNodeParams(uniqueId, nodeId, originalTitle, title);
    auto asking = _api.execute(kEditPath, body, std::move(fail), std::move(options), false);
    const std::optional<QJsonValue> result = co_await asking;
    clock->cancel(timer);
    // Comes before the result, so an abandoned request reports the time-out and not whatever its
    // cancelling produced.
    if (outcome->timedOut) {
        co_return QStringLiteral("请求超时，请重试");
    }
    // Only the exact string counts as success; any other data falls through to the failure
    // message.
    if (result && result->isString() && result->toString() == QLatin1String("success")) {
        co_return std::nullopt;
    }
    // Without a recorded code, 0 is passed, which keeps clear of the -1 time-out case.
    co_return mindMapNodeEditFailureMessage(outcome->code.value_or(0), outcome->message);
}

}  // namespace vorlen::detail
