/*
 * Tests the stream socket client against the local service's stream route: greeting, heartbeat,
 * reconnection, closing and frame decoding. The connection tests shape the server through st, open
 * with start(), wait in real time for network events and move the client's timers by advancing a
 * fake clock in tick(). A greeting or refusal setting has to be in place before the opening it is
 * meant for. The last test needs no connection: it looks at which of two sockets a subscription is
 * registered on.
 */
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "foundation/local_log.h"
#include "local_service/routes/stream_socket_state.h"
#include "support/fake_clock.h"
#include "support/local_service_fixture.h"
#include "support/service_round_trip.h"
#include "support/test_support.h"
#include "sync/socket_stream_manager_util.h"
#include "websocket.pb.h"

using namespace vorlen;

namespace {

// Names match in any letter case, as HTTP header names do, and the first match wins. A missing
// header reads as empty, so the result cannot tell absent from empty.
QByteArray headerOf(const local::HeaderList& headers, const QByteArray& name) {
    for (const auto& p : headers) {
        if (p.first.compare(name, Qt::CaseInsensitive) == 0) {
            return p.second;
        }
    }
    return {};
}

class StreamSocketTest : public test::LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        st = &service->state<local::StreamSocketState>();
        util = std::make_unique<SocketStreamManagerUtil>();
        util->addPermanentSubscribe("socketClosedRecorder",
                                    [this](const SendResponseModel&) { ++closedEvents; });
    }
    void TearDown() override {
        util.reset();
        LocalServiceTest::TearDown();
    }
    // The token is handed over as a callable that owns its copy, since it outlives this call.
    // Calling start() again on the same util opens it anew, with another token if wanted.
    void start(const QString& token = "token-ok") {
        util->init("dev-1", service->wsBaseUrl(local::Role::stream) + "/stream/ws",
                   [token] { return token; });
    }
    bool connected(int ms = 3000) {
        return test::waitUntil([&] { return util->status() == SocketStatus::socketStatusConnected; }, ms);
    }
    // Moves the timers by one check period unless told otherwise, then waits for the service, so
    // the next step does not race an opening still under way. The ASSERT inside returns from
    // tick() alone; the calling test goes on.
    void tick(qint64 ms = SocketStreamManagerUtil::kCheckMs) {
        clock.clock.advance(ms);
        ASSERT_TRUE(test::settleWithService(*service));  // an opening it tried has been answered
    }
    static websocket::Request audio(const std::string& id) {
        websocket::Request r;
        r.set_request_id(id);
        r.set_event("transfer");
        r.set_request(R"({"task_id":null,"url":null,"format":"pcm","sample_rate":16000,"action":1})");
        r.set_data(std::string(3200, '\x01'));
        return r;
    }

    test::ScopedFakeClock clock;
    local::StreamSocketState* st = nullptr;
    std::unique_ptr<SocketStreamManagerUtil> util;
    // Counts calls to the socketClosedRecorder subscriber, which can be fewer than the closed
    // statuses emitted: a dropped connection gives two statuses and one call.
    int closedEvents = 0;
};

TEST_F(StreamSocketTest, JsonGreetingConnectsAndAudioRoundTrips) {
    LogCapture logs;
    // The delay holds open the gap between opening and greeting in which r-0 is sent; without it
    // the greeting could win the race and r-0 would be a normal send.
    st->greetingDelayMs = 200;
    QList<SendResponseModel> results;
    util->addPermanentSubscribe("sync_transfer", [&](const SendResponseModel& a) { results << a; });
    start();
    ASSERT_TRUE(test::waitUntil([&] { return st->openCount() == 1; }));
    util->sendProtoMsg(audio("r-0"));  // between opening and greeting: nothing is written
    ASSERT_TRUE(connected());
    const auto& h = st->connectionHeaders.first();
    EXPECT_EQ(headerOf(h, "token"), "token-ok");
    EXPECT_EQ(headerOf(h, "Source"), "windows");
    EXPECT_EQ(headerOf(h, "Device-Id"), "dev-1");
    EXPECT_FALSE(headerOf(h, "Version").isEmpty());
    util->sendProtoMsg(audio("r-1"));
    ASSERT_TRUE(test::waitUntil([&] { return results.size() == 1; }));
    // One frame for two sends shows that r-0 was neither written early nor queued until the
    // greeting.
    EXPECT_EQ(st->binaryReceived.size(), 1);
    EXPECT_EQ(results.first().code, 100);
    EXPECT_EQ(results.first().requestId, "r-1");
    // The first audio frame of a run starts the recogniser's transcription.
    EXPECT_TRUE(results.first().content->contains("TranscriptionStarted"));
    // The heartbeat pings as JSON text; its answers reach no callback.
    tick(SocketStreamManagerUtil::kHeartbeatMs);
    ASSERT_TRUE(test::waitUntil([&] { return !st->textReceived.isEmpty(); }));
    EXPECT_TRUE(st->textReceived.first().contains("\"event\":\"ping\""));
    for (const auto& line : logs.lines()) {
        EXPECT_FALSE(line.text.contains("token-ok")) << line.text.toStdString();
    }
}

