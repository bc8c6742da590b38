/*
 * Checks how sync pushes travel from a local service's socket through SocketManagerUtil and
 * WebSocketData to a handler, and how published values reach listeners of dataStream. The fixture
 * connects once per test and shares one recording handler among the sync events, so its lists show
 * pushes of different names in a single order. A dropped push leaves nothing to wait for, so the
 * tests send a later one that is applied and then compare what was recorded.
 */
#include <gtest/gtest.h>

#include "foundation/clock.h"
#include "local_service/routes/sync_socket_state.h"
#include "support/local_service_fixture.h"
#include "support/test_support.h"
#include "sync/socket_manager_util.h"
#include "sync/web_socket_data.h"

using namespace vorlen;

namespace {

// Records each push; the first one waits, so a FIFO shows in the order of the records.
class RecordingHandler final : public SyncEventHandler {
public:
    QCoro::Task<> handle(SyncEventType event, QJsonValue payload, qint64 pushTime,
                         QString requestId) override {
        started << syncEventWireName(event);
        // With pushes A then B, a dispatcher that did not await A would let B finish during the 40
        // ms, giving started A, B but finished B, A.
        if (started.size() == 1) {
            co_await sleepFor(Clock::system(), 40, &ctx);
        }
        // Nothing suspends from here on, so a test that sees finished grow also sees the time, id
        // and payload of that same push.
        finished << syncEventWireName(event);
        lastTime = pushTime;
        lastId = requestId;
        lastPayload = payload;
    }
    QObject ctx;
    QStringList started, finished;
    // -1 means no push yet, distinct from the 0 that an unreadable time yields.
    qint64 lastTime = -1;
    QString lastId;
    QJsonValue lastPayload;
};

class DispatchTest : public test::LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        st = &service->state<local::SyncSocketState>();
        util = std::make_unique<SocketManagerUtil>();
        data = std::make_unique<WebSocketData>(*util);
        // Reads the member on each call, so a test can sign out and in on an open connection.
        data->setSignedIn([this] {
            ++signInChecks;
            return signedIn;
        });
        handler = std::make_shared<RecordingHandler>();
        for (int i = 0; i < kSyncEventCount; ++i) {
            data->setHandler(static_cast<SyncEventType>(i), handler);
        }
        // Handlers and listener are in place before init starts the connection that can deliver
        // pushes.
        data->initializeSocketListener();
        util->init("dev-1", service->wsBaseUrl() + "/ws", [] { return QStringLiteral("token-ok"); });
        ASSERT_TRUE(test::waitUntil([&] { return util->status() == SocketStatus::socketStatusConnected; }));
    }
    void TearDown() override {
        // data was built on *util, so it goes first, and both go before the base class tears down
        // the service.
        data.reset();
        util.reset();
        LocalServiceTest::TearDown();
    }
    local::SyncSocketState* st = nullptr;
    std::unique_ptr<SocketManagerUtil> util;
    std::unique_ptr<WebSocketData> data;
    std::shared_ptr<RecordingHandler> handler;
    bool signedIn = true;
    int signInChecks = 0;  // how often a push asked whether someone is signed in
};

TEST_F(DispatchTest, AllNamesRegisteredAndPushesAppliedInArrivalOrder) {
    for (int i = 0; i < kSyncEventCount; ++i) {
        EXPECT_TRUE(util->hasCallback(syncEventWireName(static_cast<SyncEventType>(i))));
    }
    EXPECT_EQ(syncEventFromString("sync_block_book"), SyncEventType::syncBlockBook);
    EXPECT_FALSE(syncEventFromString("sync_unknown").has_value());
    st->push("sync_insert_block", R"({"unique_id":"a"})", "r1", "123");
    st->push("sync_update_todo", R"({"unique_id":"b"})");  // no handler slot: only logged
    st->push("sync_insert_block", "{}");                   // empty: dropped
    st->push("sync_relates", "{}", "r3", "abc");           // empty relates goes on
    // Two of the four pushes reach the handler: the first insert and the relates.
    ASSERT_TRUE(test::waitUntil([&] { return handler->finished.size() == 2; }));
    EXPECT_EQ(handler->lastTime, 0);  // "abc" spells no number
    EXPECT_EQ(handler->lastId, "r3");
    // A push sent after them is applied after them: once it is, none of the dropped ones came late.
    st->push("sync_insert_block", R"({"unique_id":"z"})", "r4", "124");
    ASSERT_TRUE(test::waitUntil([&] { return handler->lastId == "r4"; }));
    EXPECT_EQ(handler->started, (QStringList{"sync_insert_block", "sync_relates", "sync_insert_block"}));
    EXPECT_EQ(handler->finished, handler->started);
}

TEST_F(DispatchTest, PushWithoutMessageOrIdAndSignedOutDrop) {
    st->sendText(R"({"event":"sync_update_block","code":100,"content":"{\"unique_id\":\"a\"}"})");
    ASSERT_TRUE(test::waitUntil([&] { return handler->finished.size() == 1; }));
    // Without a time in the frame, the current time in seconds is used, give or take 5.
    EXPECT_NEAR(handler->lastTime, Clock::instance().nowMs() / 1000, 5);
    EXPECT_EQ(handler->lastId, "");
    signedIn = false;
    const int checked = signInChecks;
    st->push("sync_update_block", R"({"unique_id":"b"})", "dropped");
    // Signing in again before this push was checked would let it through, so the rising counter
    // has to be seen first.
    ASSERT_TRUE(test::waitUntil([&] { return signInChecks > checked; })) << "the push has arrived";
    // Signed in again, a later push is applied: the one before it was dropped, not late.
    signedIn = true;
    st->push("sync_update_block", R"({"unique_id":"c"})", "after");
    ASSERT_TRUE(test::waitUntil([&] { return handler->finished.size() >= 2; }));
    // Had the signed-out push been applied, either the count would be 3 or lastId would still be
    // "dropped".
    EXPECT_EQ(handler->finished.size(), 2);
    EXPECT_EQ(handler->lastId, "after");
}

TEST_F(DispatchTest, ListenersPresentAtPublishReceiveAsynchronouslyInOrder) {
    QList<int> got;
    QObject::connect(data.get(), &WebSocketData::dataStream,
                     [&](const SocketListenData& d) { got << d.data.toInt(); });
    data->publish({SocketDataType::note, 1, std::nullopt});
    data->publish({SocketDataType::note, 2, std::nullopt});
    // publish returns before any listener runs; delivery needs the event loop, which waitUntil
    // lets run.
    EXPECT_TRUE(got.isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got, (QList<int>{1, 2}));
}

}  // namespace
