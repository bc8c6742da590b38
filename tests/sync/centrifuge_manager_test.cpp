/*
 * Runs CentrifugeManager against a local service that plays the notification server. A start
 * fetches a token over HTTP, connects and subscribes; each valid publication then reaches
 * msgStream and, by its subtype or event type, a handler or the sign-out callback. Tests read and
 * steer the server side through st, and move a fake clock to make reconnect, ping and token timers
 * due. Network traffic still takes real time, so each step is followed by a wait for its effect.
 */
#include <QJsonDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include "foundation/app_globals.h"
#include "foundation/app_storage_util.h"
#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/ali_log_manager.h"
#include "local_service/routes/notify_socket_state.h"
#include "local_service/routes/server_state.h"
#include "local_service/routes/stream_socket_state.h"
#include "support/fake_clock.h"
#include "support/local_service_fixture.h"
#include "support/service_round_trip.h"
#include "support/test_support.h"
#include "sync/centrifuge_client.h"
#include "sync/centrifuge_manager.h"
#include "sync/socket_manager_util.h"
#include "sync/socket_servers.h"
#include "sync/socket_stream_manager_util.h"

using namespace vorlen;

namespace {

// Builds a well-formed message; the malformed ones are made by changing its result. An empty
// subtype leaves the key out instead of sending an empty string.
QByteArray envelope(const QString& eventType, const QString& subtype, const QJsonObject& data,
                    const QString& id = QStringLiteral("m-1")) {
    QJsonObject m{{"version", "1"},   {"message_id", id},        {"timestamp", 1700000000},
                  {"type", "notify"}, {"event_type", eventType}, {"data", data}};
    if (!subtype.isEmpty()) {
        m.insert("subtype", subtype);
    }
    return QJsonDocument(m).toJson(QJsonDocument::Compact);
}

class CentrifugeTest : public test::LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        // The temporary home stands before storage is opened, and in TearDown it goes last, after
        // storage is closed.
        home = std::make_unique<test::TempHome>();
        AppStorageUtil::init();
        Environment::instance().setHosts(AppEnvironment::test, hosts());
        Environment::instance().setCurrent(AppEnvironment::test);
        http = std::make_unique<DioManager>(service->baseUrl() + QStringLiteral("/"));
        // Sends the remote log to the local service, where remoteRecord() looks for its entries.
        AliLogManager::setTrackingBase(service->baseUrl());
        CentrifugeManager::setServerUrl(service->wsBaseUrl() + "/connection/websocket");
        // Borrowed from the service's state, so it may be used only while the service lives.
        st = &service->state<local::NotifySocketState>();
        manager = std::make_unique<CentrifugeManager>();
        manager->setHttpClient(http.get());
        manager->setSignOut([this] { ++signOuts; });
        manager->setSignedIn([] { return true; });
        QObject::connect(manager.get(), &CentrifugeManager::msgStream,
                         [this](const QJsonObject& m) { messages << m; });
    }
    void TearDown() override {
        // The manager was given a bare pointer to the HTTP client, so it has to go before the
        // client does.
        manager.reset();
        http.reset();
        AliLogManager::setTrackingBase(QString());
        LocalServiceTest::TearDown();
        AppStorageUtil::close();
        home.reset();
    }
    // Waits for both ends: the server must have seen the subscription, and the client must have
    // moved to connected. On a second call subscribes already has entries, so there the connection
    // count and the client's state carry the wait.
    void startAndSubscribe() {
        ASSERT_TRUE(test::runTask(manager->startCentrifuge("dev-1")));
        ASSERT_TRUE(test::waitUntil([&] { return !st->subscribes.isEmpty() && st->connectedCount() == 1; }));
        ASSERT_TRUE(test::waitUntil(
            [&] { return manager->state() == CentrifugeManager::ConnectionState::connected; }));
    }
    // Timers on the fake clock come due only when a test moves it, so reconnects and timeouts
    // happen at chosen points.
    void advance(qint64 ms) {
        clock.clock.advance(ms);
        ASSERT_TRUE(test::settleWithService(*service));  // what the due timers sent has arrived
    }
    bool remoteRecord(const QString& text) {
        return test::waitUntil([&] {
            for (const QByteArray& q : service->state<local::ServerState>().errorTrackQueries) {
                // Plus signs are turned into spaces before percent-decoding, because decoding can
                // bring back real ones: "a+b%2Bc" becomes "a b%2Bc" and then "a b+c". The copy is
                // needed because replace() changes its object.
                if (QUrl::fromPercentEncoding(QByteArray(q).replace('+', ' ')).contains(text)) {
                    return true;
                }
            }
            return false;
        });
    }

    // As a member it is built before SetUp runs, so the fake time is in force before the manager
    // creates any timer.
    test::ScopedFakeClock clock;
    std::unique_ptr<test::TempHome> home;
    std::unique_ptr<DioManager> http;
    local::NotifySocketState* st = nullptr;
    std::unique_ptr<CentrifugeManager> manager;
    QList<QJsonObject> messages;
    int signOuts = 0;
};