TEST_F(StreamSocketTest, OversizedMessageIsDroppedAndTheCheckerReconnects) {
    LogCapture logs;
    start();
    ASSERT_TRUE(connected());
    st->sendBinary(QByteArray(SocketStreamManagerUtil::kMaxIncomingMessageBytes + 1, '\x01'));
    ASSERT_TRUE(
        test::waitUntil([&] { return util->status() != SocketStatus::socketStatusConnected; }, 15000));
    // Each tick spans the longest back-off, so the checker's next attempt falls due whatever delay
    // it had reached. The loop stops at the second opening, and the bound of ten keeps a client
    // that never reconnects from hanging the test.
    for (int i = 0; i < 10 && st->connectionHeaders.size() < 2; ++i) {
        tick(SocketStreamManagerUtil::kBackoffCapMs);
    }
    EXPECT_EQ(st->connectionHeaders.size(), 2);
    EXPECT_TRUE(connected());
    bool logged = false;
    for (const auto& line : logs.lines()) {
        logged = logged || line.text.contains("too big");
    }
    EXPECT_TRUE(logged);
}

TEST_F(StreamSocketTest, BinaryGreetingNeverConnectsAndCheckerReopens) {
    st->binaryGreeting = true;
    start();
    ASSERT_TRUE(test::waitUntil([&] { return st->openCount() == 1; }));
    ASSERT_TRUE(test::settleWithService(*service));  // the greeting has gone out and been read
    EXPECT_NE(util->status(), SocketStatus::socketStatusConnected);
    tick();
    ASSERT_TRUE(test::waitUntil([&] { return st->connectionHeaders.size() == 2; }));
    st->binaryGreeting = false;
    tick();
    EXPECT_TRUE(connected());
    // Openings that never reached connected are not reported to subscribers as closes.
    EXPECT_EQ(closedEvents, 0);
}

TEST_F(StreamSocketTest, DeviceIdCarriesSuffixAfterTwoRefusedOpenings) {
    st->refuseOpenings = 2;
    QList<SocketStatus> statuses;
    QObject::connect(util.get(), &SocketStreamManagerUtil::socketStatusStream,
                     [&](SocketStatus s) { statuses << s; });
    start();
    ASSERT_TRUE(test::waitUntil([&] { return util->upgradeFailures() == 1; }));
    EXPECT_TRUE(statuses.contains(SocketStatus::socketStatusFailed));
    tick();
    ASSERT_TRUE(test::waitUntil([&] { return util->upgradeFailures() == 2; }));
    tick();
    ASSERT_TRUE(connected());
    ASSERT_EQ(st->connectionHeaders.size(), 3);
    // The suffix is the number of refusals so far: none gives dev-1, one gives dev-1_1, two give
    // dev-1_2.
    EXPECT_EQ(headerOf(st->connectionHeaders[0], "Device-Id"), "dev-1");
    EXPECT_EQ(headerOf(st->connectionHeaders[1], "Device-Id"), "dev-1_1");
    EXPECT_EQ(headerOf(st->connectionHeaders[2], "Device-Id"), "dev-1_2");
}

TEST_F(StreamSocketTest, RefusedOpeningsBackOffUpToTheCap) {
    st->refuseOpenings = 1000;
    start();
    ASSERT_TRUE(test::waitUntil([&] { return util->upgradeFailures() == 1; }));
    for (int i = 0; i < 60; ++i) {
        tick();
    }
    // One a second would be 61 openings; capped back-off keeps it near 60 s / 8 s.
    const int openings = st->connectionHeaders.size();
    // At the cap alone 60 / 8 = 7.5 openings would fit, and the shorter waits before the cap add a
    // few, so 8 is the floor; 20 stays far below the 61 of an unslowed checker.
    EXPECT_GE(openings, 8);
    EXPECT_LE(openings, 20);
    st->refuseOpenings = 0;
    for (int i = 0; i < 10 && util->status() != SocketStatus::socketStatusConnected; ++i) {
        tick();
    }
    EXPECT_TRUE(connected());
}

