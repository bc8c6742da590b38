/*
 * Runs DioManager against a service on the local machine and checks the headers sent, the reading
 * of answer envelopes, protobuf pulls, downloads and the clock offset taken from the Date header.
 * A test typically scripts the answer for a path, runs one client coroutine to its end with
 * runTask, then looks at the requests the service recorded, the calls to the fail callback and the
 * messages shown to the user. Failures come back as empty optionals, not exceptions. Several tests
 * change AppGlobals or the service's settings midway, so the order of steps inside a test matters.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimeZone>

#include "foundation/ulid.h"
#include "http_fixture.h"
#include "local_service/routes/http_client_state.h"
#include "support/fake_clock.h"
#include "support/service_round_trip.h"

using namespace vorlen;
using vorlen::test::FailRecorder;
using vorlen::test::runTask;

namespace {

class HttpHeadersTest : public test::HttpTest {};

TEST_F(HttpHeadersTest, EveryRequestCarriesTheCommonHeaders) {
    runTask(client->executeGet(QStringLiteral("/v1/test/echo"), std::nullopt));
    ASSERT_EQ(service->requestsTo("/v1/test/echo").size(), 1u);
    const local::Request r = service->requestsTo("/v1/test/echo").front();
    const QByteArray stamp = r.header("timestamp");
    // The bound lies in the millisecond range: a timestamp in seconds has ten digits and would
    // fail here.
    EXPECT_GT(stamp.toLongLong(), 1'600'000'000'000);
    // Both headers must hold the very same text, so one reading of the clock has to serve both.
    EXPECT_EQ(r.header("X-Marvent-Id"), stamp);
    EXPECT_EQ(r.header("Source"), "windows");
    EXPECT_EQ(r.header("AppVersion"), "3.1.0");
    EXPECT_EQ(r.header("Version"), "3.1.0");
    EXPECT_EQ(r.header("token"), "tok-secret-123");
    EXPECT_EQ(r.header("Device-Id"), "device-1");
    EXPECT_EQ(r.header("Download-Channel"), "official");
    EXPECT_FALSE(r.hasHeader("ws-fd"));

    // Changed on the same client between two requests: headers are built from the globals for each
    // request, not once when the client is created.
    AppGlobals::instance().syncConnectionId = QStringLiteral("fd-77");
    runTask(client->executeGet(QStringLiteral("/v1/test/echo"), std::nullopt));
    EXPECT_EQ(service->requestsTo("/v1/test/echo").back().header("ws-fd"), "fd-77");
}

TEST_F(HttpHeadersTest, EmptyVersionFallsBackOnceWithOneWarning) {
    AppGlobals::instance().appVersionNumber.clear();
    LogCapture log;
    runTask(client->executeGet(QStringLiteral("/v1/test/echo"), std::nullopt));
    runTask(client->executeGet(QStringLiteral("/v1/test/echo"), std::nullopt));
    for (const local::Request& r : service->requestsTo("/v1/test/echo")) {
        EXPECT_EQ(r.header("AppVersion"), "2.0.5");
        EXPECT_EQ(r.header("Version"), "2.0.5");
    }
    // The fallback is written back into the globals. The second request therefore finds a version
    // that is not empty, which is why there is one warning for two requests.
    EXPECT_EQ(AppGlobals::instance().appVersionNumber, "2.0.5");
    int warnings = 0;
    for (const auto& line : log.lines()) {
        warnings +=
            line.text.contains("Global.appVersionNumber is empty, using fallback version: 2.0.5") ? 1 : 0;
    }
    EXPECT_EQ(warnings, 1);
}

TEST_F(HttpHeadersTest, DeviceIdFallsBackToStoredThenToAFreshUlid) {
    // ULIDs are monotonic per process: make these early so later fixed-time ULID tests stay valid.
    test::ScopedFakeClock clock(1'400'000'000'000);
    AppGlobals::instance().deviceId.clear();
    runTask(client->executeGet(QStringLiteral("/v1/test/echo"), std::nullopt));
    runTask(client->executeGet(QStringLiteral("/v1/test/echo"), std::nullopt));
    // With no id in the globals, a stored one wins over a fresh ULID.
    AppStorageUtil::put(QStringLiteral("WEBSCOKET_ID"), QStringLiteral("stored-device"));
    runTask(client->executeGet(QStringLiteral("/v1/test/echo"), std::nullopt));
    const auto rs = service->requestsTo("/v1/test/echo");
    ASSERT_EQ(rs.size(), 3u);
    const QString a = QString::fromLatin1(rs[0].header("Device-Id"));
    const QString b = QString::fromLatin1(rs[1].header("Device-Id"));
    EXPECT_TRUE(Ulid::isValid(a)) << a.toStdString();
    EXPECT_TRUE(Ulid::isValid(b));
    // The generated id is not remembered: two requests in a row carry two different ULIDs until an
    // id is stored.
    EXPECT_NE(a, b);
    EXPECT_EQ(rs[2].header("Device-Id"), "stored-device");
}

class HttpEnvelopeTest : public test::HttpTest {};

TEST_F(HttpEnvelopeTest, PayloadsOfSuccessfulEnvelopes) {
    const QString path = QStringLiteral("/v1/test/echo");
    // Success without a data field still needs a value to tell it from failure, so the caller gets
    // the string "success".
    answer(path, R"({"code":200,"msg":"ok"})");
    EXPECT_EQ(runTask(client->execute(path, {})), QJsonValue("success"));
    // The code 100 counts as success as well, and data that is a string holding JSON is decoded
    // once more, here into an array of three numbers.
    answer(path, R"({"code":100,"msg":"ok","data":"[1,2,3]"})");
    EXPECT_EQ(runTask(client->execute(path, {})), QJsonValue(QJsonArray({1, 2, 3})));
    // The code may also arrive as a string; "200" is treated like 200.
    answer(path, R"({"code":"200","data":{"a":1}})");
    EXPECT_EQ(runTask(client->executeGet(path, QJsonObject{{"q", "x y"}})),
              QJsonValue(QJsonObject{{"a", 1}}));
    EXPECT_EQ(service->requestsTo(path).back().queryValue("q"), "x y");
    EXPECT_TRUE(feedback.shown.isEmpty());
}

TEST_F(HttpEnvelopeTest, ErrorCodesReachFailWithTheirMessage) {
    const QString path = QStringLiteral("/v1/test/echo");
    FailRecorder fail;
    answer(path, R"({"code":100000,"msg":"m","data":{"limit":3}})");
    EXPECT_FALSE(runTask(client->execute(path, {}, fail.callback())).has_value());
    answer(path, R"({"code":5001,"msg":"余额不足"})");
    EXPECT_FALSE(runTask(client->executePut(path, QJsonObject{{"a", 1}}, fail.callback())).has_value());
    ASSERT_EQ(fail.calls.size(), 2);
    // For code 100000 the callback gets the data object as compact JSON in place of msg, so the
    // "m" of the answer is lost. Other codes, such as 5001 below, pass msg.
    EXPECT_EQ(fail.calls[0], qMakePair(100000, QStringLiteral("{\"limit\":3}")));
    EXPECT_EQ(fail.calls[1], qMakePair(5001, QStringLiteral("余额不足")));
    // A caller that supplies a fail callback takes over the reporting, so nothing is shown to the
    // user.
    EXPECT_TRUE(feedback.shown.isEmpty());
}

TEST_F(HttpEnvelopeTest, ErrorWithoutFailIsShownOnlyWhenTheBodyWasDecoded) {
    const QString path = QStringLiteral("/v1/test/echo");
    // The body is the same JSON both times; only the content type differs. As text/plain it is not
    // decoded into an envelope by the transport, and the error stays silent.
    answer(path, R"({"code":5001,"msg":"余额不足"})", 200, "text/plain");
    runTask(client->execute(path, {}));
    EXPECT_TRUE(feedback.shown.isEmpty());
    answer(path, R"({"code":5001,"msg":"余额不足"})");
    runTask(client->execute(path, {}));
    EXPECT_EQ(feedback.shown, QStringList{"余额不足"});
    answer(path, R"({"code":5001,"msg":"余额不足"})");
    // The last argument, false, silences the message too, so the count stays at the one shown
    // before.
    runTask(client->execute(path, {}, {}, {}, false));
    EXPECT_EQ(feedback.shown.size(), 1);
}

TEST_F(HttpEnvelopeTest, InvalidTokenInATextBodySignalsOnceAndCallsNoFail) {
    FailRecorder fail;
    // Unlike the business codes, this one is recognised even in a text body. It raises the token
    // event and gives an empty result, but the fail callback is left out.
    answer("/v1/test/echo", R"({"code":-154,"msg":"token invalid"})", 200, "text/plain");
    EXPECT_FALSE(runTask(client->execute("/v1/test/echo", {}, fail.callback())).has_value());
    EXPECT_EQ(tokenEvents, 1);
    EXPECT_TRUE(fail.calls.isEmpty());
}

TEST_F(HttpEnvelopeTest, BusinessCode400001SignsOutUnderAnyStatus) {
    // The code in the body outweighs the HTTP status: each of the three statuses causes one exit,
    // so the count ends at 3.
    for (int status : {200, 401, 500}) {
        answer("/v1/test/echo", R"({"code":400001,"msg":"kicked"})", status);
        runTask(client->execute("/v1/test/echo", {}, [](int, const QString&) {}));
    }
    EXPECT_EQ(session.exits, 3);
    // The same code in a text body is not read as a business code.
    answer("/v1/test/echo", R"({"code":400001,"msg":"kicked"})", 200, "text/plain");
    runTask(client->execute("/v1/test/echo", {}, [](int, const QString&) {}));
    EXPECT_EQ(session.exits, 3);
}

TEST_F(HttpEnvelopeTest, UnreadableAnswersFailWithoutThrowing) {
    struct Case {
        QByteArray body;
        int status;
        QByteArray type;
        int code;
        bool networkMessage;
    } cases[] = {
        {"<html><body>502 Bad Gateway</body></html>", 502, "text/html", 502, false},
        {"", 502, "text/html", 502, false},
        {R"({"code":4004,"message":"没有权限"})", 403, "application/json", 4004, false},
        {"", 200, "text/plain", -1, true},
        {"not json", 200, "text/plain", -1, true},
        {"{broken", 200, "application/json", -1, true},
        {"[1,2]", 200, "application/json", -1, true},
        {R"({"code":200})", 201, "application/json", 201, false},
    };
    // The code passed to fail depends on what could be read. A JSON body with an error code gives
    // that code (4004 under status 403), an error status without a usable body gives the status
    // (502), and an unreadable body under 200 gives -1 with the network message. In the last row
    // the body says 200 but the status is 201, and the status is what fail receives.
    for (const Case& c : cases) {
        FailRecorder fail;
        feedback.shown.clear();
        answer("/v1/test/echo", c.body, c.status, c.type);
        EXPECT_FALSE(runTask(client->execute("/v1/test/echo", {}, fail.callback())).has_value());
        ASSERT_EQ(fail.calls.size(), 1) << c.body.constData();
        EXPECT_EQ(fail.calls[0].first, c.code) << c.body.constData();
        EXPECT_EQ(feedback.shown.contains("网络不稳定，请检查你的网络"), c.networkMessage)
            << c.body.constData();
    }
    FailRecorder fail;
    answer("/v1/test/echo", R"({"code":4004,"message":"没有权限"})", 403);
    runTask(client->execute("/v1/test/echo", {}, fail.callback()));
    // The text is taken from "message" when there is no "msg". value(0) yields a default pair for
    // an empty list, so a missing call fails the comparison instead of reading out of range.
    EXPECT_EQ(fail.calls.value(0).second, "没有权限");
}

TEST_F(HttpEnvelopeTest, TransportFailuresShowTheNetworkMessageOnlyWithLoading) {
    local::Behaviour stall;
    // Headers arrive but the body does not, so the request can end only through the client's own
    // timeout.
    stall.stallAfterHeaders = true;
    service->setBehaviour("/v1/test/echo", stall);
    FailRecorder fail;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(runTask(client->execute("/v1/test/echo", {}, fail.callback())).has_value());
    // Leaves wide room above the timeout, which is 400 ms in this fixture, so a slow machine does
    // not fail the test.
    EXPECT_LT(t.elapsed(), 3000);
    ASSERT_EQ(fail.calls.size(), 1);
    EXPECT_EQ(fail.calls[0].first, -1);
    EXPECT_EQ(feedback.shown, QStringList{"网络不稳定，请检查你的网络"});

    local::Behaviour never;
    never.never = true;
    service->setBehaviour("/v1/test/echo", never);
    // The failure is still reported to the callback; the final false only keeps the network
    // message off the screen, so the count of shown messages stays at 1.
    runTask(client->executeGet("/v1/test/echo", std::nullopt, fail.callback(), {}, false));
    EXPECT_EQ(fail.calls.size(), 2);
    EXPECT_EQ(feedback.shown.size(), 1);

    // A refused connection: nothing listens on the port any more.
    DioManager refused(QStringLiteral("http://127.0.0.1:%1/").arg(service->port()));
    // Destroying the service frees the port. The port number had to be read before this, when the
    // second client was built.
    service.reset();
    runTask(refused.execute("/v1/test/echo", {}, fail.callback()));
    EXPECT_EQ(fail.calls.size(), 3);
    EXPECT_EQ(fail.calls.last().first, -1);
    EXPECT_EQ(feedback.shown.size(), 2);
    // Gives the fixture a service object again in place of the pointer emptied above.
    service = std::make_unique<local::LocalService>();
}

TEST_F(HttpEnvelopeTest, TransportNeverFailsAndGivesTheUnknownAnswer) {
    local::Behaviour never;
    never.never = true;
    service->setBehaviour("/v1/test/echo", never);
    const HttpResponse r = runTask(client->get("/v1/test/echo"));
    // At this level there is no optional and no exception: a request that gets no answer is turned
    // into a made-up response with status 500. execute() reports the same situation to its
    // callback as -1.
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.statusMessage, "未知错误");
}

class HttpPullTest : public test::HttpTest {};

// One protobuf pull left running; its answer is kept when it ends.
struct PullRun {
    bool done = false;
    std::optional<std::pair<QByteArray, QString>> answer;
};

// The path and query are taken by value so that they live in the coroutine's own frame across the
// suspension. The client and the run are plain pointers and must outlive the pull.
QCoro::Task<> pullInto(DioManager* client, QString path, QUrlQuery query, PullRun* run) {
    auto pull = client->getProtobufBytes(std::move(path), std::move(query));
    run->answer = co_await std::move(pull);
    // Set last, so whoever sees done as true also finds the answer in place.
    run->done = true;
}

// A pull the server has not begun to answer (as one that restarted under it may never do) is
// ended at once and silently; one whose answer is under way goes on to its end; the next pull
// is not touched.
TEST_F(HttpPullTest, DroppingUnansweredPullsEndsOnlyThoseWithNoAnswerYet) {
    service->route("GET", "/v1/test/pull", [](const local::Request&) {
        return local::Reply::raw(200, "page", "application/x-protobuf");
    });
    local::Behaviour never;
    never.never = true;
    // Only the first request to this path is left hanging. The follow-up pull in the same round
    // uses the same path and must get its "page".
    never.times = 1;
    service->setBehaviour("/v1/test/pull", never);
    struct Case {
        const char* name;
        QString path;
        QUrlQuery query;
        qsizetype answered;  // bytes of the answer; 0 when dropped
    };
    // The slow answer: 1000 bytes, 100 every 150 ms.
    const QUrlQuery slow(QStringLiteral("size=1000&chunk=100&delayMs=150&type=application/x-protobuf"));
    for (const Case& c : {Case{"no answer yet", "/v1/test/pull", {}, 0},
                          Case{"answer under way", "/v1/test/body", slow, 1000}}) {
        // The service keeps all its requests, so the new one is recognised by the list growing
        // past this size.
        const size_t asked = service->requestsTo(c.path).size();
        // A reference to the service's live state, not a copy: the wait below sees parts being
        // added as the service writes them. The size taken next is the index that the coming body
        // will get.
        const QList<QList<qint64>>& bodies = service->state<local::HttpClientState>().bodyParts;
        const qsizetype begun = bodies.size();
        PullRun run;
        // Starts the pull and leaves it suspended; its progress is followed through run while the
        // waits below let events be handled.
        auto task = pullInto(client.get(), c.path, c.query, &run);
        // Dropping before the request has reached the service would test a pull that was not yet
        // sent, not one waiting for its answer.
        ASSERT_TRUE(test::waitUntil([&] { return service->requestsTo(c.path).size() > asked; })) << c.name;
        if (c.answered) {
            // The answer's first part has been written, and has reached the client: an answer
            // the service wrote after it has been taken in by the same client.
            ASSERT_TRUE(test::waitUntil([&] { return bodies.size() > begun && !bodies[begun].isEmpty(); }))
                << c.name;
            ASSERT_TRUE(test::serviceRoundTrip(*service, *client)) << c.name;
        }
        client->dropUnansweredPulls();
        // The slow answer comes in ten parts of 100 bytes, 150 ms apart, so it needs about 1.5
        // seconds and gets a limit of 5. A dropped pull has to end within 1 second.
        ASSERT_TRUE(test::waitUntil([&] { return run.done; }, c.answered ? 5000 : 1000)) << c.name;
        // An empty optional and an empty body both count as 0, so the test does not say which one
        // a dropped pull returns.
        EXPECT_EQ(run.answer ? run.answer->first.size() : 0, c.answered) << c.name;
        // A dropped pull is no failure the user hears of.
        EXPECT_TRUE(feedback.shown.isEmpty()) << c.name << ": " << feedback.shown.join(", ").toStdString();

        // Dropping must not leave the client in a state that ends later pulls too.
        PullRun next;
        auto again = pullInto(client.get(), "/v1/test/pull", {}, &next);
        ASSERT_TRUE(test::waitUntil([&] { return next.done; })) << c.name;
        EXPECT_EQ(next.answer.value_or(std::pair<QByteArray, QString>()).first, "page") << c.name;
    }
}

class HttpDownloadTest : public test::HttpTest {};

TEST_F(HttpDownloadTest, FailedDownloadLeavesOtherTimeoutsAndCarriesNoApiHeadersElsewhere) {
    QTemporaryDir dir;
    // A second service on its own port stands for a storage host that is not the API host. Port 0
    // lets the system choose a free one.
    local::LocalService storage;
    ASSERT_NE(storage.listen(0), 0);
    storage.route("GET", "/objects/{name}", [](const local::Request& r) {
        if (r.params.value("name") == "missing") {
            return local::Reply::raw(404, "no such object");
        }
        return local::Reply::raw(200, QByteArray(5000, 'x'), "application/octet-stream");
    });
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(storage.port());
    EXPECT_FALSE(runTask(client->downloadFile(base + "/objects/missing", dir.filePath("a"))).has_value());
    // A 404 must leave no file behind, not even one holding the error text.
    EXPECT_FALSE(QFile::exists(dir.filePath("a")));
    QList<double> progress;
    EXPECT_EQ(runTask(client->downloadFile(base + "/objects/ok", dir.filePath("b"),
                                           [&progress](double f) { progress << f; })),
              true);
    EXPECT_EQ(QFile(dir.filePath("b")).size(), 5000);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    // These are the two storage requests so far, the failed and the successful one. Token and
    // device id belong to the API host and must not go to another one, whereas the Range header is
    // sent from the start of the file.
    for (const local::Request& r : storage.requests()) {
        EXPECT_FALSE(r.hasHeader("token"));
        EXPECT_FALSE(r.hasHeader("Device-Id"));
        EXPECT_EQ(r.header("Range"), "bytes=0-");
    }
    // The same object fetched into memory instead of a file; here a missing object is also
    // reported to the user.
    const auto memory = runTask(client->download(base + "/objects/ok"));
    ASSERT_TRUE(memory.has_value());
    EXPECT_EQ(memory->size(), 5000);
    EXPECT_FALSE(runTask(client->download(base + "/objects/missing")).has_value());
    EXPECT_EQ(feedback.shown.last(), "文件不存在，请稍后再试！");
    // The downloads must not leave a changed timeout on the shared client. The stalled request at
    // the end checks the same thing by behaviour.
    EXPECT_EQ(client->receiveTimeoutMs(), 400);

    // Downloads from the API host itself carry the headers.
    service->route("GET", "/v1/files/{name}",
                   [](const local::Request&) { return local::Reply::raw(200, "abc"); });
    EXPECT_EQ(runTask(client->downloadFile(url("/v1/files/x"), dir.filePath("c"))), true);
    EXPECT_EQ(service->requestsTo("/v1/files/x").front().header("token"), "tok-secret-123");

    local::Behaviour stall;
    stall.stallAfterHeaders = true;
    service->setBehaviour("/v1/test/echo", stall);
    QElapsedTimer t;
    t.start();
    runTask(client->execute("/v1/test/echo", {}, [](int, const QString&) {}));
    EXPECT_LT(t.elapsed(), 3000);
}

TEST_F(HttpDownloadTest, AFailedDownloadLeavesTheGoodFileAlone) {
    QTemporaryDir dir;
    const QString target = dir.filePath("note.pdf");
    auto content = [&target]() {
        QFile f(target);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    {
        // The inner block closes the file, and so flushes it, before any download looks at the
        // target.
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("good content");
    }
    local::LocalService storage;
    ASSERT_NE(storage.listen(0), 0);
    storage.route("GET", "/objects/{name}", [](const local::Request& r) {
        if (r.params.value("name") == "broken") {
            return local::Reply::raw(500, "server error");
        }
        // The range 0-11 of 12 covers all twelve bytes of "partial-body", so this 206 answer
        // carries the complete file.
        local::Reply partial = local::Reply::raw(206, "partial-body", "application/octet-stream");
        partial.headers.append(qMakePair(QByteArray("Content-Range"), QByteArray("bytes 0-11/12")));
        return partial;
    });
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(storage.port());

    EXPECT_FALSE(runTask(client->downloadFile(base + "/objects/broken", target)).has_value());
    EXPECT_EQ(content(), "good content");
    // A body cut off half-way is a failed download too.
    EXPECT_FALSE(
        runTask(client->downloadFile(url("/v1/test/body?size=100000&cutAfter=5000"), target)).has_value());
    EXPECT_EQ(content(), "good content");
    EXPECT_FALSE(QFile::exists(target + ".part"));

    // The result is false here, neither true nor empty, yet the body has replaced the old content.
    // A caller must not read false as a sign that the target was left alone.
    EXPECT_EQ(runTask(client->downloadFile(base + "/objects/partial", target)), false);
    EXPECT_EQ(content(), "partial-body");
    // The neighbouring .part file is gone after success as well as after the broken transfer
    // above.
    EXPECT_FALSE(QFile::exists(target + ".part"));
}

class HttpClockTest : public test::HttpTest {};

TEST_F(HttpClockTest, ServerAheadMovesNowAndBadDatesKeepTheOffset) {
    // The service's Date header runs 90 seconds ahead; one ordinary request is enough for the
    // client to take over the difference.
    server().dateSkewMs = 90'000;
    runTask(client->executeGet("/v1/test/echo", std::nullopt));
    const qint64 local = QDateTime::currentMSecsSinceEpoch() / 1000;
    // A tolerance of one second is needed because both sides are whole seconds and are read at
    // slightly different moments.
    EXPECT_NEAR(TimeUtil::instance().nowSecondTimestamp() - local, 90, 1);
    const qint64 offset = TimeUtil::instance().offsetMs();

    // A date that cannot be parsed is logged and the last good offset is kept; falling back to
    // zero would make the time jump by 90 seconds.
    server().rawDate = QByteArray("yesterday at noon");
    LogCapture log;
    runTask(client->executeGet("/v1/test/echo", std::nullopt));
    EXPECT_TRUE(log.contains("同步系统时间差 -- 异常："));
    EXPECT_EQ(TimeUtil::instance().offsetMs(), offset);

    // With no Date header at all the offset stays as well.
    server().sendDate = false;
    runTask(client->executeGet("/v1/test/echo", std::nullopt));
    EXPECT_EQ(TimeUtil::instance().offsetMs(), offset);
}

TEST(HttpDate, ParsesTheThreeForms) {
    const qint64 want = QDateTime(QDate(1994, 11, 6), QTime(8, 49, 37), QTimeZone::utc()).toMSecsSinceEpoch();
    // All three spell the same instant. The second has a two-digit year, where 94 must become
    // 1994, and the third names no zone and is read as UTC.
    for (const char* text :
         {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"}) {
        const auto t = TimeUtil::parseHttpDate(text);
        ASSERT_TRUE(t.has_value()) << text;
        EXPECT_EQ(t->toMSecsSinceEpoch(), want) << text;
    }
    // A day out of range is refused and not rolled over into December.
    EXPECT_FALSE(TimeUtil::parseHttpDate("Sun, 32 Nov 1994 08:49:37 GMT").has_value());
    EXPECT_FALSE(TimeUtil::parseHttpDate("").has_value());
}

}  // namespace
