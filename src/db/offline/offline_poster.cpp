/*
 * Posts one note as JSON through the shared HTTP client and reduces the outcome to an
 * OfflinePostAnswer, whose fields decide whether the note is accepted, refused or kept waiting.
 */
#include "db/offline/offline_poster.h"

#include "foundation/http/dio_manager.h"
#include "foundation/http/vl_api.h"
#include "foundation/json_util.h"
#include "models/model_json.h"

namespace vorlen::db {

std::optional<qint64> acceptedUpdateTime(const QJsonValue& body,
                                         const std::optional<QDateTime>& serviceTime) {
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    const std::optional<qint64> given =
        json::wholeNumber(data.toObject().value(QStringLiteral("update_time")));
    // 1700000000000 counts as milliseconds and gives 1700000000; a missing, zero or negative value
    // falls through to the service time.
    if (given && *given > 0) {
        return model_json::toSeconds(*given);
    }
    if (serviceTime && serviceTime->isValid()) {
        return serviceTime->toSecsSinceEpoch();
    }
    return std::nullopt;
}

QCoro::Task<OfflinePostAnswer> DioOfflinePoster::post(QString path, QByteArray jsonBody) {
    // The note endpoints live on the API host, not under the client's base URL.
    const QString url = Endpoint{path, RequestType::post}.url();
    const HttpOutcome outcome = co_await DioManager::getInstance().send("POST", url, jsonBody, {}, {});
    std::optional<HttpResponse> response = outcome.response;
    // A failure can still carry a response; taken from there, an HTTP error counts as an answer
    // and not as a transport error.
    if (!response && outcome.failure) {
        response = outcome.failure->response;
    }
    OfflinePostAnswer a;
    if (!response || !response->status) {
        a.transportError = true;
        co_return a;
    }
    a.httpStatus = response->status;
    a.body = response->bytes;
    const APIResponse<> read = VlApiExt::responseOf(*response, false);
    a.code = read.code;
    // A web page with status 200 is no envelope and stays retryable, while one with status and
    // code 404 counts as a refusal.
    a.envelope = response->decoded && response->json.isObject() &&
                 json::wholeNumber(response->json.toObject().value(QStringLiteral("code"))).has_value();
    if (a.envelope) {
        a.acceptedUpdateTime = acceptedUpdateTime(response->json, read.serviceTime);
    }
    co_return a;
}

}  // namespace vorlen::db