TEST_F(StreamSocketTest, ThoroughCloseStopsEveryReconnect) {
    start();
    ASSERT_TRUE(connected());
    // The second argument makes the close thorough: it takes effect before the call returns and
    // stops both timers, so five further ticks bring no second opening.
    util->closeSocket(QStringLiteral("任务结束"), true);
    EXPECT_EQ(util->status(), SocketStatus::socketStatusClosed);
    EXPECT_EQ(closedEvents, 1);
    EXPECT_FALSE(util->checkerRunning());
    EXPECT_FALSE(util->heartbeatRunning());
    for (int i = 0; i < 5; ++i) {
        tick();
    }
    EXPECT_EQ(st->connectionHeaders.size(), 1);
    EXPECT_EQ(util->status(), SocketStatus::socketStatusClosed);
    // A close that is not thorough keeps the checker, which reconnects within a second.
    start();
    ASSERT_TRUE(connected());
    util->closeSocket(QStringLiteral("重连"));
    tick();
    EXPECT_TRUE(connected());
}

TEST_F(StreamSocketTest, ServerEndClosesTwiceAndRejectedTokenFailsCallbacksOnce) {
    start();
    ASSERT_TRUE(connected());
    QList<SocketStatus> statuses;
    QObject::connect(util.get(), &SocketStreamManagerUtil::socketStatusStream,
                     [&](SocketStatus s) { statuses << s; });
    st->dropAll();
    ASSERT_TRUE(test::waitUntil([&] { return statuses.size() == 2; }));
    EXPECT_EQ(statuses,
              (QList<SocketStatus>{SocketStatus::socketStatusClosed, SocketStatus::socketStatusClosed}));
    EXPECT_EQ(closedEvents, 1);

    // Stops the checker, so no reconnect with the accepted token mixes with the next opening.
    util->closeSocket(QStringLiteral("x"), true);
    QList<int> codes;
    util->addPermanentSubscribe("sync_transfer",
                                [&](const SendResponseModel& a) { codes << a.code.value_or(0); });
    start("bad");
    ASSERT_TRUE(test::waitUntil([&] { return !codes.isEmpty(); }));
    // Gives a repeated failure time to arrive before the list is compared, so one 401 means one
    // call.
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_EQ(codes, QList<int>{401});
    // The rejection removes the subscriber although it was added as permanent. The status is
    // closed, as after a thorough close, but here the checker keeps running.
    EXPECT_FALSE(util->hasCallback("sync_transfer"));
    EXPECT_EQ(util->status(), SocketStatus::socketStatusClosed);
    EXPECT_TRUE(util->checkerRunning());
}

// The two decoders differ on a missing field: in a binary frame it reads as the default, code 0
// and an empty event, while in JSON text a missing event stays without a value. Broken input gives
// no model: three bytes of 0xff are a varint with no end, and a code sent as a string is refused.
TEST_F(StreamSocketTest, FrameCodecReadsAbsentFieldsAsEmpty) {
    websocket::Respond r;
    r.set_content("x");
    const std::string bytes = r.SerializeAsString();
    const auto m = SocketStreamManagerUtil::decodeBinary(QByteArray(bytes.data(), bytes.size()));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->code, 0);
    EXPECT_EQ(m->event, QString(""));
    EXPECT_FALSE(SocketStreamManagerUtil::decodeBinary("\xff\xff\xff").has_value());
    EXPECT_FALSE(SocketStreamManagerUtil::decodeText(R"({"code":"200"})").has_value());
    const auto greeting = SocketStreamManagerUtil::decodeText(R"({"code":200})");
    ASSERT_TRUE(greeting);
    EXPECT_FALSE(greeting->event.has_value());
}

}  // namespace

#include "sync/socket_manager_util.h"
#include "sync/sync_event_subscribe.h"

namespace {

// The last argument picks the socket: true registers on stream, false on sync. Removal takes the
// same flag, so it has to match the one used to subscribe. A null callback still counts as
// registered, because hasCallback goes by name.
TEST(SyncEventSubscribe, StreamFlagPicksTheStreamSocket) {
    SocketManagerUtil sync;
    SocketStreamManagerUtil stream;
    SyncEventNoAlwaysTypeExt::addSubscribe(SyncEventNoAlwaysType::syncStreamTransfer, nullptr, sync, stream,
                                           true);
    EXPECT_TRUE(stream.hasCallback("sync_transfer"));
    EXPECT_FALSE(sync.hasCallback("sync_transfer"));
    SyncEventNoAlwaysTypeExt::addSubscribe(SyncEventNoAlwaysType::syncStreamChat, nullptr, sync, stream,
                                           false);
    EXPECT_TRUE(sync.hasCallback("sync_stream_chat"));
    SyncEventNoAlwaysTypeExt::removeSubscribe(SyncEventNoAlwaysType::syncStreamTransfer, sync, stream, true);
    EXPECT_FALSE(stream.hasCallback("sync_transfer"));
}

}  // namespace
