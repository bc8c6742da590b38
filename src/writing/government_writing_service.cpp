/*
 * Turns calls of the writing API into typed results or a failure that can be shown. The load and
 * find requests share one path: unwrap takes the data map out of the answer's envelope, or a
 * failure, and the model's fromJson reads that map. saveNoteContent needs no data and judges the
 * answer by its code and status alone. generate opens an event stream instead, passes its events
 * to a GenerationStream and takes the result from there, whichever way the stream ended.
 */
#include "writing/government_writing_service.h"

#include <QUrlQuery>

#include <qcoro/qcorosignal.h>

#include "foundation/http/dio_manager.h"
#include "foundation/http/vl_api.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"
#include "writing/writing_json.h"

namespace vorlen::writing {

using namespace writing_json;

namespace {

const QString kBadAnswer = QStringLiteral("服务返回数据格式错误");

// Builds a failure that is not a cancellation, so that callers can tell it from one they caused
// themselves.
GovernmentWritingFailure failureOf(int code, QString message) {
    return GovernmentWritingFailure{false, GovernmentWritingException{code, std::move(message)}};
}

// The range is tested before the narrowing: a code of 3000000000 does not fit an int and gives the
// fallback, where a plain cast would yield an unrelated number.
int intCode(std::optional<qint64> code, int fallback) {
    if (!code || *code > std::numeric_limits<int>::max() || *code < std::numeric_limits<int>::min()) {
        return fallback;
    }
    return int(*code);
}

// The envelope's "data" map, or the failure the answer reports.
Result<QJsonObject, GovernmentWritingFailure> unwrap(const APIResponse<>& r) {
    using R = Result<QJsonObject, GovernmentWritingFailure>;
    if (!r.data) {
        // No JSON at all: a failure of the shared client passes as it came; a successful status
        // with a body of another kind is no answer of this API.
        if (r.code == 200 || r.code == 100) {
            return R::failure(failureOf(0, kBadAnswer));
        }
        return R::failure(failureOf(r.code, r.msg));
    }
    const std::optional<QJsonObject> body = asMap(*r.data);
    if (!body) {
        return R::failure(failureOf(0, kBadAnswer));
    }
    // The body's own code wins over the one of the response: with r.code 200 and a body code of
    // 500 the answer is a failure of code 500. A body without a usable code is judged by r.code.
    const int code = intCode(asInt(body->value(QStringLiteral("code"))), r.code);
    if (code != 100 && code != 200) {
        // The text for the user is looked up in order: "msg", then "message", then the message of
        // the response.
        const QString message = textOf(*body, QStringLiteral("msg"))
                                    .value_or(textOf(*body, QStringLiteral("message")).value_or(r.msg));
        return R::failure(failureOf(code, message));
    }
    // A good code without a data map is still a failure, so callers read the map of a success
    // without testing for it.
    const std::optional<QJsonObject> data = asMap(body->value(QStringLiteral("data")));
    if (!data) {
        return R::failure(failureOf(0, kBadAnswer));
    }
    return R::success(*data);
}

// The failure of a generation request that opened no stream.
GovernmentWritingException openFailure(const SseOpenResult& open) {
    const int status = open.status.value_or(0);
    // The server accepted the request but no stream came of it. The body is not searched for a
    // reason here, and code 0 keeps the good status from appearing as an error code.
    if (status >= 200 && status < 300) {
        return {0, QStringLiteral("服务器未返回生成内容")};
    }
    std::optional<QJsonObject> body;
    if (!open.body.isEmpty()) {
        if (const std::optional<QJsonValue> v = json::parse(open.body)) {
            body = asMap(*v);
        }
    }
    // The server's own message comes first, then the error of the transport, then a general
    // network text, so the message is not left empty.
    QString message = body ? textOf(*body, QStringLiteral("msg")).value_or(QString()) : QString();
    if (message.isEmpty()) {
        message = open.error.isEmpty() ? QStringLiteral("网络异常，请稍后重试") : open.error;
    }
    // A status of 503 with a body that is no JSON map gives code 503; a code in the body would
    // replace it. Without any status the code is 0.
    const int code = intCode(body ? asInt(body->value(QStringLiteral("code"))) : std::nullopt, status);
    return {code, message};
}

}  // namespace

QCoro::Task<WritingResult<QList<GovernmentWritingTemplateSummary>>> GovernmentWritingService::loadTemplates()
    const {
    using R = WritingResult<QList<GovernmentWritingTemplateSummary>>;
    const APIResponse<> r = co_await VlApiExt::request(endpoint(VLApi::governmentWritingTemplates),
                                                       std::nullopt, {}, {}, _client);
    const auto data = unwrap(r);
    if (!data) {
        co_return R::failure(data.error());
    }
    QList<GovernmentWritingTemplateSummary> out;
    for (const QJsonObject& o : asMapList(data.value().value(QStringLiteral("templates")))) {
        GovernmentWritingTemplateSummary s = GovernmentWritingTemplateSummary::fromJson(o);
        // An entry needs a code to be loaded by and a name to be shown; one lacking either is
        // dropped while the others stay. An empty list is therefore a success, not a failure.
        if (!s.templateCode.isEmpty() && !s.name.isEmpty()) {
            out << std::move(s);
        }
    }
    co_return R::success(std::move(out));
}

// The code is taken by value because a coroutine keeps its parameters in its own frame: a
// reference could dangle while the request is awaited.
QCoro::Task<WritingResult<GovernmentWritingTemplate>> GovernmentWritingService::loadTemplate(
    QString templateCode) const {
    using R = WritingResult<GovernmentWritingTemplate>;
    const APIResponse<> r = co_await VlApiExt::requestWithPathSuffix(
        endpoint(VLApi::governmentWritingTemplates), templateCode, _client);
    const auto data = unwrap(r);
    if (!data) {
        co_return R::failure(data.error());
    }
    co_return R::success(GovernmentWritingTemplate::fromJson(data.value()));
}

QCoro::Task<WritingResult<GovernmentWritingGenerationStatus>> GovernmentWritingService::loadGenerationStatus(
    QString requestId) const {
    using R = WritingResult<GovernmentWritingGenerationStatus>;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("request_id"), requestId);
    const APIResponse<> r = co_await VlApiExt::request(endpoint(VLApi::governmentWritingGenerationStatus),
                                                       std::nullopt, query, {}, _client);
    const auto data = unwrap(r);
    if (!data) {
        co_return R::failure(data.error());
    }
    co_return R::success(GovernmentWritingGenerationStatus::fromJson(data.value()));
}

