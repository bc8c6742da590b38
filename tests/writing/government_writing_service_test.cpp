/*
 * Drives a whole generation request against the local test service: a test scripts the bytes,
 * status or delays of the answer in served().generation, runs the request and checks what came
 * back. start() launches the request and stores its task in pending, while the meta and delta
 * callbacks append to a shared GenRun; generate() then runs that task to its end and adds the
 * result. The script must be in place before start(), because the answer is produced from it. The
 * tests cover event framing, failures, cancelling, the stored note and what gets logged.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "foundation/http/cancel_token.h"
#include "foundation/local_log.h"
#include "writing_fixture.h"

using namespace vorlen;
using namespace vorlen::writing;
using vorlen::test::runTask;
using vorlen::test::waitUntil;

namespace {

// The tests use this path to pick the generation calls out of the requests the service has
// recorded.
const QString kGenerate = QStringLiteral("/v1/government-writing/generate");

// What one run delivered, in order of arrival. result stays empty after a bare start(); generate()
// fills it once the task has ended.
struct GenRun {
    QList<QPair<QString, std::optional<QString>>> metas;
    QStringList deltas;
    std::optional<WritingResult<GovernmentWritingGenerationResult>> result;
};

// Builds one complete stream event; the closing blank line is what ends it. The type travels
// inside the JSON and there is no "event:" line, so event("done", {}) gives data:
// {"code":200,"data":{},"type":"done"} and an empty line. Pass another code to send a failure in
// the envelope.
QByteArray event(const char* type, const QJsonObject& data, int code = 200) {
    const QJsonObject e{{"code", code}, {"type", type}, {"data", data}};
    return "data: " + QJsonDocument(e).toJson(QJsonDocument::Compact) + "\n\n";
}

class GenerateTest : public vorlen::writing::test::WritingServiceTest {
protected:
    // The callbacks hold the run by shared_ptr, so a callback that comes after the test has
    // dropped its own copy still writes to live memory. A caller of start() must run pending
    // itself; generate() does both.
    std::shared_ptr<GenRun> start(QPointer<CancelToken> cancel = nullptr) {
        auto run = std::make_shared<GenRun>();
        GenerationStream::MetaCallback onMeta = [run](const QString& id, const std::optional<QString>& note) {
            run->metas.append({id, note});
        };
        GenerationStream::DeltaCallback onDelta = [run](const QString& c) { run->deltas << c; };
        pending = std::make_unique<QCoro::Task<WritingResult<GovernmentWritingGenerationResult>>>(
            writing->generate(firstBody(), cancel, onMeta, onDelta));
        return run;
    }
    GenRun generate() {
        std::shared_ptr<GenRun> run = start();
        // The task is moved out and can be run once. The next start() puts a new one in pending,
        // so a test may call generate() repeatedly.
        run->result = runTask(std::move(*pending));
        return *run;
    }
    std::unique_ptr<QCoro::Task<WritingResult<GovernmentWritingGenerationResult>>> pending;
};

TEST_F(GenerateTest, MetaDeltasAndDoneArriveInOrderOverTheSocket) {
    // Exercises the framing: CRLF line ends, a meta event typed by its "event:" line alone, and
    // comment, retry and id lines without a blank line, which therefore belong to the event in the
    // next chunk. That event splits its JSON over two data lines; joined by a newline they still
    // parse, since the break falls between two members.
    served().generation.chunks = {
        "event: meta\r\ndata: "
        "{\"code\":200,\"data\":{\"generation_id\":\"g-7\",\"note_unique_id\":\"n-7\"}}\r\n\r\n",
        ": keep-alive\r\nretry: 3000\r\nid: 1\r\n",
        "data:   {\"code\":200,\"type\":\"delta\",\r\ndata:   \"data\":{\"content\":\"# 标题\\n\"}}\r\n\r\n",
        event("delta", {{"content", QStringLiteral("正文")}}),
        event("delta", {{"content", ""}}),
        event("delta", {{"content", QStringLiteral("第二句")}}),
        event("done", {{"note_unique_id", "n-7"}})};
    const GenRun r = generate();
    ASSERT_TRUE(r.result->ok()) << r.result->error().exception.message.toStdString();
    ASSERT_EQ(r.metas.size(), 1);
    EXPECT_EQ(r.metas[0].first, "g-7");
    EXPECT_EQ(r.metas[0].second, QStringLiteral("n-7"));
    // Four deltas were sent and three are expected: the one with empty content is not passed on.
    EXPECT_EQ(r.deltas,
              (QStringList{QStringLiteral("# 标题\n"), QStringLiteral("正文"), QStringLiteral("第二句")}));
    // The done event has no note_saved and still counts as saved. It has no generation_id either,
    // so g-7 must have been kept from the meta event.
    EXPECT_TRUE(r.result->value().noteSaved);
    EXPECT_EQ(r.result->value().generationId, QStringLiteral("g-7"));
    EXPECT_EQ(r.result->value().noteUniqueId, QStringLiteral("n-7"));

    const auto requests = service->requestsTo(kGenerate);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Accept"), "text/event-stream");
    EXPECT_EQ(requests[0].role, local::Role::api);
    EXPECT_EQ(requests[0].jsonBody(), firstBody());
}

TEST_F(GenerateTest, ACharacterSplitAcrossChunksArrivesWhole) {
    const QByteArray delta = event("delta", {{"content", QStringLiteral("公文")}});
    // The character takes three bytes in UTF-8. Its index plus one leaves the first byte in the
    // first chunk and two in the second, so decoding chunk by chunk would damage it.
    const qsizetype cut = delta.indexOf(QString::fromUtf8("公").toUtf8()) + 1;
    served().generation.chunks = {delta.left(cut), delta.mid(cut), event("done", {})};
    const GenRun r = generate();
    ASSERT_TRUE(r.result->ok());
    EXPECT_EQ(r.deltas, QStringList{QStringLiteral("公文")});
}

TEST_F(GenerateTest, ALastEventWithoutBlankLineIsHandledBeforeTheEndCheck) {
    // The done event has no blank line after it, so the end of the connection has to complete it.
    // If the check for a missing done ran first, this run would fail as an unexpected end.
    served().generation.chunks = {event("delta", {{"content", "x"}}),
                                  "event: done\ndata: {\"code\":200,\"data\":{\"note_saved\":false}}"};
    const GenRun r = generate();
    ASSERT_TRUE(r.result->ok()) << r.result->error().exception.message.toStdString();
    EXPECT_FALSE(r.result->value().noteSaved);
    // Without a meta event there is no id to report, and the run succeeds all the same.
    EXPECT_EQ(r.result->value().generationId, std::nullopt);
}

// A busy UI thread finds a short answer whole: its result is the stream's own, never a
// cancellation.
TEST_F(GenerateTest, AnAnswerThatEndedBeforeTheOpenReturnedGivesItsOwnResult) {
    const QByteArray delta = event("delta", {{"content", "a"}});
    served().generation.chunks = {delta, event("done", {{"note_unique_id", "n-1"}})};
    served().generation.atOnceHoldMs = 150;
    const GenRun ok = generate();
    ASSERT_TRUE(ok.result->ok()) << "cancelled " << ok.result->error().cancelled;
    EXPECT_EQ(ok.result->value().noteUniqueId, QStringLiteral("n-1"));
    EXPECT_EQ(ok.deltas, QStringList{"a"});

    // The bytes ff and fe never occur in UTF-8. The hold set above still applies, since just the
    // chunks are replaced, so this failure too must come out as the stream's own error.
    served().generation.chunks = {delta, "data: \xff\xfe\n\n"};
    const GenRun bad = generate();
    ASSERT_FALSE(bad.result->ok());
    EXPECT_FALSE(bad.result->error().cancelled);
    EXPECT_EQ(bad.result->error().exception.message, QStringLiteral("生成数据格式错误，请重新生成"));
}

TEST_F(GenerateTest, FailuresGiveTheMessageAndCodeToShow) {
    // One scripted answer and the failure it must give. chunks script the stream, status and
    // errorBody an HTTP refusal; deltasBefore counts the deltas that reach the caller before the
    // failure. A {} in a row sets an empty errorType, as the default holds just for omitted
    // members.
    struct Case {
        const char* name;
        QList<QByteArray> chunks;
        int status = 200;
        QByteArray errorBody;
        QByteArray errorType = "application/json";
        int code;
        QString message;
        int deltasBefore = 0;
    };
    const QByteArray delta = event("delta", {{"content", "a"}});
    // Code 0 marks failures found in the stream itself, with no code from the service. A delta
    // with code 100 fails and is not delivered, and type "error" fails even with code 200. For
    // HTTP refusals the body's code wins over the status, as 4601 over 460, even when sent as
    // text/plain; an HTML body leaves 500 and "HTTP 500". Where a delta follows the bad event,
    // deltasBefore shows that it is dropped.
    const QList<Case> cases{
        {"no done", {delta, delta}, 200, {}, {}, 0, QStringLiteral("生成连接意外结束，请重新生成"), 2},
        {"not JSON",
         {delta, "data: {oops\n\n", delta},
         200,
         {},
         {},
         0,
         QStringLiteral("生成数据格式错误，请重新生成"),
         1},
        {"an array", {"data: [1,2]\n\n"}, 200, {}, {}, 0, QStringLiteral("生成数据格式错误")},
        {"code 100 in the stream",
         {event("delta", {{"content", "a"}}, 100)},
         200,
         {},
         {},
         100,
         QStringLiteral("生成失败，请稍后重试")},
        {"error with 200",
         {delta, "data: {\"code\":200,\"type\":\"error\",\"msg\":\"额度不足\"}\n\n", delta},
         200,
         {},
         {},
         200,
         QStringLiteral("额度不足"),
         1},
        {"not UTF-8",
         {delta, "data: \xff\xfe\n\n"},
         200,
         {},
         {},
         0,
         QStringLiteral("生成数据格式错误，请重新生成"),
         1},
        {"HTTP 409", {}, 409, R"({"code":409,"msg":"x"})", "application/json", 409, QStringLiteral("x")},
        {"HTTP 460 text body",
         {},
         460,
         R"({"code":4601,"msg":"内容违规"})",
         "text/plain",
         4601,
         QStringLiteral("内容违规")},
        {"HTML 500",
         {},
         500,
         "<html><body>Bad gateway</body></html>",
         "text/html",
         500,
         QStringLiteral("HTTP 500")},
    };
    for (const Case& c : cases) {
        // Starts from a fresh script, so that a status or body of the previous case cannot leak
        // into this one.
        served().generation = {};
        served().generation.chunks = c.chunks;
        served().generation.status = c.status;
        served().generation.errorBody = c.errorBody;
        served().generation.errorType = c.errorType;
        const GenRun r = generate();
        ASSERT_FALSE(r.result->ok()) << c.name;
        EXPECT_FALSE(r.result->error().cancelled) << c.name;
        EXPECT_EQ(r.result->error().exception.code, c.code) << c.name;
        EXPECT_EQ(r.result->error().exception.message, c.message) << c.name;
        EXPECT_EQ(r.deltas.size(), c.deltasBefore) << c.name;
    }
}

TEST_F(GenerateTest, ARefusedBodyIsReadOnlyUpToItsBound) {
    served().generation.status = 400;
    // The code and message stand at the front and the padding of 200 KiB behind them. A reader
    // that searched the cut text for them would report 4001, while parsing it as JSON fails.
    served().generation.errorBody =
        R"({"code":4001,"msg":"参数错误","pad":")" + QByteArray(200 * 1024, 'p') + "\"}";
    const GenRun r = generate();
    ASSERT_FALSE(r.result->ok());
    // The bounded body is no JSON any more: the status stands, not the body's code.
    EXPECT_EQ(r.result->error().exception.code, 400);
    EXPECT_EQ(r.result->error().exception.message, QStringLiteral("HTTP 400"));
}

TEST_F(GenerateTest, ACancelEndsTheRunWithNoFurtherCallback) {
    const QByteArray delta = event("delta", {{"content", "a"}});
    served().generation.chunks = {delta, delta, delta, event("done", {})};
    // The pause between chunks leaves time to cancel after the first delta, before the others have
    // been sent.
    served().generation.chunkDelayMs = 80;
    CancelToken token;
    std::shared_ptr<GenRun> run = start(&token);
    ASSERT_TRUE(waitUntil([run] { return !run->deltas.isEmpty(); }));
    token.cancel();
    // The task is run here and not through generate(), because the cancel has to fall between
    // start and end.
    const auto result = runTask(std::move(*pending));
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().cancelled);
    // The service writes the rest into a closed connection; nothing of it reaches the caller.
    const QString requestId = firstBody().value("request_id").toString();
    // The count below proves something only once the service has got through its script; checked
    // earlier, it could miss deltas still to come. Until a status is stored, value(0) gives an
    // empty object and the condition is false.
    ASSERT_TRUE(waitUntil([this, requestId] {
        return served().statusSequences.value(requestId).value(0).value("status") == "succeeded";
    }));
    EXPECT_EQ(run->deltas.size(), 1);
}

TEST_F(GenerateTest, AFinishedGenerationStoresItsNoteAndAnswersItsStatusAndRecord) {
    // No chunks are scripted, so the service streams its own document, here in 30 deltas.
    const GenRun r = generate();
    ASSERT_TRUE(r.result->ok());
    EXPECT_EQ(r.deltas.size(), 30);
    const QString requestId = firstBody().value("request_id").toString();
    ASSERT_TRUE(waitUntil([this, requestId] {
        return served().statusSequences.value(requestId).value(0).value("status") == "succeeded";
    }));
    const auto status = runTask(writing->loadGenerationStatus(requestId));
    ASSERT_TRUE(status.ok());
    EXPECT_TRUE(status.value().isSucceeded());
    EXPECT_FALSE(status.value().isProcessing());
    // The stored text must equal the deltas joined without a separator, so a lost or doubled delta
    // would show here.
    EXPECT_EQ(status.value().outputMarkdown, r.deltas.join(QString()));
    EXPECT_EQ(status.value().noteUniqueId, "note-gw-1");
    const auto record = runTask(writing->findRecordByNote(QStringLiteral("note-gw-1")));
    ASSERT_TRUE(record.ok());
    ASSERT_TRUE(record.value().has_value());
    EXPECT_EQ(record.value()->generationId, r.result->value().generationId);
    EXPECT_TRUE(record.value()->generatedAt.has_value());
    const auto unknown = runTask(writing->loadGenerationStatus(QStringLiteral("unknown")));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().exception.code, 404);
}

TEST_F(GenerateTest, LogsCarryNoDocumentText) {
    // The same phrase is sent as document text and inside the error message, so both the delta
    // path and the failure path are checked for leaks.
    served().generation.chunks = {event("delta", {{"content", QStringLiteral("机密段落")}}),
                                  "data: {\"code\":500,\"msg\":\"机密段落出错\"}\n\n"};
    // Must exist before the run, as it has to see the lines logged during it.
    LogCapture log;
    const GenRun r = generate();
    ASSERT_FALSE(r.result->ok());
    EXPECT_FALSE(log.joined().contains(QStringLiteral("机密段落")));
}

}  // namespace
