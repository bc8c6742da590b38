/*
 * Checks the local service itself: routing and the reply envelope, the request log, switched-in
 * faults, socket openings, the port of each host role, and what becomes of connections when the
 * service goes away. A test registers a handler or a Behaviour on the service, sends something
 * through get(), a web socket or a raw TCP socket, and lets runTask() or waitUntil() run until the
 * result is there. It then compares what the client saw with what the service logged, the newest
 * request being last. Behaviours without a `times` stay in force, so tests that set several clear
 * them in between.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QWebSocket>

#include <qcoro/qcoronetworkreply.h>

#include "foundation/http/dio_manager.h"
#include "support/local_service_fixture.h"
#include "support/service_round_trip.h"
#include "support/test_support.h"

using namespace vorlen;
using namespace vorlen::local;

namespace {

// The status is 0 when no HTTP answer arrived; `error` then tells why.
struct Answer {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// The task starts running when it is called, and `url` is read before the first co_await only. A
// caller may therefore pass a temporary and keep the task, as the round-trip test does; code after
// the co_await must not touch `url`. `nam` has to outlive the task.
QCoro::Task<Answer> get(QNetworkAccessManager& nam, const QString& url, int timeoutMs = 5000) {
    QNetworkRequest req{QUrl(url)};
    req.setRawHeader("token", "t-1");
    // Bounds the wait for an answer that does not come: the reply then ends with
    // OperationCanceledError.
    req.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = nam.get(req);
    co_await reply;
    // Status, body and error are copied out before the reply is given up for deletion.
    Answer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
             reply->error()};
    reply->deleteLater();
    co_return a;
}

class LocalServiceCore : public test::LocalServiceTest {
protected:
    // The base class's SetUp goes first, since the route is registered through `service`. The
    // route echoes a path parameter and a query value, so a test can see how each was decoded.
    void SetUp() override {
        LocalServiceTest::SetUp();
        service->route("GET", "/v1/echo/{id}", [](const Request& r) {
            return Reply::ok(QJsonObject{{"id", r.params.value("id")}, {"q", r.queryValue("q")}});
        });
    }
    QNetworkAccessManager nam;
};

}  // namespace

TEST_F(LocalServiceCore, AnswersWithTheEnvelopeAndLogsTheRequest) {
    // The parameter reaches the handler decoded as "a b", while the log keeps the path as it was
    // sent, with %20.
    const Answer a = test::runTask(get(nam, service->baseUrl() + "/v1/echo/a%20b?q=1"));
    EXPECT_EQ(a.status, 200);
    const QJsonObject o = QJsonDocument::fromJson(a.body).object();
    EXPECT_EQ(o.value("code").toInt(), 200);
    EXPECT_TRUE(o.contains("msg"));
    EXPECT_TRUE(o.contains("message"));
    EXPECT_EQ(o.value("data").toObject().value("id").toString(), "a b");
    ASSERT_EQ(service->requestsTo("/v1/echo/a%20b").size(), 1u);
    const Request& logged = service->requests().back();
    EXPECT_EQ(logged.method, "GET");
    // Sent as "token" and looked up as "TOKEN": header names are matched without regard to case.
    EXPECT_EQ(logged.header("TOKEN"), "t-1");
    EXPECT_EQ(logged.queryValue("q"), "1");
}

// A long run keeps the newest requests only; the log never grows past its bound.
TEST(LocalServiceLog, TheRequestLogKeepsTheNewestRequestsWithinItsBound) {
    // Requests are handed to dispatch() directly, without listen(), so a long run needs no
    // sockets.
    LocalService service;
    // Twice the bound, so the log has to drop old entries during the run.
    const size_t sent = LocalService::kMaxLoggedRequests * 2;
    for (size_t i = 0; i < sent; ++i) {
        Request r;
        r.method = QStringLiteral("GET");
        // The number in the path tells the requests apart, so the last check can see that the
        // newest one was kept.
        r.path = QStringLiteral("/nowhere/%1").arg(i);
        (void)service.dispatch(r, nullptr);
        // The log may run a quarter over before it is trimmed: were the bound 1000, 1250 entries
        // would pass and 1251 fail. Trimming must in turn leave at least the bound itself, as
        // checked after the loop.
        ASSERT_LE(service.requests().size(), LocalService::kMaxLoggedRequests * 5 / 4);
    }
    EXPECT_GE(service.requests().size(), LocalService::kMaxLoggedRequests);
    EXPECT_EQ(service.requests().back().path, QStringLiteral("/nowhere/%1").arg(sent - 1));
}

TEST_F(LocalServiceCore, SwitchesChangeStatusBodyAndTiming) {
    // `rawBody` is sent as it is, without the JSON envelope, the way a gateway in front of a
    // server would answer.
    Behaviour html;
    html.status = 502;
    html.rawBody = "<html>bad gateway</html>";
    html.times = 1;
    service->setBehaviour("/v1/echo/x", html);
    Answer a = test::runTask(get(nam, service->baseUrl() + "/v1/echo/x"));
    EXPECT_EQ(a.status, 502);
    EXPECT_EQ(a.body, "<html>bad gateway</html>");
    a = test::runTask(get(nam, service->baseUrl() + "/v1/echo/x"));
    EXPECT_EQ(a.status, 200) << "a switch with times=1 applies once";

    // Here the code inside the envelope changes. "*" applies to a path that was not named.
    Behaviour code;
    code.envelopeCode = -154;
    service->setBehaviour("*", code);
    a = test::runTask(get(nam, service->baseUrl() + "/v1/echo/y"));
    EXPECT_EQ(QJsonDocument::fromJson(a.body).object().value("code").toInt(), -154);
    // The "*" switch has no `times`, so it is taken away before the next requests.
    service->clearBehaviours();

    Behaviour never;
    never.never = true;
    service->setBehaviour("/v1/echo/z", never);
    // 300 ms in place of the default 5 s, as the whole time-out is waited for.
    a = test::runTask(get(nam, service->baseUrl() + "/v1/echo/z", 300));
    EXPECT_EQ(a.error, QNetworkReply::OperationCanceledError)
        << "the transfer time-out ends a request that is never answered";

    // A reset carries the request out and loses its answer with the connection; the client's own
    // retries of the request meet the same.
    int carried = 0;
    // The handler counts in a local of this test, so a request has run even where its answer is
    // lost.
    service->route("POST", "/v1/count", [&](const Request&) {
        ++carried;
        return Reply::ok(QJsonObject{});
    });
    service->setBehaviour("/v1/count", Behaviour{.reset = true});
    QNetworkRequest post{QUrl(service->baseUrl() + "/v1/count")};
    post.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = nam.post(post, QByteArray("{}"));
    ASSERT_TRUE(test::waitUntil([&] { return reply->isFinished(); }, 15000));
    // At least once and not exactly once, because a client retry runs the handler again.
    EXPECT_GE(carried, 1);
    EXPECT_EQ(reply->error(), QNetworkReply::RemoteHostClosedError);
    reply->deleteLater();
    service->clearBehaviours();
    // The same request object is sent again; with the switch gone, no trace of the reset may
    // remain.
    reply = nam.post(post, QByteArray("{}"));
    ASSERT_TRUE(test::waitUntil([&] { return reply->isFinished(); }, 15000));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << "the next request is answered";
    reply->deleteLater();
}

// The tests' proof that nothing is in flight: a round trip comes back only once the service has
// given every answer it still owed, a delayed one included, and never waits on one that never comes.
TEST_F(LocalServiceCore, ARoundTripComesBackOnlyAfterTheAnswersStillOwed) {
    // A stream route writes its answer through a Responder instead of returning a Reply, so the
    // delay has to be honoured, and the answer counted as owed, on this path as well.
    service->streamRoute("GET", "/v1/stream/slow", [](const Request&, Responder responder) {
        responder->write(QByteArray("{}"), "application/json");
    });
    for (const char* path : {"/v1/echo/slow", "/v1/stream/slow"}) {
        SCOPED_TRACE(path);
        // Both switches apply once and are used up by one pass, so each pass sets them anew.
        service->setBehaviour(path, Behaviour{.delayMs = 400, .times = 1});
        service->setBehaviour("/v1/echo/never", Behaviour{.never = true, .times = 1});
        // The request is under way as soon as get() returns its task; the answer is collected at
        // the end of the pass.
        auto slow = get(nam, service->baseUrl() + path);
        nam.get(QNetworkRequest(QUrl(service->baseUrl() + "/v1/echo/never")));
        // Both requests must have reached the service before the round trip starts, or nothing
        // would be owed yet and it could come back at once.
        ASSERT_TRUE(test::waitUntil([&] {
            return !service->requestsTo(path).empty() && !service->requestsTo("/v1/echo/never").empty();
        }));
        // The clock starts after the delayed request arrived, so some of its 400 ms has already
        // gone; asking for 300 leaves 100 ms for that.
        QElapsedTimer clock;
        clock.start();
        DioManager client(service->baseUrl());
        ASSERT_TRUE(test::serviceRoundTrip(*service, client));
        EXPECT_GE(clock.elapsed(), 300) << "it waited for the delayed answer";
        EXPECT_EQ(test::runTask(std::move(slow)).status, 200);
        // Without this the second pass would find the first pass's "/v1/echo/never" in the log and
        // not wait for its own. It also leaves the log empty for the last check.
        service->clearRequests();
    }
    // Nothing owed: it comes back at once, and settling takes one round trip per host.
    DioManager client(service->baseUrl());
    EXPECT_TRUE(test::settleWithService(*service, client));
    EXPECT_TRUE(service->requests().empty()) << "round trips stay out of the request log";
}

TEST_F(LocalServiceCore, UnknownRouteIs404AndWebSocketUpgradeReachesItsHandler) {
    Answer a = test::runTask(get(nam, service->baseUrl() + "/v1/nothing"));
    EXPECT_EQ(a.status, 404);

    QString received;
    // The handler gets the opening request together with the socket, so it can read the headers
    // the client sent with the upgrade.
    service->webSocket("/ws", [&](QWebSocket* s, const Request& upgrade) {
        s->sendTextMessage(QStringLiteral("hello ") + QString::fromUtf8(upgrade.header("token")));
    });
    QWebSocket client;
    QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString& m) { received = m; });
    QNetworkRequest req{QUrl(service->wsBaseUrl() + "/ws")};
    req.setRawHeader("token", "abc");
    client.open(req);
    EXPECT_TRUE(test::waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, "hello abc");
}

TEST_F(LocalServiceCore, SocketsOpenedAtOnceEachGetTheirOwnOpeningRequest) {
    // Each handler tells its client which opening it was given; many at once on one path.
    service->webSocket("/many", [&](QWebSocket* s, const Request& upgrade) {
        s->sendTextMessage(QString::fromUtf8(upgrade.header("Device-Id")));
    });
    constexpr int kClients = 24;
    std::vector<std::unique_ptr<QWebSocket>> clients;
    // A null string marks a client that has heard nothing yet; the wait below looks for one. An
    // empty message would compare equal to it, so the handler must send a non-empty id.
    QStringList got(kClients);
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<QWebSocket>());
        // `i` is captured by value, since each client needs its own index after the loop has moved
        // on.
        QObject::connect(clients.back().get(), &QWebSocket::textMessageReceived,
                         [&got, i](const QString& m) { got[i] = m; });
    }
    // The sockets are opened in a loop of their own, after all are connected to their slots, so
    // that the openings overlap. Were openings mixed up, a slot would hold another client's id.
    for (int i = 0; i < kClients; ++i) {
        QNetworkRequest req{QUrl(service->wsBaseUrl() + "/many")};
        req.setRawHeader("Device-Id", QByteArray("dev-") + QByteArray::number(i));
        clients[size_t(i)]->open(req);
    }
    ASSERT_TRUE(test::waitUntil([&] { return !got.contains(QString()); }));
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(got[i], QStringLiteral("dev-%1").arg(i));
    }

    // An opening the socket server refuses (a version it does not speak) leaves no request
    // behind for the next socket on that path to be taken for.
    QTcpSocket refused;
    // A raw TCP socket, because QWebSocket would not send a version the server refuses.
    refused.connectToHost(QHostAddress::LocalHost, service->port());
    ASSERT_TRUE(refused.waitForConnected(3000));
    refused.write(
        "GET /many HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 99\r\n"
        "Device-Id: somebody-else\r\n\r\n");
    // The refusal's bytes have arrived before the next socket opens, so that socket really comes
    // after the refused opening. Were the refused request kept, `next` would be told
    // "somebody-else".
    ASSERT_TRUE(test::waitUntil(
        [&] { return !service->requestsTo("/many").empty() && refused.bytesAvailable() > 0; }));
    QWebSocket next;
    QString nextGot;
    QObject::connect(&next, &QWebSocket::textMessageReceived, [&](const QString& m) { nextGot = m; });
    QNetworkRequest req{QUrl(service->wsBaseUrl() + "/many")};
    req.setRawHeader("Device-Id", "dev-next");
    next.open(req);
    ASSERT_TRUE(test::waitUntil([&] { return !nextGot.isEmpty(); }));
    EXPECT_EQ(nextGot, "dev-next");
}

TEST_F(LocalServiceCore, EachHostRoleAnswersOnlyOnItsOwnPort) {
    service->route("GET", "/v1/api-only", [](const Request&) { return Reply::ok(); });
    // Narrows the route to one role; the echo route, without such a limit, answers on base and api
    // alike but not on web or stream.
    service->onlyOn("/v1/api-only", {Role::api});
    struct Case {
        const char* path;
        Role role;
        int status;
    };
    const QList<Case> cases = {
        {"/v1/echo/x", Role::base, 200},  {"/v1/echo/x", Role::api, 200},
        {"/v1/echo/x", Role::web, 404},   {"/v1/echo/x", Role::stream, 404},
        {"/v1/api-only", Role::api, 200}, {"/v1/api-only", Role::base, 404},
    };
    for (const Case& c : cases) {
        const Answer a = test::runTask(get(nam, service->baseUrl(c.role) + c.path));
        EXPECT_EQ(a.status, c.status) << c.path << " on role " << static_cast<int>(c.role);
        // The log also names the role whose port took the request, for a 404 as well.
        EXPECT_EQ(service->requests().back().role, c.role);
    }
    // The stream socket opens on the stream port only.
    for (const auto& [role, opens] : {std::pair{Role::stream, true}, std::pair{Role::base, false}}) {
        QWebSocket socket;
        // Two flags, because a refused opening does not emit `connected`; waiting for either
        // outcome keeps the refused case from running into the time limit.
        bool connected = false;
        bool ended = false;
        QObject::connect(&socket, &QWebSocket::connected, [&] { connected = true; });
        QObject::connect(&socket, &QWebSocket::disconnected, [&] { ended = true; });
        // `error` names both a getter and a signal of QWebSocket, and qOverload picks the signal.
        QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                         [&] { ended = true; });
        socket.open(QUrl(service->wsBaseUrl(role) + "/stream/ws"));
        ASSERT_TRUE(test::waitUntil([&] { return connected || ended; }));
        EXPECT_EQ(connected, opens) << static_cast<int>(role);
        // The flags are declared after the socket and die before it. Aborting here makes the
        // socket's last signals arrive while the flags still exist.
        socket.abort();
    }
}

// A service that goes away (a restart in the fuzzer) leaves no connection open, whatever state
// it was in, as a server process that stops does: the client then finds each one closed.
TEST_F(LocalServiceCore, AServiceThatGoesAwayClosesEveryConnectionItHad) {
    Behaviour never;
    never.never = true;
    service->setBehaviour("/v1/echo/parked", never);
    service->webSocket("/ws", [](QWebSocket*, const Request&) {});
    const quint16 port = service->port();
    // One connection for each state a service can leave behind. The socket is held by pointer
    // because it cannot be moved when the vector grows.
    struct Peer {
        const char* state;
        QByteArray sent;  // what the peer writes once connected
        std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
    };
    std::vector<Peer> peers;
    peers.push_back({"idle after an answer", "GET /v1/echo/a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"});
    // One line break after the last header and no blank line, so the request is not complete and
    // gets no answer.
    peers.push_back({"request half sent", "GET /v1/echo/b HTTP/1.1\r\nHost: 127.0.0.1\r\n"});
    peers.push_back({"answer parked", "GET /v1/echo/parked HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"});
    peers.push_back({"nothing sent", ""});
    for (Peer& p : peers) {
        p.socket->connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(p.socket->waitForConnected(3000)) << p.state;
        p.socket->write(p.sent);
    }
    // Bytes here mean that the first peer has its answer and is idle; the next wait sees the
    // parked request taken in. Without these waits the service might go before the connections are
    // in the states their labels name.
    ASSERT_TRUE(test::waitUntil([&] { return peers[0].socket->bytesAvailable() > 0; }));
    ASSERT_TRUE(test::waitUntil([&] { return service->requestsTo("/v1/echo/parked").size() == 1; }));
    QWebSocket ws;
    ws.open(QUrl(service->wsBaseUrl() + "/ws"));
    ASSERT_TRUE(test::waitUntil([&] { return ws.state() == QAbstractSocket::ConnectedState; }));
    // The half-sent request and the silent peer are taken in: a later request has been answered.
    ASSERT_TRUE(test::serviceRoundTrip(*service));

    // Destroys the service while all the peers are still connected. `service` is null from here
    // on, so the checks below look at the clients' sockets only.
    service.reset();

    for (Peer& p : peers) {
        EXPECT_TRUE(
            test::waitUntil([&] { return p.socket->state() == QAbstractSocket::UnconnectedState; }, 15000))
            << p.state;
    }
    EXPECT_TRUE(test::waitUntil([&] { return ws.state() == QAbstractSocket::UnconnectedState; }, 15000));
}
