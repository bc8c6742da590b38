/*
 * Builds the arguments for single API calls and turns their answers into results. Link, scene and
 * perspective calls share send(), which goes through VlApiExt; the note list and the AI parse task
 * use DioManager directly because they need the raw HttpResponse. What is passed on sits in named
 * locals of the coroutine frame, since a reference parameter may be gone once the call is
 * suspended.
 */
#include "foundation/http/note_service.h"

#include <QJsonValue>

#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"

namespace vorlen {
namespace {

// A null `client` selects the process-wide one; a given client is not owned and must outlive the
// call.
DioManager& clientOr(DioManager* client) {
    return client ? *client : DioManager::getInstance();
}

/// The map payload of an answer: the whole body when it is an object, else nothing.
APIResponse<QJsonObject> withMapPayload(const APIResponse<>& r) {
    APIResponse<QJsonObject> out;
    out.status = r.status;
    out.msg = r.msg;
    out.code = r.code;
    out.serviceTime = r.serviceTime;
    // A list or scalar payload leaves `data` unset while status and code are copied unchanged, so
    // a successful result can still carry no data and callers must test for it.
    if (r.data && r.data->isObject()) {
        out.data = r.data->toObject();
    }
    return out;
}

/// `request` with a body and nothing else; the arguments live in this frame.
QCoro::Task<APIResponse<>> send(const Endpoint& endpoint, const QJsonValue& body, DioManager* client) {
    // Copies, because `endpoint` and `body` are references that the awaited request may outlive.
    const Endpoint e = endpoint;
    const std::optional<QJsonValue> data = body;
    const QUrlQuery query;
    const RequestOptions options;
    co_return co_await VlApiExt::request(e, data, query, options, client);
}

}  // namespace

NoteService& NoteService::instance() {
    static NoteService service;
    return service;
}

QCoro::Task<APIResponse<>> NoteService::getNoteList(const QJsonObject& query, DioManager* client) {
    const QJsonObject params = query;  // a copy of its own: the caller may change its map
    DioManager& dio = clientOr(client);
    const QString url = endpoint(NoteApiMethod::getNoteList).url();
    const QUrlQuery q = DioManager::toQuery(params);
    const RequestOptions options;
    const HttpResponse r = co_await dio.get(url, q, options);
    // An answer without a body is the transport's "未知错误" and stays a plain failed result;
    // a body of another kind cannot be read as the list page.
    if (!r.bytes.isEmpty() && !(r.decoded && r.json.isObject())) {
        // A web page sent with status 200 ends here as "the answer is not a JSON object (HTTP
        // 200)", and so does a JSON array; "-" stands in when no status came.
        const QString error = QStringLiteral("the answer is not a JSON object (HTTP %1)")
                                  .arg(r.status ? QString::number(*r.status) : QStringLiteral("-"));
        LogUtils::e(QStringLiteral("getExistingNoteList error: ") + error);
        APIResponse<> failed;
        failed.status = false;
        failed.code = -1;
        failed.msg = error;
        co_return failed;
    }
    // Two kinds of answer get here: a decoded JSON object and an empty body.
    co_return VlApiExt::responseOf(r, false);
}

QCoro::Task<APIResponse<>> NoteService::parseLink(const QJsonObject& body, bool isAiSummary,
                                                  DioManager* client) {
    const QJsonValue data(body);
    // Both variants send the same body; the flag changes only the endpoint.
    const Endpoint e = endpoint(isAiSummary ? NoteApiMethod::parseLinkAiSummary : NoteApiMethod::parseLink);
    co_return co_await send(e, data, client);
}

QCoro::Task<HttpResponse> NoteService::createAiParseTask(const QJsonObject& task, DioManager* client) {
    const QJsonValue body(task);  // QJsonObject keeps its keys sorted
    // Host and path are simply joined and the path brings its own leading slash, so the host must
    // not end in one.
    const QString url = Environment::instance().serverHost() + kCreateTaskPath;
    const QUrlQuery query;
    const RequestOptions options;
    co_return co_await clientOr(client).post(url, body, query, options);
}

QCoro::Task<APIResponse<QJsonObject>> NoteService::recognizeRecordingScene(const QString& noteId,
                                                                           const QString& content,
                                                                           DioManager* client) {
    const QJsonValue data(
        QJsonObject{{QStringLiteral("block_unique_id"), noteId}, {QStringLiteral("content"), content}});
    const Endpoint e = endpoint(VLApi::recognizeRecordingScene);
    const APIResponse<> r = co_await send(e, data, client);
    co_return withMapPayload(r);
}

QCoro::Task<APIResponse<QJsonObject>> NoteService::bindPerspective(const QString& noteId, qint64 viewpointId,
                                                                   qint64 sceneId, DioManager* client) {
    // The viewpoint travels as "perspective_id". Both ids are qint64, so swapped arguments would
    // still compile.
    const QJsonValue data(QJsonObject{{QStringLiteral("block_unique_id"), noteId},
                                      {QStringLiteral("scene_id"), sceneId},
                                      {QStringLiteral("perspective_id"), viewpointId}});
    const Endpoint e = endpoint(VLApi::bindPerspective);
    const APIResponse<> r = co_await send(e, data, client);
    co_return withMapPayload(r);
}

QCoro::Task<APIResponse<>> NoteService::getRecordingMarks(const QString& noteId, DioManager* client) {
    // The id becomes part of the path, not of a body or query.
    const QString id = noteId;
    const Endpoint e = endpoint(VLApi::recordingMarks);
    co_return co_await VlApiExt::requestWithPathSuffix(e, id, client);
}

}  // namespace vorlen