TEST_F(CentrifugeTest, TokenFromWsJwtSubscribesNotifyChannelAndRoutesBySubtype) {
    LogCapture logs;
    QList<QPair<QJsonObject, QString>> inserts;
    manager->setDefaultHandlers([&](CentrifugeManager& m) {
        m.registerEventHandler(CentrifugeSubscribeType::blockInsert,
                               [&](const QJsonObject& d, const QString& e) {
                                   inserts.append({d, e});
                               });
    });
    startAndSubscribe();
    EXPECT_EQ(service->requestsTo("/v1/user/ws-jwt").size(), 1u);
    EXPECT_EQ(st->subprotocols.first(), "centrifuge-protobuf");
    EXPECT_EQ(st->connectTokens, QStringList{"ws-token-1"});
    EXPECT_EQ(st->subscribes.first().channel, "notify#42");
    // A first subscription has no earlier position to resume from, so it does not ask for
    // recovery.
    EXPECT_FALSE(st->subscribes.first().recover);
    EXPECT_EQ(manager->state(), CentrifugeManager::ConnectionState::connected);

    QList<QJsonObject> perspective;
    manager->msgStreamForSubType("ws_publish_subtype_for_perspective", manager.get(),
                                 [&](const QJsonObject& m) { perspective << m; });
    const QJsonObject block{{"block", QJsonObject{{"unique_id", "n1"}}}};
    // The subtype selects the handler; the event type is passed to it as its second argument, next
    // to the data object.
    st->publish("notify#42", envelope("ws_publish_event_type_for_url_parser",
                                      "ws_publish_subtype_for_block_insert", block));
    st->publish("notify#42", envelope("x", "ws_publish_subtype_for_perspective", block, "m-2"));
    st->publish("notify#42", envelope("x", "", block, "m-3"));  // no subtype: delivered, no handler
    // All three reach msgStream, but only one the insert handler and only one the perspective
    // listener.
    ASSERT_TRUE(test::waitUntil([&] { return messages.size() == 3; }));
    ASSERT_EQ(inserts.size(), 1);
    EXPECT_EQ(inserts.first().first, block);
    EXPECT_EQ(inserts.first().second, "ws_publish_event_type_for_url_parser");
    EXPECT_EQ(perspective.size(), 1);
    // The capture began before the start, so it covers the token request and the connect: the
    // token must not appear in any of those lines.
    for (const auto& line : logs.lines()) {
        EXPECT_FALSE(line.text.contains("ws-token-1")) << line.text.toStdString();
    }
}

TEST_F(CentrifugeTest, MalformedEnvelopesDroppedWithRemoteRecordOrWarning) {
    startAndSubscribe();
    QJsonObject wrong = QJsonDocument::fromJson(envelope("x", "", {})).object();
    // The timestamp must be a number; the same digits as text make the message invalid.
    wrong.insert("timestamp", "1700000000");
    st->publish("notify#42", QJsonDocument(wrong).toJson());
    st->publish("notify#42", "not json at all");
    QJsonObject missing = QJsonDocument::fromJson(envelope("x", "", {})).object();
    missing.remove("message_id");
    st->publish("notify#42", QJsonDocument(missing).toJson());
    // Sent last on the same channel, so its arrival shows that the three broken ones before it
    // were handled and dropped.
    st->publish("notify#42", envelope("x", "", {}, "ok"));
    ASSERT_TRUE(test::waitUntil([&] { return messages.size() == 1; }));
    EXPECT_EQ(messages.first().value("message_id").toString(), "ok");
    EXPECT_TRUE(remoteRecord(QStringLiteral("处理用户频道消息失败")));
    EXPECT_EQ(manager->state(), CentrifugeManager::ConnectionState::connected);
}