QCoro::Task<WritingResult<std::optional<GovernmentWritingRecord>>> GovernmentWritingService::findRecordByNote(
    QString noteUniqueId) const {
    using R = WritingResult<std::optional<GovernmentWritingRecord>>;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("note_unique_id"), noteUniqueId);
    const APIResponse<> r = co_await VlApiExt::request(endpoint(VLApi::governmentWritingRecord), std::nullopt,
                                                       query, {}, _client);
    const auto data = unwrap(r);
    if (!data) {
        co_return R::failure(data.error());
    }
    const QJsonValue generated = data.value().value(QStringLiteral("generated"));
    // Only a JSON true counts. With false, a missing key or the text "true" the call succeeds with
    // no record, so an ordinary note is not reported as an error.
    if (!(generated.isBool() && generated.toBool())) {
        co_return R::success(std::nullopt);
    }
    co_return R::success(GovernmentWritingRecord::fromJson(data.value()));
}

QCoro::Task<WritingResult<>> GovernmentWritingService::saveNoteContent(QString noteUniqueId, int wordCount,
                                                                       QJsonArray operations) const {
    // The keys go out in the server's documented order, which a JSON object would sort.
    const QByteArray body = "{\"unique_id\":" + json::compact(QJsonValue(noteUniqueId)) +
                            ",\"content\":" + json::compact(operations) + ",\"type\":1,\"attr\":{}" +
                            ",\"number_of_words\":" + QByteArray::number(wordCount) + "}";
    const Endpoint e = endpoint(VLApi::editNoteContent);
    const HttpOutcome outcome = co_await _client->send("POST", e.url(), body, {}, {});
    const APIResponse<> r = VlApiExt::responseOf(DioManager::answerOf(outcome), false);
    // Either sign of success is enough, and the data of the answer is not looked at.
    if (r.code == 200 || r.status) {
        co_return WritingResult<>::success();
    }
    LogUtils::e(QStringLiteral("government writing save failed: code %1").arg(r.code));
    co_return WritingResult<>::failure(
        failureOf(r.code, r.msg.isEmpty() ? QStringLiteral("保存修改失败，请稍后重试") : r.msg));
}

QCoro::Task<WritingResult<GovernmentWritingGenerationResult>> GovernmentWritingService::generate(
    QJsonObject body, QPointer<CancelToken> cancel, GenerationStream::MetaCallback onMeta,
    GenerationStream::DeltaCallback onDelta) const {
    using R = WritingResult<GovernmentWritingGenerationResult>;
    // A token cancelled before this point has already sent its signal, which the connection below
    // would miss, so the request must not start.
    if (cancel && cancel->isCancelled()) {
        co_return R::failure(GovernmentWritingFailure{true, {}});
    }
    auto stream = std::make_shared<GenerationStream>(std::move(onMeta), std::move(onDelta));
    // The callbacks hold this guard instead of the shared pointer. They do not prolong the
    // stream's life, and an event arriving after this coroutine has dropped the stream is ignored.
    QPointer<GenerationStream> guard = stream.get();
    if (cancel) {
        QObject::connect(cancel, &CancelToken::cancelled, stream.get(), &GenerationStream::cancel);
    }
    SseRequest request;
    request.method = "POST";
    request.url = endpoint(VLApi::governmentWritingGenerate).url();
    request.jsonBody = json::compact(body);
    request.headTimeoutMs = kGenerateHeadTimeoutMs;
    request.receiveTimeoutMs = kGenerateReceiveTimeoutMs;
    request.dispatchAtEnd = true;
    SseSubscription::EventCallback onEvent = [guard](const SseEvent& e) {
        if (guard) {
            guard->onEvent(e);
        }
    };
    SseSubscription::EndCallback onEnd = [guard](const SseSubscription::End& end) {
        if (guard) {
            guard->onEnd(end);
        }
    };
    const SseOpenResult open = co_await HttpSSE::instance().open(*_client, std::move(request), cancel,
                                                                 std::move(onEvent), std::move(onEnd));
    // Each outcome of the open is put into the stream before result is read, so that the stream
    // stays the one source of the answer.
    if (open.cancelled) {
        stream->cancel();
        co_return stream->result();
    }
    if (open.ended) {
        // Every event and the end were handled before the open returned.
        co_return stream->result();
    }
    // Neither cancelled nor ended, and nothing to read from: the request itself failed, and
    // openFailure words the reason.
    if (!open.subscription) {
        stream->fail(openFailure(open));
        co_return stream->result();
    }
    stream->attach(open.subscription);
    // The stream may have finished already, during the open or the attach. Waiting then for a
    // signal that has passed would leave the coroutine suspended for good, hence the test first.
    if (!stream->isFinished()) {
        co_await qCoro(stream.get(), &GenerationStream::finished);
    }
    co_return stream->result();
}

}  // namespace vorlen::writing
