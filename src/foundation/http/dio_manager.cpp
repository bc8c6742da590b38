/*
 * Runs JSON calls against the API and sorts each into a payload or a reported failure. The
 * envelope operations prepare a body or query and meet in envelopeCall, which sends the request
 * through the transport and then reads the envelope; if either step fails, the failure policy is
 * told once and the caller gets an empty optional. The plain get and post bypass that and hand
 * back a response whatever happened. parseData and formatError give access to the same reporting
 * for callers that already hold a response or a failure.
 */
#include "foundation/http/dio_manager.h"

#include "foundation/app_globals.h"
#include "foundation/app_storage_util.h"
#include "foundation/environment.h"
#include "foundation/http/envelope_reader.h"
#include "foundation/http/failure_policy.h"
#include "foundation/json_util.h"

namespace vorlen {
namespace {

// Gives text such as "{Source: windows, Version: 1.0}" for failure records. The token is skipped
// in any letter case, so the session's credential stays out of them.
QString headersText(const HttpHeaders& headers) {
    QStringList parts;
    for (const auto& [k, v] : headers) {
        if (k.compare("token", Qt::CaseInsensitive) == 0) {
            continue;
        }
        parts << QString::fromUtf8(k) + QStringLiteral(": ") + QString::fromUtf8(v);
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

}  // namespace

// The base host is read from the environment on the first call only; a later change has to go
// through setBaseUrl().
DioManager& DioManager::getInstance() {
    // Lives until the process ends, owned by nobody: services with static lifetime keep a
    // reference to it and outlive the application object, so it must not die with that object.
    static DioManager* const instance = new DioManager(Environment::instance().baseHost());
    return *instance;
}

DioManager::DioManager(const QString& baseUrl, QObject* parent) : QObject(parent), _transport(baseUrl) {}

DioManager::~DioManager() = default;

QString DioManager::storedDeviceId() {
    return AppStorageUtil::get(QStringLiteral("WEBSCOKET_ID"), QString()).toString();
}

// A value whose text form is "a+b&c" becomes "a%2Bb%26c". QJsonObject iterates in key order, so
// equal maps give equal queries.
QUrlQuery DioManager::toQuery(const QJsonObject& map) {
    QUrlQuery q;
    for (auto it = map.begin(); it != map.end(); ++it) {
        // Encoded by hand so that "+" and "&" inside values survive.
        q.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(it.key())),
                       QString::fromLatin1(QUrl::toPercentEncoding(json::textForm(it.value()))));
    }
    return q;
}

// Everything is taken by value and moved on, because the caller's own variables may be gone while
// the request is waiting.
QCoro::Task<HttpOutcome> DioManager::send(QByteArray method, QString path, std::optional<QByteArray> body,
                                          QUrlQuery query, RequestOptions options) {
    co_return co_await _transport.send(std::move(method), std::move(path), std::move(body), std::move(query),
                                       std::move(options));
}

QCoro::Task<HttpResponse> DioManager::get(const QString& path, const QUrlQuery& query,
                                          RequestOptions options) {
    // path and query are references, but send() copies them into its own parameters before the
    // first suspension. An error status comes back like any other answer, so the caller must look
    // at it.
    co_return answerOf(co_await send("GET", path, std::nullopt, query, std::move(options)));
}

QCoro::Task<HttpResponse> DioManager::post(const QString& path, const QJsonValue& body,
                                           const QUrlQuery& query, RequestOptions options) {
    co_return answerOf(co_await send("POST", path, json::compact(body), query, std::move(options)));
}

QCoro::Task<std::optional<QJsonValue>> DioManager::envelopeCall(QByteArray method, QString path,
                                                                std::optional<QByteArray> body,
                                                                QUrlQuery query, FailCallback fail,
                                                                RequestOptions options, bool withLoading,
                                                                QString kind) {
    // path is copied, not moved, because the failure record below still needs it.
    const HttpOutcome out =
        co_await send(method, path, std::move(body), std::move(query), std::move(options));
    if (out.failure) {
        // Only a failed request of execute and executeGet owes a remote record.
        std::optional<FailureRecord> record;
        if (!kind.isEmpty()) {
            record = FailureRecord{kind, path, recordContent(out)};
        }
        // The policy handles `fail` and any message, so callers should treat the empty result as
        // already reported and not report it again.
        FailurePolicy::report(requestFailure(*out.failure), fail, withLoading, record);
        co_return std::nullopt;
    }
    // Here an answer did arrive but its envelope could not be read as a success. It is reported
    // without a record, whatever the kind.
    EnvelopeResult read = readEnvelope(*out.response);
    if (!read.ok()) {
        FailurePolicy::report(read.error(), fail, withLoading);
        co_return std::nullopt;
    }
    co_return std::move(read).value();
}

QCoro::Task<std::optional<QJsonValue>> DioManager::execute(QString path, QJsonObject body, FailCallback fail,
                                                           RequestOptions options, bool withLoading) {
    co_return co_await envelopeCall("POST", path, json::compact(body), {}, std::move(fail),
                                    std::move(options), withLoading, QStringLiteral("execute"));
}

QCoro::Task<std::optional<QJsonValue>> DioManager::executeGet(QString path, std::optional<QJsonObject> query,
                                                              FailCallback fail, RequestOptions options,
                                                              bool withLoading) {
    // No conditional expressions with temporaries inside coroutines: GCC 12 miscompiles them.
    QUrlQuery q;
    // No query and an empty object come to the same thing: nothing is appended to the path.
    if (query) {
        q = toQuery(*query);
    }
    co_return co_await envelopeCall("GET", path, std::nullopt, q, std::move(fail), std::move(options),
                                    withLoading, QStringLiteral("executeGet"));
}

QCoro::Task<std::optional<QJsonValue>> DioManager::executePut(QString path, std::optional<QJsonObject> body,
                                                              FailCallback fail, bool withLoading) {
    // Unlike the query of executeGet, absent and empty differ here: without a value no body is
    // sent, while an empty object is sent as JSON.
    std::optional<QByteArray> bytes;
    if (body) {
        bytes = json::compact(*body);
    }
    // The empty kind means that a failed PUT leaves no remote record.
    co_return co_await envelopeCall("PUT", path, bytes, {}, std::move(fail), {}, withLoading, QString());
}

// The body goes out as JSON, exactly as in execute, and a failed request is recorded under the
// kind "execute".
QCoro::Task<std::optional<QJsonValue>> DioManager::postFormThen(QString path, QJsonObject body,
                                                                FailCallback fail, bool withLoading) {
    // Unreadable bodies already end as the network message and fail(-1) in the envelope reader.
    co_return co_await execute(std::move(path), std::move(body), std::move(fail), {}, withLoading);
}

// The second half of envelopeCall for a response already in hand. An empty result means the
// failure has been reported through the policy.
std::optional<QJsonValue> DioManager::parseData(const HttpResponse& response, const FailCallback& fail,
                                                bool withLoading) {
    EnvelopeResult read = readEnvelope(response);
    if (!read.ok()) {
        FailurePolicy::report(read.error(), fail, withLoading);
        return std::nullopt;
    }
    return std::move(read).value();
}

// Reports as envelopeCall does for a failed request, but passes no remote record.
void DioManager::formatError(const HttpFailure& failure, const FailCallback& fail, bool withLoading) {
    FailurePolicy::report(requestFailure(failure), fail, withLoading);
}

void DioManager::tokenInvalid() {
    FailurePolicy::tokenInvalid();
}

// The outcome must hold a failure, which is dereferenced unchecked; envelopeCall tests for it
// first. Sent and default headers are listed one after the other so that the two can be compared,
// followed by the app version held at that moment.
QString DioManager::recordContent(const HttpOutcome& outcome) const {
    const HttpFailure& f = *outcome.failure;
    return QString::fromLatin1(kindName(f.kind)) + QStringLiteral(" -- ") + f.message +
           QStringLiteral(" -- ") + QStringLiteral("\n【实际请求Headers】:") +
           headersText(outcome.sentHeaders) + QStringLiteral("\n【默认Headers】:") +
           headersText(defaultHeaders()) + QStringLiteral("\n【Global.appVersionNumber】:") +
           AppGlobals::instance().appVersionNumber;
}

}  // namespace vorlen
