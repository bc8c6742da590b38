/*
 * Drives the sync socket client against a local service in the test process, with a fake clock in
 * place of real waiting. A test starts the client, moves time in heartbeats with tickOnce(), and
 * compares the client's status and callbacks with what the service recorded. The service's state
 * object also scripts its behaviour, such as withheld pings, missing answers or a late greeting,
 * and this has to be set before the exchange it should affect.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "foundation/app_globals.h"
#include "foundation/event_bus.h"
#include "foundation/local_log.h"
#include "local_service/routes/sync_socket_state.h"
#include "support/fake_clock.h"
#include "support/local_service_fixture.h"
#include "support/service_round_trip.h"
#include "support/test_support.h"
#include "sync/socket_manager_util.h"

using namespace vorlen;

namespace {

class SyncSocketTest : public test::LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        st = &service->state<local::SyncSocketState>();
        util = std::make_unique<SocketManagerUtil>();
        // Subscribed before any test calls start(), so the count covers every close event from the
        // first connection on.
        util->addIssueSubscribe(SocketIssueStatus::socketClosed, "t",
                                [this](const SendResponseModel&) { ++closedEvents; });
    }
    void TearDown() override {
        // The client goes before the service it talks to. st points into that service and is not
        // valid after the base TearDown.
        util.reset();
        LocalServiceTest::TearDown();
    }
    // The token is asked for through a callback that reads tokenValue at the time of the call. A
    // test can therefore change the token later without another init(); while tokenValue is null,
    // the argument given here is used.
    void start(const QString& token = "token-ok") {
        util->init("dev-1", service->wsBaseUrl() + "/ws",
                   [this, token] { return tokenValue.isNull() ? token : tokenValue; });
    }
    bool connected() {
        return test::waitUntil([&] { return util->status() == SocketStatus::socketStatusConnected; }, 3000);
    }
    // Advances the fake clock by one heartbeat and lets the frames travel.
    void tickOnce() {
        // Timers that are due run when the clock moves, so one call stands for one heartbeat of
        // the client. The wait afterwards uses real time, because the frames cross a real socket.
        clock.clock.advance(SocketManagerUtil::kHeartbeatMs);
        ASSERT_TRUE(test::settleWithService(*service));  // what the tick sent has arrived
    }

    test::ScopedFakeClock clock;
    local::SyncSocketState* st = nullptr;
    std::unique_ptr<SocketManagerUtil> util;
    QString tokenValue;
    int closedEvents = 0;
};

TEST_F(SyncSocketTest, HeadersSentTokenNeverLoggedConnectedOnlyAfterGreeting) {
    LogCapture logs;
    // The delay opens a window in which the service already counts the connection but has not
    // greeted the client. The status check below falls into that window.
    st->greetingDelayMs = 300;
    start();
    ASSERT_TRUE(test::waitUntil([&] { return st->openCount() == 1; }));
    EXPECT_NE(util->status(), SocketStatus::socketStatusConnected);
    ASSERT_TRUE(connected());
    const auto& h = st->connectionHeaders.first();
    // Header names are compared without regard to case, as HTTP requires. A missing header gives
    // an empty value, so the comparisons below fail instead of reading past the list.
    const auto value = [&h](const QByteArray& name) {
        for (const auto& p : h) {
            if (p.first.compare(name, Qt::CaseInsensitive) == 0)
                return p.second;
        }
        return QByteArray();
    };
    EXPECT_EQ(value("token"), "token-ok");
    EXPECT_EQ(value("Source"), "windows");
    EXPECT_EQ(value("Device-Id"), "dev-1");
    EXPECT_FALSE(value("Version").isEmpty());
    // The capture began before start(), so the lines from opening the connection are searched too.
    for (const auto& line : logs.lines()) {
        EXPECT_FALSE(line.text.contains("token-ok")) << line.text.toStdString();
    }
}

TEST_F(SyncSocketTest, SendWhileClosedOrFailedAnswersMinusOneAtOnce) {
    std::optional<int> code;
    // There is no start() and no wait before the check, so the callback has to run inside
    // sendMessage itself.
    util->sendMessage(ScoketHepper::getSendRequestModel("update_user_info", "u", "{}"),
                      [&](const SendResponseModel& a) { code = a.code; });
    EXPECT_EQ(code, socket_code::kNotConnected);
}

TEST_F(SyncSocketTest, SendModelEmptyBodyTravelsAsEmptyObjectText) {
    start();
    ASSERT_TRUE(connected());
    std::optional<int> code;
    sendModel(*util, SocketSend::cancelParse, QJsonObject{},
              [&](const SendResponseModel& a) { code = a.code; });
    ASSERT_TRUE(test::waitUntil([&] { return code.has_value(); }));
    EXPECT_EQ(code, 200);
    const auto frames = st->framesOf("cancel_parse");
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames.first().value("request").toString(), "{}");
    EXPECT_TRUE(frames.first().value("request_id").toString().startsWith("cancel_parse"));
    const auto ping = SendRequestModel::ping(
        "1700000000000"
        "3");
    // A ping carries a JSON null as its request, unlike the empty object above, which travels as
    // the text {}.
    EXPECT_EQ(ping.toJsonText(), R"({"request_id":"17000000000003","event":"ping","request":null})");
}

TEST_F(SyncSocketTest, EmptyTokenGivesErrorTextAndStaysClosed) {
    tokenValue = "";
    start("");
    EXPECT_EQ(test::runTask(util->connect()), QStringLiteral("error： token not null or empty！"));
    EXPECT_EQ(util->status(), SocketStatus::socketStatusClosed);
}

TEST_F(SyncSocketTest, UnansweredPingFailsAtNextTickThenReconnects) {
    start();
    ASSERT_TRUE(connected());
    tickOnce();  // answered ping keeps it
    // The first pong has to be in before pings are withheld, so that only the next ping stays
    // unanswered.
    ASSERT_TRUE(test::waitUntil([&] { return util->pendingCount() == 0; })) << "the pong came";
    EXPECT_EQ(util->status(), SocketStatus::socketStatusConnected);
    st->withholdPing = true;
    tickOnce();  // sends a ping that is not answered
    EXPECT_EQ(util->status(), SocketStatus::socketStatusConnected);
    // Sending the ping did not change the status. The loss is noticed only when the following
    // heartbeat finds the ping still pending, which is one full heartbeat later.
    tickOnce();  // finds it overdue
    EXPECT_EQ(util->status(), SocketStatus::socketStatusFailed);
    EXPECT_EQ(closedEvents, 1);
    st->withholdPing = false;
    // The number of recorded openings tells a new connection from the old one, which the status
    // alone cannot do.
    const int before = st->connectionHeaders.size();
    tickOnce();  // reconnects
    ASSERT_TRUE(test::waitUntil([&] { return st->connectionHeaders.size() == before + 1; }));
    EXPECT_TRUE(connected());
    EXPECT_EQ(closedEvents, 1);
}

TEST_F(SyncSocketTest, RequestTimesOutBetween30And33sAndConcurrentAnswersStaySeparate) {
    start();
    ASSERT_TRUE(connected());
    // With this entry the service leaves get_relates unanswered, so only the client's own timeout
    // can end the request.
    st->answers.insert("get_relates", local::SyncAnswer{200, QString(), 0, true});
    std::optional<int> code;
    util->sendMessage(ScoketHepper::getSendRequestModel("get_relates", "n1_relate", "{}"),
                      [&](const SendResponseModel& a) { code = a.code; });
    int calls = 0;
    // Ten heartbeats must leave the request waiting and the eleventh must end it, which matches
    // the 30 and 33 seconds in the test's name at 3 seconds per heartbeat. The early exit keeps a
    // premature answer in code for the check below.
    for (int t = 0; t < 10; ++t) {
        tickOnce();
        if (code)
            break;
    }
    EXPECT_FALSE(code.has_value());
    tickOnce();
    EXPECT_EQ(code, socket_code::kTimeout);
    // Two requests of the same kind, sent in the same microsecond, each get their own answer.
    QStringList got;
    // Both requests have the same event and the same prefix, so only the generated ids keep their
    // answers apart. The service sends each request's text back as the content, which shows whose
    // answer arrived.
    const auto a = ScoketHepper::getSendRequestModel("update_user_info", "update_user_info", "{\"a\":1}");
    const auto b = ScoketHepper::getSendRequestModel("update_user_info", "update_user_info", "{\"a\":2}");
    EXPECT_NE(a.requestId, b.requestId);
    util->sendMessage(a, [&](const SendResponseModel& r) {
        ++calls;
        got << "a" + r.content.value_or("");
    });
    util->sendMessage(b, [&](const SendResponseModel& r) {
        ++calls;
        got << "b" + r.content.value_or("");
    });
    ASSERT_TRUE(test::waitUntil([&] { return calls == 2; }));
    // The two answers may come in either order, so the list is sorted before it is compared.
    got.sort();
    EXPECT_EQ(got, (QStringList{"a{\"a\":1}", "b{\"a\":2}"}));
    // Twelve heartbeats go past the eleven after which an unanswered request expires, so an entry
    // left behind after its answer would call back again here.
    for (int t = 0; t < 12; ++t)
        tickOnce();
    EXPECT_EQ(calls, 2);  // no second call when the request would have expired
}

TEST_F(SyncSocketTest, RejectedTokenFailsEveryCallbackOnceAndCloses) {
    start("bad");
    int catchAll = 0;
    std::optional<int> permanent;
    // Subscribing after start() is early enough, because the service's refusal can only be read
    // once waitUntil runs the event loop.
    util->addIssueSubscribe(SocketIssueStatus::codeFun, "", [&](const SendResponseModel&) { ++catchAll; });
    util->addPermanentSubscribe("sync_insert_block", [&](const SendResponseModel& a) { permanent = a.code; });
    ASSERT_TRUE(test::waitUntil([&] { return catchAll >= 2; }));
    EXPECT_EQ(catchAll, 2);  // the frame, then the failure answer
    EXPECT_EQ(permanent, 401);
    EXPECT_EQ(util->status(), SocketStatus::socketStatusClosed);
    // A refused token removes permanent subscriptions as well, so whoever signs in again has to
    // register them anew. An ordinary reconnect keeps them.
    EXPECT_FALSE(util->hasCallback("sync_insert_block"));
}

TEST_F(SyncSocketTest, RejectedTokenIsNotOfferedAgainUntilANewOneComes) {
    // The spy is attached before start(), so the first rejection cannot be missed.
    QSignalSpy rejected(util.get(), &SocketManagerUtil::tokenRejected);
    tokenValue = "stale";
    start();
    ASSERT_TRUE(test::waitUntil([&] { return rejected.size() == 1; }));
    const int attempts = st->connectionHeaders.size();
    // Each of these five heartbeats would be an occasion to reconnect, so a client that kept
    // offering the stale token would raise the count.
    for (int t = 0; t < 5; ++t) {
        tickOnce();
    }
    EXPECT_EQ(st->connectionHeaders.size(), attempts);  // the refused token is not retried
    EXPECT_EQ(rejected.size(), 1);
    tokenValue = "token-ok";  // signed in again
    // No init() is needed, since the callback hands out the new token when the client asks again.
    // A few heartbeats are allowed for the attempt, and the loop stops as soon as one succeeds.
    for (int t = 0; t < 3 && util->status() != SocketStatus::socketStatusConnected; ++t) {
        tickOnce();
    }
    EXPECT_TRUE(connected());
}

TEST_F(SyncSocketTest, InitWhileConnectedKeepsTheNewUrlForTheNextConnection) {
    local::LocalService second;
    ASSERT_NE(second.listen(0), 0);
    start();
    ASSERT_TRUE(connected());
    // While connected, init() only stores the new address. The second service sees no opening
    // until the current connection is lost.
    util->init("dev-1", second.wsBaseUrl() + "/ws", [] { return QStringLiteral("token-ok"); });
    EXPECT_EQ(util->status(), SocketStatus::socketStatusConnected);  // the open connection stays
    EXPECT_EQ(second.state<local::SyncSocketState>().connectionHeaders.size(), 0);
    // Losing the connection is what makes the client use the stored address, on one of the next
    // heartbeats.
    st->dropAll();
    for (int t = 0; t < 5 && second.state<local::SyncSocketState>().openCount() == 0; ++t) {
        tickOnce();
    }
    EXPECT_EQ(second.state<local::SyncSocketState>().openCount(), 1);
    EXPECT_TRUE(connected());
}

TEST_F(SyncSocketTest, OversizedMessageIsDroppedAndTheSocketReconnects) {
    LogCapture logs;
    start();
    ASSERT_TRUE(connected());
    int pushes = 0;
    util->addPermanentSubscribe("sync_update_todo", [&](const SendResponseModel&) { ++pushes; });
    const int before = st->connectionHeaders.size();
    // One byte above the limit, the smallest size that has to be refused.
    st->sendOversized(SocketManagerUtil::kMaxIncomingMessageBytes + 1);
    ASSERT_TRUE(test::waitUntil([&] { return st->openCount() == 0; }, 15000));  // refused, connection closed
    // The loop ends with the first new opening, so the exact count of before + 1 below also shows
    // that the client did not reconnect more than once.
    for (int t = 0; t < 5 && st->connectionHeaders.size() == before; ++t) {
        tickOnce();
    }
    ASSERT_TRUE(connected());
    EXPECT_EQ(st->connectionHeaders.size(), before + 1);
    // The subscription was made on the earlier connection, so receiving this push shows that it
    // survives the reconnect.
    st->push("sync_update_todo", "{\"a\":1}");
    ASSERT_TRUE(test::waitUntil([&] { return pushes == 1; }));
    bool logged = false;
    for (const auto& line : logs.lines()) {
        logged = logged || line.text.contains("too big");
    }
    EXPECT_TRUE(logged);
}

TEST_F(SyncSocketTest, MalformedFramesDroppedWithoutDisconnecting) {
    start();
    ASSERT_TRUE(connected());
    int pushes = 0;
    util->addPermanentSubscribe("sync_update_todo", [&](const SendResponseModel&) { ++pushes; });
    // Four kinds of bad input follow: a binary frame, a message that is a number, content that is
    // an object instead of text, and text that is not JSON. Only the well-formed push after them
    // may reach the subscriber, hence the expected count of one.
    st->sendBinary("{\"code\":100}");
    st->sendText(R"({"event":"sync_update_todo","code":100,"message":12,"content":"{\"a\":1}"})");
    st->sendText(R"({"event":"sync_update_todo","code":100,"content":{"a":1}})");
    st->sendText("not json");
    st->push("sync_update_todo", "{\"a\":1}");
    // The malformed frames came first, so they have been read too.
    ASSERT_TRUE(test::waitUntil([&] { return pushes == 1; }));
    // Gives anything still queued a chance to run, so an extra callback would show in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(pushes, 1);
    EXPECT_EQ(util->status(), SocketStatus::socketStatusConnected);
}

TEST_F(SyncSocketTest, SubscribeHandleClearedOnCloseAndRequestBoundPushGoesToRequester) {
    start();
    ASSERT_TRUE(connected());
    std::optional<QString> handle;
    util->sendMessage(ScoketHepper::getSendRequestModel("subscribe", "subscribed", "{}"),
                      [&](const SendResponseModel& a) { handle = a.content; });
    ASSERT_TRUE(test::waitUntil([&] { return handle.has_value(); }));
    // The client does not take the handle from the answer by itself; the requester stores it with
    // this call. It is then read through a static function, without an instance.
    util->setConnectionHandle(*handle);
    EXPECT_EQ(SocketManagerUtil::connectionHandle(), "fd-1");

    // A push that carries a waiting request's id reaches that request only; a request id of
    // "tokenInvalid" never turns into a bus event.
    int busCalls = 0;
    const auto busId = eventBus().on("tokenInvalid", [&](const QVariant&) { ++busCalls; });
    int global = 0;
    util->addPermanentSubscribe("sync_relates", [&](const SendResponseModel&) { ++global; });
    // Without an answer from the service the request is still waiting when the pushes arrive, and
    // only a waiting request can claim a push by its id.
    st->answers.insert("get_relates", local::SyncAnswer{200, QString(), 0, true});
    SendRequestModel req = ScoketHepper::getSendRequestModel("get_relates", "n1_relate", "{}");
    std::optional<QString> answered;
    util->sendMessage(req, [&](const SendResponseModel& a) { answered = a.content; });
    // This push carries the waiting request's id, so "[1]" goes to that callback and leaves global
    // at 0. The next one carries an id that no request is waiting for, so it goes to the permanent
    // subscriber and raises global to 1.
    st->push("sync_relates", "[1]", req.requestId);
    st->push("sync_relates", "[2]", "tokenInvalid");
    ASSERT_TRUE(test::waitUntil([&] { return answered.has_value() && global == 1; }));
    EXPECT_EQ(*answered, "[1]");
    EXPECT_EQ(busCalls, 0);
    // The bus is shared and the callback refers to a local counter, so it has to be removed before
    // the test returns.
    eventBus().off("tokenInvalid", busId);

    st->dropAll();
    // The handle belongs to one connection, so it must not remain readable after that connection
    // is gone.
    ASSERT_TRUE(test::waitUntil([&] { return SocketManagerUtil::connectionHandle().isEmpty(); }));
}

}  // namespace
