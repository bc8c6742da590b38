/*
 * Maps endpoint enums to a path and an HTTP method, sends requests to them and folds the answers
 * into one response type. A caller gets an Endpoint from an endpoint() overload and hands it to
 * request, requestWithPathSuffix or requestSSE; the full URL is built only then. The first two
 * pass the raw answer through responseOf, which decides success, while the SSE call hands back the
 * stream's own open result.
 */
#include "foundation/http/vl_api.h"

#include <array>

#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/time_util.h"
#include "foundation/json_util.h"

namespace vorlen {
namespace {

using enum RequestType;

struct Row {
    VLApi api;
    RequestType type;
    const char* path;
};

// Looked up by position, so rows must follow the declaration order of VLApi: editNote has value 1
// and must be the second row. A new endpoint goes to the same place in both lists.
constexpr std::array kVlApi{
    Row{VLApi::editNoteContent, post, "v1/block/update-content"},
    Row{VLApi::editNote, post, "v1/block/update-block"},
    Row{VLApi::editSafetyBoxNote, post, "v1/vault/update_vault_block"},
    Row{VLApi::newNote, post, "v1/block/upload-block"},
    Row{VLApi::updateCollect, post, "v1/block/update-collect"},
    Row{VLApi::updateStatus, post, "v1/block/update-status"},
    Row{VLApi::updateTodo, post, "v1/block/update-todo"},
    Row{VLApi::updateIsVault, post, "v1/vault/update_is_vault"},
    Row{VLApi::newSafetyBoxNote, post, "v1/vault/upload_vault_block"},
    Row{VLApi::sendAesSmsCode, post, "v1/user/sms/code-captcha"},
    Row{VLApi::getSystemConfig, get, "v1/systemctl/config"},
    Row{VLApi::getUserConfig, get, "v1/user/global-config"},
    Row{VLApi::updateUserConfig, post, "v1/user/global-config"},
    Row{VLApi::summaryCreateAsync, post, "v1/summary/create-async"},
    Row{VLApi::aiEndDialogueTask, post, "v1/nls/stop-nls-task"},
    Row{VLApi::blockList, get, "v1/block"},
    Row{VLApi::recordingMarks, get, "v1/block/point"},
    Row{VLApi::getShareLinkV2, post, "v1/block/generate-share-link-v2"},
    Row{VLApi::getUserHotword, get, "v1/hotword/user"},
    Row{VLApi::createHotword, post, "v1/hotword"},
    Row{VLApi::getAiHandlerInfo, get, "v1/system/get-ai-handler-info"},
    Row{VLApi::getAiAssistantHistory, get, "v1/dialogue/list"},
    Row{VLApi::deleteAiAssistHistoryChat, post, "v1/dialogue/delete"},
    Row{VLApi::getAiHelperPresetQuestions, get, "v1/prompt/recommend-qa"},
    Row{VLApi::getAiAssistChatList, get, "v1/dialogue/chat-list"},
    Row{VLApi::createAiAssistantDialogue, post, "v1/ai-assistant/create-dialogue"},
    Row{VLApi::setAiAssistSelectScope, post, "v1/ai-assistant/select-scope"},
    Row{VLApi::setAiAssistSelectFiles, post, "v1/ai-assistant/upload-files"},
    Row{VLApi::setAiAssistSelectNotes, post, "v1/ai-assistant/select-notes"},
    Row{VLApi::aiAssistantChatEvaluation, post, "v1/ai-assistant/chat-evaluation"},
    Row{VLApi::ocrStreamBatch, get, "v1/ocr/ocr-stream-batch"},
    Row{VLApi::encryptOrDecryptBlock, post, "v1/block/encipher-or-decrypt-block"},
    Row{VLApi::getNoteList, get, "v1/block"},
    Row{VLApi::getWsJwtConfig, get, "v1/user/ws-jwt"},
    Row{VLApi::aiAssistantSSEChat, get, "v1/ai-assistant/sse-chat"},
    Row{VLApi::generateTitle, post, "v1/block/generate-title"},
    Row{VLApi::governmentWritingTemplates, get, "v1/government-writing/templates"},
    Row{VLApi::governmentWritingGenerate, post, "v1/government-writing/generate"},
    Row{VLApi::governmentWritingGenerationStatus, get, "v1/government-writing/generation-status"},
    Row{VLApi::governmentWritingRecord, get, "v1/government-writing/record"},
    Row{VLApi::getTemplateCategories, get, "v1/card/category/list"},
    Row{VLApi::getTemplateCards, get, "v1/card/list"},
    Row{VLApi::getRecentTemplates, get, "v1/card/usage/list"},
    Row{VLApi::generateRewrite, get, "v1/block/generate-rewrite"},
    Row{VLApi::recognizeRecordingScene, post, "v1/summary/recognize-recording-scene"},
    Row{VLApi::bindPerspective, post, "v1/summary/bind-perspective"},
    Row{VLApi::getPerspectiveSummaryList, get, "v1/summary/perspetive-summary-list"},
    Row{VLApi::generatePerspectiveSummary, get, "v1/summary/generate-perspetive-summary"},
    Row{VLApi::retryFileAiSummary, post, "v1/file/retry-file-ai-summary"},
    Row{VLApi::closeFileSummary, post, "v1/file/close-file-summary"},
};

// Stops the build when a row is missing or extra, counting from the last enumerator; a value added
// after closeFileSummary must take its place here. Two swapped rows still compile, since only the
// size is compared.
static_assert(kVlApi.size() == static_cast<size_t>(VLApi::closeFileSummary) + 1);

// A null client selects the shared one; a given client is borrowed, not owned.
DioManager& clientOr(DioManager* client) {
    return client ? *client : DioManager::getInstance();
}

}  // namespace

QString Endpoint::url() const {
    return Environment::instance().serverHost() + QLatin1Char('/') + path;
}

Endpoint endpoint(VLApi api) {
    // at() checks the index, so a value cast from outside the enum throws std::out_of_range
    // instead of reading past the table.
    const Row& row = kVlApi.at(static_cast<size_t>(api));
    return Endpoint{QString::fromLatin1(row.path), row.type};
}

Endpoint endpoint(NoteApiMethod api) {
    switch (api) {
        case NoteApiMethod::parseLink:
            return {QStringLiteral("v1/parser/parse_task"), post};
        case NoteApiMethod::parseLinkAiSummary:
            return {QStringLiteral("v1/parser/parse-task-automatic"), post};
        case NoteApiMethod::getNoteList:
            return {QStringLiteral("v1/block"), get};
    }
    // Reached only by a value outside the enum; the result is an empty path with post, the first
    // RequestType.
    return {};
}

Endpoint endpoint(BookApiMethod api) {
    switch (api) {
        // List and detail share one path and method, so what the caller adds to the request must
        // tell them apart.
        case BookApiMethod::bookList:
        case BookApiMethod::bookDetail:
            return {QStringLiteral("v1/book"), get};
        case BookApiMethod::deleteBook:
            return {QStringLiteral("v1/book/delete"), get};
    }
    return {};
}

Endpoint endpoint(ThemeApiMethod api) {
    switch (api) {
        case ThemeApiMethod::themeList:
            return {QStringLiteral("v1/theme"), get};
        case ThemeApiMethod::themeCreate:
            return {QStringLiteral("v1/theme/create"), post};
        case ThemeApiMethod::themeEdit:
            return {QStringLiteral("v1/theme/edit"), post};
        case ThemeApiMethod::themeDelete:
            return {QStringLiteral("v1/theme/delete"), get};
        case ThemeApiMethod::themeSymbolList:
            return {QStringLiteral("v1/theme/symbol"), get};
    }
    return {};
}

Endpoint endpoint(ExportNoteApiServicePath api) {
    switch (api) {
        case ExportNoteApiServicePath::exportNote:
            return {QStringLiteral("v1/block/export"), RequestType::post};
    }
    return {};
}

int vlApiCount() {
    return static_cast<int>(kVlApi.size());
}

// Parses the date only; the offset kept by TimeUtil stays as it is.
std::optional<QDateTime> VlApiExt::toServiceTime(const HttpHeaders& headers) {
    const QByteArray date = headerValue(headers, "date");
    if (date.isEmpty()) {
        return std::nullopt;
    }
    return TimeUtil::parseHttpDate(date);
}

APIResponse<> VlApiExt::responseOf(const HttpResponse& r, bool suffixRules) {
    APIResponse<> out;
    out.serviceTime = toServiceTime(r.headers);
    const bool object = r.decoded && r.json.isObject();
    const QJsonObject body = object ? r.json.toObject() : QJsonObject();
    // A numeric string such as "200" is accepted too. Without a readable code the HTTP status
    // stands in, so an object lacking "code" under HTTP 200 counts as success; with no status
    // either, the code is -100.
    const std::optional<qint64> code =
        object ? json::wholeNumber(body.value(QStringLiteral("code"))) : std::nullopt;
    out.code = code ? static_cast<int>(*code) : r.status.value_or(-100);
    const QJsonValue message = body.value(QStringLiteral("message"));
    out.msg = !message.isUndefined() && !message.isNull() ? json::textForm(message) : r.statusMessage;
    if (r.decoded) {
        // The whole decoded body is kept, envelope fields included, even when the call failed.
        out.data = r.json;
    }
    // A body that is no JSON object is a failed call, never a throw.
    const bool httpOk = r.status == 200 && object;
    if (suffixRules) {
        out.status = httpOk && out.code == 200;
    } else {
        out.status = httpOk && (out.code == 200 || out.code == 100);
    }
    return out;
}

// Parameters taken by value live in the coroutine frame across suspensions; `client` is a plain
// pointer and must stay valid until the task ends.
QCoro::Task<APIResponse<>> VlApiExt::request(Endpoint e, std::optional<QJsonValue> data, QUrlQuery query,
                                             RequestOptions options, DioManager* client) {
    DioManager& dio = clientOr(client);
    HttpResponse r;
    if (e.type == RequestType::get) {
        // A GET carries a body only when the caller gives data.
        std::optional<QByteArray> body;
        if (data) {
            body = json::compact(*data);
        }
        r = DioManager::answerOf(co_await dio.send("GET", e.url(), body, query, options));
    } else {
        // A POST without data still sends an empty JSON object.
        r = co_await dio.post(e.url(), data.value_or(QJsonValue(QJsonObject())), query, options);
    }
    co_return responseOf(r, false);
}

QCoro::Task<APIResponse<>> VlApiExt::requestWithPathSuffix(Endpoint e, QString suffix, DioManager* client) {
    DioManager& dio = clientOr(client);
    // Encoding keeps the suffix one path segment: "a/b" goes out as a%2Fb.
    const QString url = e.url() + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(suffix));
    HttpResponse r;
    if (e.type == RequestType::get) {
        r = co_await dio.get(url);
    } else {
        // A default QJsonValue is null, unlike the empty object that request() posts.
        r = co_await dio.post(url, QJsonValue());
    }
    APIResponse<> out = responseOf(r, true);
    if (out.status) {
        out.code = 200;
    }
    co_return out;
}

QCoro::Task<SseOpenResult> VlApiExt::requestSSE(Endpoint e, CancelToken* cancel,
                                                SseSubscription::DataCallback onData, QUrlQuery query,
                                                SseSubscription::DoneCallback onDone, DioManager* client) {
    // Only the URL of the endpoint is used; its method is not looked at. `cancel` is handed on as
    // a raw pointer.
    co_return co_await HttpSSE::instance().request(clientOr(client), e.url(), std::move(query), cancel,
                                                   std::move(onData), std::move(onDone));
}

}  // namespace vorlen