TEST_F(CentrifugeTest, TwoKickedNoticesSignOutOnce) {
    startAndSubscribe();
    st->publish("notify#42", envelope("device.kicked", "", {}, "k1"));
    st->publish("notify#42", envelope("device.kicked", "", {}, "k2"));
    // Both notices are still delivered to msgStream; only the sign-out is held back the second
    // time.
    ASSERT_TRUE(test::waitUntil([&] { return messages.size() == 2; }));
    EXPECT_EQ(signOuts, 1);
    EXPECT_TRUE(manager->kicked());
    // The next start clears the flag.
    startAndSubscribe();
    EXPECT_FALSE(manager->kicked());
}

TEST_F(CentrifugeTest, PublicationsMissedWhileDisconnectedArriveAfterReconnect) {
    startAndSubscribe();
    // Takes offset 1 in the stream, the position from which the client must resume later.
    st->publish("notify#42", envelope("x", "", {}, "before"));
    ASSERT_TRUE(test::waitUntil([&] { return messages.size() == 1; }));
    st->dropAll();
    ASSERT_TRUE(test::waitUntil(
        [&] { return manager->state() == CentrifugeManager::ConnectionState::disconnected; }));
    // Published while no client is connected, so these two can arrive only through recovery.
    st->publish("notify#42", envelope("x", "", {}, "missed-1"));
    st->publish("notify#42", envelope("x", "", {}, "missed-2"));
    advance(CentrifugeClient::kMinReconnectMs);
    ASSERT_TRUE(test::waitUntil([&] { return messages.size() == 3; }));
    EXPECT_EQ(messages[1].value("message_id").toString(), "missed-1");
    EXPECT_EQ(messages[2].value("message_id").toString(), "missed-2");
    ASSERT_EQ(st->subscribes.size(), 2);
    // The new subscription names the epoch and the last offset seen, 1, so the server sends just
    // what followed and "before" does not come twice.
    EXPECT_TRUE(st->subscribes[1].recover);
    EXPECT_EQ(st->subscribes[1].epoch, "epoch-1");
    EXPECT_EQ(st->subscribes[1].offset, 1u);
    // The reconnect reused the token it held.
    EXPECT_EQ(service->requestsTo("/v1/user/ws-jwt").size(), 1u);
}

TEST_F(CentrifugeTest, NewEpochAfterReconnectStartsTheStreamAgain) {
    startAndSubscribe();
    // Three messages bring the client to offset 3, higher than any offset the new epoch reaches in
    // this test.
    st->publish("notify#42", envelope("x", "", {}, "old-1"));
    st->publish("notify#42", envelope("x", "", {}, "old-2"));
    st->publish("notify#42", envelope("x", "", {}, "old-3"));
    ASSERT_TRUE(test::waitUntil([&] { return messages.size() == 3; }));
    st->dropAll();
    ASSERT_TRUE(test::waitUntil(
        [&] { return manager->state() == CentrifugeManager::ConnectionState::disconnected; }));
    // The server lost its history: the stream starts again at offset 1 under a new epoch.
    st->startNewEpoch("notify#42", "epoch-2");
    advance(CentrifugeClient::kMinReconnectMs);
    ASSERT_TRUE(test::waitUntil([&] { return st->subscribes.size() == 2 && st->connectedCount() == 1; }));
    ASSERT_TRUE(
        test::waitUntil([&] { return manager->state() == CentrifugeManager::ConnectionState::connected; }));
    // The client cannot know of the new epoch yet, so it still asks with the old one and learns
    // the change from the answer.
    EXPECT_EQ(st->subscribes[1].epoch, "epoch-1");
    // These get offsets 1 and 2 in the new epoch. A client that still compared with its old offset
    // 3 would take them for repeats and drop them.
    st->publish("notify#42", envelope("x", "", {}, "new-1"));
    st->publish("notify#42", envelope("device.kicked", "", {}, "new-2"));
    ASSERT_TRUE(test::waitUntil([&] { return messages.size() == 5; }));
    EXPECT_EQ(messages[3].value("message_id").toString(), "new-1");
    EXPECT_EQ(messages[4].value("message_id").toString(), "new-2");
    // The second message was a kick notice, so this shows that messages of the new epoch are acted
    // on and not merely delivered.
    EXPECT_EQ(signOuts, 1);
}

