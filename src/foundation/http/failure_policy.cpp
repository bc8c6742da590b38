/*
 * Routes a CallFailure to whoever should learn of it. For a refused status or envelope code the
 * caller's callback comes first and the overlay is only the fallback, while a failed request can
 * reach both. An invalid token goes to the event bus alone, so neither callback nor overlay hears
 * of it. Whatever the kind, a given record is sent last.
 */
#include "foundation/http/failure_policy.h"

#include <QJsonObject>

#include "foundation/event_names.h"
#include "foundation/http/loading_feedback.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/remote_error_model.h"

namespace vorlen {
namespace {

const QString kNetworkMessage = QStringLiteral("网络不稳定，请检查你的网络");

// The UI layer's translation lookup; texts without an entry stand as they are.
QString translate(const QString& text) {
    return text;
}

}  // namespace

void FailurePolicy::report(const CallFailure& failure, const FailCallback& fail, bool withLoading,
                           const std::optional<FailureRecord>& record) {
    switch (failure.kind) {
        case CallFailure::Kind::tokenInvalid:
            tokenInvalid();
            break;
        case CallFailure::Kind::status:
            if (fail) {
                fail(failure.code, failure.message);
            } else if (withLoading) {
                LoadingFeedback::instance().showError(failure.display);
            }
            break;
        case CallFailure::Kind::envelope:
            if (fail) {
                fail(failure.code, failure.message);
            } else if (withLoading && failure.decoded) {
                // A body that arrived as text shows nothing.
                LoadingFeedback::instance().showError(translate(failure.display));
            }
            break;
        case CallFailure::Kind::request:
            // Without the stored HttpFailure there is nothing to pass on, so neither callback nor
            // overlay is used, yet the record below is still sent.
            if (failure.request) {
                requestFailed(*failure.request, fail, withLoading);
            }
            break;
    }
    if (record) {
        RemoteErrorModel::sendError(record->kindName, record->methodName,
                                    record->kindName == QLatin1String("execute")
                                        ? QStringLiteral("post方法获取信息失败")
                                        : QStringLiteral("get方法获取信息失败"),
                                    record->content);
    }
}

void FailurePolicy::requestFailed(const HttpFailure& failure, const FailCallback& fail, bool withLoading) {
    LogUtils::d(QStringLiteral("请求失败: ") + failure.message + QStringLiteral(" -- ") +
                QString::fromLatin1(kindName(failure.kind)));
    const HttpFailureKind k = failure.kind;
    // These kinds tell the user and the caller independently: the overlay gets the fixed network
    // text, the callback gets -1 and the real message. An unreadable envelope is of the unknown
    // kind, so it takes this path as well.
    if (k == HttpFailureKind::unknown || k == HttpFailureKind::receiveTimeout ||
        k == HttpFailureKind::connectionError) {
        if (withLoading) {
            LoadingFeedback::instance().showError(translate(kNetworkMessage));
        }
        if (fail) {
            fail(-1, failure.message);
        }
        return;
    }
    // The remaining kinds show no message. The overlay is taken down even when withLoading is
    // false or there is no callback.
    LoadingFeedback::instance().dismiss();
    std::optional<QJsonObject> body;
    if (failure.response) {
        const HttpResponse& r = *failure.response;
        if (r.decoded && r.json.isObject()) {
            body = r.json.toObject();
        } else if (const auto parsed = json::parse(r.bytes); parsed && parsed->isObject()) {
            body = parsed->toObject();
        }
        // Status, code and length only: a failed body may echo note text.
        const std::optional<qint64> code =
            body ? json::wholeNumber(body->value(QStringLiteral("code"))) : std::nullopt;
        LogUtils::e(QStringLiteral("请求失败的响应: status %1, code %2, %3 bytes")
                        .arg(r.status.value_or(-1))
                        .arg(code ? QString::number(*code) : QStringLiteral("none"))
                        .arg(r.bytes.size()));
    }
    if (!fail) {
        return;
    }
    if (!failure.response) {
        fail(-1, failure.message);
        return;
    }
    if (!body) {
        // An error page (HTML, empty) carries no envelope: report its status.
        fail(failure.response->status.value_or(-1), failure.message);
        return;
    }
    const std::optional<qint64> code = json::wholeNumber(body->value(QStringLiteral("code")));
    const QJsonValue message = body->value(QStringLiteral("message"));
    // A body {"code":5,"message":"busy"} calls fail(5, "busy"). Without a whole code the caller
    // gets -1, and without a text message it gets the transport's own.
    fail(static_cast<int>(code.value_or(-1)), message.isString() ? message.toString() : failure.message);
}

void FailurePolicy::tokenInvalid() {
    LogUtils::d(QStringLiteral("token 失效"));
    emitEvent(bus::tokenInvalid);
}

}  // namespace vorlen
