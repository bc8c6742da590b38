/*
 * Drives the remote log senders against a local HTTP service and checks the query strings that
 * arrive there, kept in one list for error records and one for usage records. The first fixture
 * points the tracking address at that service, and the usage fixture adds a fake clock on top.
 * Sends wrapped in runTask have finished when it returns, so their query is read at once; calls
 * that are not awaited are followed by waitUntil on the recorded queries. Teardown scans what
 * arrived for the sign-in token, so that check runs with each test.
 */
#include <gtest/gtest.h>

#include "foundation/remote_log/ali_log_manager.h"
#include "foundation/remote_log/user_action_manager.h"
#include "http_fixture.h"
#include "support/fake_clock.h"
#include "support/service_round_trip.h"

using namespace vorlen;
using vorlen::test::runTask;
using vorlen::test::waitUntil;

namespace {

// Cuts each part at its first '=' and keeps a part without one whole, so "ip&time=5" gives {"ip",
// "time"}. Order and repeats are kept and keys are not percent-decoded, which is why a test
// expects "extend%5Bjpush_id%5D".
QStringList keysOf(const QByteArray& query) {
    QStringList keys;
    for (const QByteArray& part : query.split('&')) {
        keys << QString::fromUtf8(part.left(part.indexOf('=') < 0 ? part.size() : part.indexOf('=')));
    }
    return keys;
}

class RemoteLogTest : public test::HttpTest {
protected:
    void SetUp() override {
        test::HttpTest::SetUp();
        // Must follow the base SetUp, because the address comes from the running service.
        AliLogManager::setTrackingBase(service->baseUrl());
    }
    void TearDown() override {
        // Whatever was sent, no record may carry the sign-in token.
        for (const QByteArray& q : server().errorTrackQueries + server().usageTrackQueries) {
            EXPECT_FALSE(q.contains("tok-secret-123")) << q.constData();
        }
        // The address is set through the class and not on an object, so it would outlive the test;
        // it is replaced while the base fixture is still up.
        AliLogManager::setTrackingBase(QString());
        test::HttpTest::TearDown();
    }
};

TEST_F(RemoteLogTest, EmptyRecordSendsOnlyTheCommonEntries) {
    // Signed out, the record carries userId=0; the next test, signed in, sees 4242.
    session.signedIn = false;
    runTask(AliLogManager::instance().send(RemoteErrorModel{}));
    ASSERT_EQ(server().errorTrackQueries.size(), 1);
    // Fields the model leaves unset give no key at all, while pagePath is sent with an empty
    // value. The whole string is compared, so an added or moved key fails here.
    EXPECT_EQ(server().errorTrackQueries[0],
              "env=test&platform=windows&userId=0&APIVersion=0.6.0&__topic__=log&pagePath=&appVersion=3.1.0");
}

TEST_F(RemoteLogTest, RecordKeepsItsOrderEncodingAndCutsContent) {
    // One character over the limit: 10001 must arrive as 10000. The second record has exactly
    // 10000 and must arrive whole.
    const QString long10001 = QString(10001, QLatin1Char('x'));
    runTask(AliLogManager::instance().send(
        RemoteErrorModel{"WebSocket", "Sync.open", QStringLiteral("连接 失败"), long10001},
        LogSubject::websocket));
    runTask(AliLogManager::instance().send(RemoteErrorModel{"k", "m", std::nullopt, QString(10000, 'y')}));
    ASSERT_EQ(server().errorTrackQueries.size(), 2);
    const QByteArray q = server().errorTrackQueries[0];
    EXPECT_EQ(keysOf(q), (QStringList{"env", "platform", "userId", "kindName", "methodName", "title",
                                      "content", "APIVersion", "__topic__", "pagePath", "appVersion"}));
    // A space becomes '+' and other characters become their percent-encoded UTF-8 bytes, so 连 is
    // sent as %E8%BF%9E.
    EXPECT_TRUE(
        q.contains("userId=4242&kindName=WebSocket&methodName=Sync.open&title=%E8%BF%9E%E6%8E%A5+%E5%A4%B1"));
    // The key that follows is part of the match, so a 10001st 'x' would make it fail.
    EXPECT_TRUE(q.contains("content=" + QByteArray(10000, 'x') + "&APIVersion"));
    EXPECT_TRUE(q.contains("__topic__=websocket"));
    EXPECT_TRUE(server().errorTrackQueries[1].contains("content=" + QByteArray(10000, 'y') + "&"));
}

TEST_F(RemoteLogTest, ErrorRecordsNameTheCallerAndMessageForm) {
    LogCapture log;
    AliLogManager::instance().e(QStringLiteral("bad frame"), QStringLiteral("Centrifuge"));
    AliLogManager::instance().e(QStringLiteral("bad"), QStringLiteral("Tag"), QStringLiteral("boom"),
                                LogSubject::bug);
    // Neither call above is awaited, so the test waits until both records are in.
    ASSERT_TRUE(waitUntil([this] { return server().errorTrackQueries.size() == 2; }));
    EXPECT_TRUE(log.contains("[Centrifuge] bad frame. "));
    EXPECT_TRUE(log.contains("[Tag] bad. Error: boom"));
    // Joined into one text so that the checks do not depend on which record arrived first.
    QByteArray all = server().errorTrackQueries.join('\n');
    EXPECT_TRUE(all.contains("kindName=Centrifuge&methodName=") &&
                all.contains("title=ERROR&content=bad+frame&"));
    // The remote text differs from the console text: message and error are joined by a line break
    // (%0A) and "Exception: ", where the log line says "Error: ".
    EXPECT_TRUE(all.contains("content=bad%0AException%3A+boom&") && all.contains("__topic__=bug"));
    EXPECT_FALSE(all.contains("methodName=unknown_method"));
    // The return type, the namespace and the parameter list are dropped and "::" becomes '.'. An
    // empty signature falls back to a fixed name.
    EXPECT_EQ(AliLogManager::methodNameOf("void vorlen::SyncSocket::open(int)"), "SyncSocket.open");
    EXPECT_EQ(AliLogManager::methodNameOf(""), "unknown_method");
}

TEST_F(RemoteLogTest, NoNetworkCompletesWithAWarning) {
    // The port is read while the service still exists. After the reset nothing of the test listens
    // there, so the send below has to fail.
    AliLogManager::setTrackingBase(QStringLiteral("http://127.0.0.1:%1").arg(service->port()));
    service.reset();
    LogCapture log;
    // The failure must end the task normally; it shows only as a warning in the log.
    runTask(AliLogManager::instance().send(RemoteErrorModel{"k", "m"}));
    EXPECT_TRUE(log.contains("aliyun send error： "));
    // Gives the fixture a service again, since TearDown still reads the recorded queries.
    service = std::make_unique<local::LocalService>();
}

TEST_F(RemoteLogTest, FailedExecuteIsReportedWithoutTheToken) {
    local::Behaviour b;
    // An HTML body with status 502 makes the call fail, which triggers the error record.
    b.rawBody = "<html>bad gateway</html>";
    b.status = 502;
    service->setBehaviour("/v1/test/echo", b);
    runTask(client->execute("/v1/test/echo", {}, [](int, const QString&) {}));
    // The error record travels in a request of its own, so the end of execute() does not mean it
    // has arrived.
    ASSERT_TRUE(waitUntil([this] { return server().errorTrackQueries.size() == 1; }));
    const QByteArray q = server().errorTrackQueries[0];
    // The request path stands in the method name, with each '/' sent as %2F.
    EXPECT_TRUE(q.contains("kindName=execute&methodName=%2Fv1%2Ftest%2Fecho&title=post"));
    // Device-Id has to be in the record, while TearDown checks that the token is not.
    EXPECT_TRUE(q.contains("Device-Id"));
}

// Runs on a fake clock starting at 1'300'000'000'000 ms, so durations come only from the steps a
// test makes.
class UsageTest : public RemoteLogTest {
protected:
    // Session ids are ULIDs and ULIDs are monotonic per process: keep them before the fixed-time
    // ULID tests of this binary.
    void SetUp() override {
        RemoteLogTest::SetUp();
        fake = std::make_unique<test::ScopedFakeClock>(1'300'000'000'000);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the fake clock goes before the service is torn
        // down.
        fake.reset();
        RemoteLogTest::TearDown();
    }
    std::unique_ptr<test::ScopedFakeClock> fake;
};

TEST_F(UsageTest, UsageRecordListsEveryKeyInOrder) {
    UserActionManager manager;
    runTask(manager.sendOldAction(PointActionType::openApp, 12));
    // Set only after the first send, so the first record shows the sizes without a reader (0.0)
    // and the second shows 1280.0 and 720.5.
    UserActionManager::setWindowSizeReader([] { return QSizeF(1280, 720.5); });
    runTask(manager.sendAction(QStringLiteral("1165")));
    // Cleared before the first ASSERT, which could leave the function early and let the fixed size
    // reach later tests.
    UserActionManager::setWindowSizeReader({});
    ASSERT_EQ(server().usageTrackQueries.size(), 2);
    const QByteArray first = server().usageTrackQueries[0];
    EXPECT_EQ(keysOf(first), (QStringList{"event_id",
                                          "old_event_id",
                                          "visit_time",
                                          "APIVersion",
                                          "__topic__",
                                          "pagePath",
                                          "sessionId",
                                          "device",
                                          "device_brand",
                                          "device_model_internal",
                                          "device_model_display",
                                          "os",
                                          "os_version",
                                          "browser",
                                          "browser_version",
                                          "screen_width",
                                          "screen_height",
                                          "ip",
                                          "user_agent",
                                          "time",
                                          "created_time",
                                          "app_id",
                                          "app_version",
                                          "device_id",
                                          "user_id",
                                          "unique_id",
                                          "user_name",
                                          "user_status",
                                          "register_time",
                                          "is_spider",
                                          "spider_name",
                                          "user_internal_type",
                                          "source_id",
                                          "first_source_id",
                                          "today_first_source_id",
                                          "extend%5Bjpush_id%5D",
                                          "appVersion"}));
    EXPECT_TRUE(
        first.startsWith("event_id=0297&old_event_id=78&visit_time=12&APIVersion=0.6.0&__topic__=action&"));
    // A null value is sent as a bare key without '='; an empty string would keep the '=', as
    // user_id does when signed out.
    EXPECT_TRUE(first.contains("&device&device_brand&"));
    EXPECT_TRUE(first.contains("screen_width=0.0&screen_height=0.0&ip&user_agent&time="));
    EXPECT_TRUE(first.contains("user_id=u-4242&unique_id&user_name=%E5%B0%8F%E6%98%8E+li&"));
    EXPECT_TRUE(first.contains("user_internal_type=3&"));
    EXPECT_TRUE(first.endsWith("extend%5Bjpush_id%5D&appVersion=3.1.0"));
    EXPECT_TRUE(first.contains("sessionId=" + manager.sessionId().toUtf8() + "&"));
    EXPECT_TRUE(manager.sessionId().endsWith("ns42"));
    EXPECT_TRUE(server().usageTrackQueries[1].contains("screen_width=1280.0&screen_height=720.5&"));
}

TEST_F(UsageTest, SignedOutRecordHasEmptyUserAndNullType) {
    session.signedIn = false;
    UserActionManager manager;
    runTask(manager.sendOldAction(PointActionType::collectPage));
    ASSERT_EQ(server().usageTrackQueries.size(), 1);
    const QByteArray q = server().usageTrackQueries[0];
    // No visit time was passed, so the visit_time key is missing altogether and APIVersion follows
    // directly.
    EXPECT_TRUE(q.startsWith("event_id=0170&old_event_id=-1&APIVersion"));
    EXPECT_TRUE(q.contains("&user_id=&unique_id&user_name=&"));
    // The type is 3 for the signed-in user and null here, hence the bare key.
    EXPECT_TRUE(q.contains("&user_internal_type&source_id&"));
}

TEST_F(UsageTest, PointEventsReachBothChannelsAndUseTimeIsCounted) {
    // A point goes out twice: to the tracking address and, through the shared client, to
    // /v1/system/visitor/ with the old event id. The shared client needs the service address for
    // the second.
    DioManager::getInstance().setBaseUrl(service->baseUrl() + "/");
    test::ScopedFakeClock& clock = *fake;
    sendPoint(PointActionType::collectPage);
    ASSERT_TRUE(waitUntil([this] { return !service->requestsTo("/v1/system/visitor/-1").empty(); }));

    UseTime::reportUseTime();  // not running: nothing
    UseTime::setGetFocusTime();
    clock.clock.advance(5'000);
    UseTime::setGetFocusTime();  // keeps the first start
    clock.clock.advance(2'000);
    UseTime::reportUseTime();
    // The report before this one ended the run, so this one sends nothing. Otherwise three
    // requests for 564 would arrive instead of two.
    UseTime::reportUseTime();
    UseTime::setGetFocusTime();
    // Now lies before the start just taken. The elapsed time must be reported as 0, not as a
    // negative number.
    clock.clock.setNow(1'200'000'000'000);  // the clock went back
    UseTime::reportUseTime();
    ASSERT_TRUE(waitUntil([this] { return service->requestsTo("/v1/system/visitor/564").size() == 2; }));
    // Three usage records: the collectPage point and the two use times.
    ASSERT_TRUE(waitUntil([this] { return server().usageTrackQueries.size() == 3; }));
    const QByteArray all = server().usageTrackQueries.join('\n');
    // 5'000 ms plus 2'000 ms give 7 seconds. Had the second setGetFocusTime() restarted the count,
    // this would be 2.
    EXPECT_TRUE(all.contains("event_id=0296&old_event_id=564&visit_time=7&"));
    EXPECT_TRUE(all.contains("event_id=0296&old_event_id=564&visit_time=0&"));
    EXPECT_EQ(pointActionByName("openApp"), PointActionType::openApp);
    EXPECT_STREQ(pointAction(PointActionType::folderBatchMoveClick).eventId, "0501");
}

TEST_F(UsageTest, ComingBackAfterInactiveSendsOpenApp) {
    DioManager::getInstance().setBaseUrl(service->baseUrl() + "/");
    SendPointManager points;
    // Resuming without an inactive state before it sends nothing; the same holds for the repeated
    // resume at the end. Only the resume right after inactive counts.
    points.didChangeAppLifecycleState(SendPointManager::Lifecycle::resumed);
    points.didChangeAppLifecycleState(SendPointManager::Lifecycle::inactive);
    points.didChangeAppLifecycleState(SendPointManager::Lifecycle::resumed);
    points.didChangeAppLifecycleState(SendPointManager::Lifecycle::resumed);
    ASSERT_TRUE(waitUntil([this] { return !service->requestsTo("/v1/system/visitor/78").empty(); }));
    // Lets outstanding requests arrive first, so that a surplus openApp would be seen by the count
    // below.
    ASSERT_TRUE(vorlen::test::settleWithService(*service));
    EXPECT_EQ(service->requestsTo("/v1/system/visitor/78").size(), 1u);
}

}  // namespace