TEST_F(CentrifugeTest, OversizedMessageIsDroppedAndTheClientReconnects) {
    LogCapture logs;
    startAndSubscribe();
    // One byte above the limit, the smallest size that must be refused.
    st->sendOversized(CentrifugeClient::kMaxIncomingMessageBytes + 1);
    ASSERT_TRUE(test::waitUntil(
        [&] { return manager->state() == CentrifugeManager::ConnectionState::disconnected; }));
    advance(CentrifugeClient::kMinReconnectMs * 2);
    // The second subscription proves that this is a new connection and not the old one still
    // counted.
    ASSERT_TRUE(test::waitUntil([&] { return st->connectedCount() == 1 && st->subscribes.size() == 2; }));
    ASSERT_TRUE(
        test::waitUntil([&] { return manager->state() == CentrifugeManager::ConnectionState::connected; }));
    st->publish("notify#42", envelope("x", "", {}, "after"));
    // Exactly one message: the oversized one left no trace in the stream.
    ASSERT_TRUE(test::waitUntil([&] { return messages.size() == 1; }));
    bool logged = false;
    for (const auto& line : logs.lines()) {
        logged = logged || line.text.contains("too big");
    }
    EXPECT_TRUE(logged);
}

TEST_F(CentrifugeTest, PingsArePongedAndASilentServerCountsAsLost) {
    // Set before the start, so that the connection is made with this interval.
    st->pingIntervalS = 5;
    startAndSubscribe();
    st->ping();
    ASSERT_TRUE(test::waitUntil([&] { return st->pongs == 1; }));
    advance(4000);
    st->ping();  // restarts the watch
    ASSERT_TRUE(test::waitUntil([&] { return st->pongs == 2; }));
    // 14 s after the last ping is still within the allowed 15 s. Counted from the first ping it
    // would be 18 s, so a watch that the second ping had not restarted would have given up by now.
    advance(14000);
    EXPECT_EQ(st->connectTokens.size(), 1);
    advance(2000);  // 5 s + 10 s without a ping
    // The loss was noticed in the step before; this one makes the reconnect due, which shows as a
    // second connect token.
    advance(CentrifugeClient::kMinReconnectMs);
    ASSERT_TRUE(test::waitUntil([&] { return st->connectTokens.size() == 2; }));
}

TEST_F(CentrifugeTest, TokenRefreshedBeforeExpiryAndExpiredTokenFetchedAgain) {
    // Tokens last 30 s, so moving the clock by that much makes the refresh due, with a second
    // token fetched over HTTP.
    st->tokenTtlS = 30;
    startAndSubscribe();
    advance(30000);
    ASSERT_TRUE(test::waitUntil([&] { return st->refreshTokens.size() == 1; }));
    EXPECT_EQ(st->refreshTokens.first(), "ws-token-2");
    EXPECT_EQ(service->requestsTo("/v1/user/ws-jwt").size(), 2u);

    // The server forgets every token: the held one is refused with "token expired", so the
    // next attempt asks for a new one.
    st->acceptedTokens.clear();
    st->dropAll();
    ASSERT_TRUE(test::waitUntil(
        [&] { return manager->state() == CentrifugeManager::ConnectionState::disconnected; }));
    // Each refusal schedules the next attempt once its answer is in: move on until one connects.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Moves the clock on each poll, so a retry comes due however many refusals there were
            // and however far its delay has grown.
            clock.clock.advance(CentrifugeClient::kMinReconnectMs * 2);
            return st->connectedCount() == 1;
        },
        15000));
    // The first token served the connect and the second the refresh, so a third shows that the
    // refused one was replaced and not tried for ever.
    EXPECT_EQ(st->connectTokens.last(), "ws-token-3");
}

