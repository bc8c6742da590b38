#include "db/offline/offline_poster.h"

#include "foundation/http/dio_manager.h"
#include "foundation/http/vl_api.h"
#include "foundation/json_util.h"

namespace vorlen::db {

QCoro::Task<OfflinePostAnswer> DioOfflinePoster::post(QString path, QByteArray jsonBody) {
    // The note endpoints live on the API host, not under the client's base URL.
    const QString url = Endpoint{path, RequestType::post}.url();
    const HttpOutcome outcome = co_await DioManager::getInstance().send("POST", url, jsonBody, {}, {});
    std::optional<HttpResponse> response = outcome.response;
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
    a.envelope = response->decoded && response->json.isObject() &&
                 json::wholeNumber(response->json.toObject().value(QStringLiteral("code"))).has_value();
    co_return a;
}

}  // namespace vorlen::db