TEST_F(CentrifugeTest, TokenAnswerWithoutTokenFailsWithRemoteRecordAndRetries) {
    st->emptyToken = true;
    // The start reports true although no connection came about: callers must look at state() to
    // learn whether there is one.
    EXPECT_TRUE(test::runTask(manager->startCentrifuge("dev-1")));
    EXPECT_EQ(manager->state(), CentrifugeManager::ConnectionState::disconnected);
    EXPECT_TRUE(remoteRecord(QStringLiteral("获取Token失败")));
    st->emptyToken = false;
    // The failed token request has scheduled a retry by itself, so no second start is needed once
    // the service hands out tokens again.
    advance(CentrifugeClient::kMinReconnectMs);
    ASSERT_TRUE(test::waitUntil([&] { return st->connectedCount() == 1; }));
}

TEST_F(CentrifugeTest, RestartClosesOldConnectionFirstAndSignOutStopsEverySocket) {
    startAndSubscribe();
    ASSERT_TRUE(test::runTask(manager->startCentrifuge("dev-2")));
    // Two connects but one open connection: the restart did not leave the old one beside the new.
    ASSERT_TRUE(test::waitUntil([&] { return st->connectTokens.size() == 2 && st->connectedCount() == 1; }));
    EXPECT_EQ(st->unsubscribes, 1);

    SocketManagerUtil sync;
    SocketStreamManagerUtil stream;
    stream.init("dev-1", service->wsBaseUrl(local::Role::stream) + "/stream/ws",
                [] { return QStringLiteral("token-ok"); });
    ASSERT_TRUE(test::waitUntil([&] { return stream.status() == SocketStatus::socketStatusConnected; }));
    // The sync socket was not started here and must still end up closed, like the two that were
    // running.
    SocketServers::closeForSignOut(sync, stream, *manager);
    EXPECT_EQ(stream.status(), SocketStatus::socketStatusClosed);
    EXPECT_FALSE(stream.checkerRunning());
    EXPECT_EQ(sync.status(), SocketStatus::socketStatusClosed);
    ASSERT_TRUE(test::waitUntil([&] { return st->connectedCount() == 0; }));
    // Twice the longest reconnect delay, so a retry left over from before the sign-out would have
    // fired by now.
    advance(CentrifugeClient::kMaxReconnectMs * 2);
    EXPECT_EQ(st->connectedCount(), 0);
    // Still the single connection from before, so the stream socket did not come back either.
    EXPECT_EQ(service->state<local::StreamSocketState>().connectionHeaders.size(), 1);
}

TEST(CentrifugeCodec, FramesRoundTripAndBackoffIsCapped) {
    // The first byte announces 5 bytes but only one follows, so the whole input is refused instead
    // of being read in part.
    EXPECT_FALSE(CentrifugeClient::decodeReplies("\x05\x08").has_value());  // length beyond the frame
    // The size is given because a plain literal would end at its first zero byte. Each zero is a
    // frame of length 0, which counts as a reply of its own.
    EXPECT_TRUE(CentrifugeClient::decodeReplies(QByteArray("\x00\x00", 2))->size() == 2);  // two pings
    for (int attempt = 0; attempt < 30; ++attempt) {
        // With a base of 1000 and a cap of 10000, the delay is never below half the base and never
        // above the cap, even at attempt 29.
        const qint64 d = centrifugeBackoffMs(attempt, 1000, 10000);
        EXPECT_GE(d, 500);
        EXPECT_LE(d, 10000);
    }
    // By attempt 10 the delay has grown to the cap's range, where at least half of the cap, 5000,
    // remains.
    EXPECT_GE(centrifugeBackoffMs(10, 1000, 10000), 5000);
    EXPECT_EQ(centrifugeEventTryParse("device.kicked"), CentrifugeEventType::deviceKicked);
    // An unknown name gives no value instead of falling back to some known event.
    EXPECT_FALSE(centrifugeEventTryParse("device.other").has_value());
}

}  // namespace
