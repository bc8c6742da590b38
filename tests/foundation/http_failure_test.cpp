/*
 * Drives the HTTP client against a local service that is told to answer wrongly, slowly, too
 * largely or with a redirect, and checks what the caller, the user, the log and the remote error
 * log each get. A test first installs an answer for a path, then runs one client call to its end,
 * then reads the fixture's recorders. Those recorders and the service's list of remote records
 * gather over a whole test, so a test that makes several calls either clears them in between or
 * counts totals.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/remote_log/ali_log_manager.h"
#include "http_fixture.h"
#include "support/service_round_trip.h"

using namespace vorlen;
using vorlen::test::FailRecorder;
using vorlen::test::runTask;
using vorlen::test::waitUntil;

namespace {

/// The client against the local service, with the remote error log going to it as well.
class HttpFailureTest : public test::HttpTest {
protected:
    // The base set-up has to come first, because it brings up the service whose address the remote
    // log is pointed at.
    void SetUp() override {
        HttpTest::SetUp();
        AliLogManager::setTrackingBase(service->baseUrl());
    }
    // The tracking base is static and outlives this fixture, so it is emptied while the service is
    // still up; otherwise later tests would send records to a service that is gone.
    void TearDown() override {
        AliLogManager::setTrackingBase(QString());
        HttpTest::TearDown();
    }
    /// Remote records after the record sends have had time to arrive (and doubles to show).
    qsizetype recordsSettled(qsizetype expected) {
        // With an expected count of 0 this holds at once, and only the settling below gives an
        // unwanted record time to show. The real count is returned, so a caller sees missing
        // records and doubles alike.
        waitUntil([&] { return server().errorTrackQueries.size() >= expected; }, 15000);
        test::settleWithService(*service);  // a double would have arrived by now
        return server().errorTrackQueries.size();
    }
};

// One answer from the service and the outcome the client must give it. Each row runs twice,
// without and with a fail callback; records and signOuts must hold in both runs, shown and
// dismissed are compared only in the first, failCode and shownWithFail only in the second.
struct FailureCase {
    const char* name;
    QByteArray body;
    int status;
    QByteArray type;
    // Without a fail callback: error messages shown, indicator dismissals, remote records, sign-outs.
    int shown;
    int dismissed;
    int records;
    int signOuts;
    // With a fail callback: the code it receives (0: not called) and messages still shown.
    int failCode;
    int shownWithFail;
};

// Two rows traced: envelopeCode arrives with status 200, so its code 5001 decides; without a
// callback one message is shown, with one the callback gets 5001 and nothing is shown, and no
// record is sent either way. The http500page body carries no code, so the 500 handed to the
// callback is the HTTP status. Bodies that cannot be parsed give -1 and are shown even when a
// callback is present.
const FailureCase kFailureCases[] = {
    {"http500", R"({"code":500,"message":"内部错误"})", 500, "application/json", 0, 1, 1, 0, 500, 0},
    {"http500page", "<html>oops</html>", 500, "text/html", 0, 1, 1, 0, 500, 0},
    {"nonJson", "<html>proxy login</html>", 200, "text/plain", 1, 0, 1, 0, -1, 1},
    {"brokenJson", "{broken", 200, "application/json", 1, 0, 1, 0, -1, 1},
    {"envelopeCode", R"({"code":5001,"msg":"余额不足"})", 200, "application/json", 1, 0, 0, 0, 5001, 0},
    {"tokenInvalid", R"({"code":-154,"msg":"token invalid"})", 200, "text/plain", 0, 0, 0, 1, 0, 0},
    {"tokenInvalid151", R"({"code":-151,"msg":"token invalid"})", 200, "text/plain", 0, 0, 0, 1, 0, 0},
};

TEST_F(HttpFailureTest, EachFailureGoesOutOnceThroughThePolicy) {
    const QString path = QStringLiteral("/v1/test/echo");
    for (const FailureCase& c : kFailureCases) {
        SCOPED_TRACE(c.name);
        for (const bool withFail : {false, true}) {
            SCOPED_TRACE(withFail ? "with fail" : "without fail");
            // Both passes and all rows share one fixture, so the counters start from zero each
            // time; a leftover message or record would be counted against the next case.
            feedback.shown.clear();
            feedback.dismissed = 0;
            tokenEvents = 0;
            server().errorTrackQueries.clear();
            FailRecorder fail;
            // The installed answer serves one request only, so it is set again for each pass.
            answer(path, c.body, c.status, c.type);
            const auto result =
                runTask(client->execute(path, {}, withFail ? fail.callback() : FailCallback()));
            EXPECT_FALSE(result.has_value());
            // This waits for the service to go quiet, so it also gives a late sign-out event time
            // to arrive before the counts below are read.
            EXPECT_EQ(recordsSettled(c.records), c.records);
            EXPECT_EQ(tokenEvents, c.signOuts);
            if (withFail) {
                EXPECT_EQ(feedback.shown.size(), c.shownWithFail) << feedback.shown.join('|').toStdString();
                // Must be fatal: the index below would run past an empty list.
                ASSERT_EQ(fail.calls.size(), c.failCode == 0 ? 0 : 1);
                if (c.failCode != 0) {
                    EXPECT_EQ(fail.calls[0].first, c.failCode);
                }
            } else {
                EXPECT_EQ(feedback.shown.size(), c.shown) << feedback.shown.join('|').toStdString();
                EXPECT_EQ(feedback.dismissed, c.dismissed);
            }
        }
    }
}

TEST_F(HttpFailureTest, ARecordNamesTheCallAndLeavesTheTokenOut) {
    answer("/v1/test/echo", "<html>proxy</html>", 200, "text/plain");
    runTask(client->executeGet("/v1/test/echo", std::nullopt));
    // Fatal, because the next line takes the first record by index.
    ASSERT_EQ(recordsSettled(1), 1);
    const QByteArray q = server().errorTrackQueries[0];
    // The path appears percent-encoded, each slash as %2F, since it travels as a query value.
    EXPECT_TRUE(q.contains("kindName=executeGet&methodName=%2Fv1%2Ftest%2Fecho")) << q.constData();
    EXPECT_FALSE(q.contains("tok-secret-123"));
    // executePut owes no record.
    answer("/v1/test/echo", "<html>proxy</html>", 200, "text/plain");
    runTask(client->executePut("/v1/test/echo", std::nullopt));
    // The list was not cleared after the first call, so 1 is still that call's record and the put
    // has added nothing.
    EXPECT_EQ(recordsSettled(1), 1);
}

TEST_F(HttpFailureTest, AFailedBodyIsLoggedByLengthAndCodeNeverByText) {
    // The envelope code 4004 differs from the HTTP status 500 on purpose of the checks below:
    // neither number in the log can stand in for the other.
    const QByteArray body = R"({"code":4004,"message":"会议纪要：王总的手机号 13800000000"})";
    answer("/v1/test/echo", body, 500);
    // The capture has to exist before the request runs, so that the lines logged during the call
    // are in it.
    LogCapture log;
    FailRecorder fail;
    runTask(client->execute("/v1/test/echo", {}, fail.callback()));
    ASSERT_EQ(fail.calls.size(), 1);
    EXPECT_FALSE(log.joined().contains(QStringLiteral("13800000000"))) << log.joined().toStdString();
    EXPECT_FALSE(log.joined().contains(QStringLiteral("会议纪要")));
    EXPECT_TRUE(log.contains(QStringLiteral("status 500")));
    EXPECT_TRUE(log.contains(QStringLiteral("code 4004")));
    // The size is that of the UTF-8 byte array, which is larger than the number of characters
    // because the Chinese text takes three bytes a character.
    EXPECT_TRUE(log.contains(QStringLiteral("%1 bytes").arg(body.size())));
}

// Adds a second service beside the fixture's own, so that a redirect can leave the client's
// origin. Both listen on the same host, which makes the port the only difference.
class HttpRedirectTest : public test::HttpTest {
protected:
    void SetUp() override {
        HttpTest::SetUp();
        // Port 0 asks the system for a free port. A fatal failure in set-up keeps the test body
        // from running.
        ASSERT_NE(other.listen(0), 0);
        // Set after the base set-up, which assigns a whole new AppGlobals and would wipe the
        // value.
        AppGlobals::instance().syncConnectionId = QStringLiteral("fd-9");
    }
    // Builds a path without a host, so the caller decides which service does the redirecting. The
    // target is percent-encoded before it becomes a query value: in a target ending in echo?x=1
    // the question mark and equals sign turn into %3F and %3D, and x=1 stays part of the target
    // instead of the redirect's own query.
    QString redirectTo(const QString& target, int status) const {
        QUrlQuery q;
        q.addQueryItem("to", QString::fromLatin1(QUrl::toPercentEncoding(target)));
        q.addQueryItem("status", QString::number(status));
        return QStringLiteral("/v1/test/redirect?") + q.toString(QUrl::FullyEncoded);
    }
    local::LocalService other;  // another origin: same host, another port
};

// For every redirect status the enveloped call must fail through its callback exactly once, and
// the raw call must not come back with 200. Both calls start at the client's own origin, which is
// what separates this from the case where the first hop is already elsewhere.
TEST_F(HttpRedirectTest, ApiHeadersNeverReachAnotherOrigin) {
    for (const int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        // Keeps the header check below to the requests of this status.
        other.clearRequests();
        FailRecorder fail;
        const QString hop = redirectTo(other.baseUrl() + "/v1/test/echo", status);
        EXPECT_FALSE(runTask(client->executeGet(hop, std::nullopt, fail.callback())).has_value());
        EXPECT_EQ(fail.calls.size(), 1);
        const HttpResponse raw = runTask(client->get(hop));
        EXPECT_NE(raw.status, 200);
        // Looks at whatever reached the other service from either call; no request at all
        // satisfies it too.
        for (const local::Request& r : other.requests()) {
            for (const char* header : {"token", "Device-Id", "ws-fd"}) {
                EXPECT_FALSE(r.hasHeader(header)) << header;
            }
        }
    }
}

TEST_F(HttpRedirectTest, SameOriginRedirectsAreFollowedWithTheHeaders) {
    const QString hop = redirectTo(service->baseUrl() + "/v1/test/echo?x=1", 302);
    const auto payload = runTask(client->executeGet(hop, std::nullopt));
    // Fatal, since the payload is dereferenced next.
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->toObject().value("method").toString(), "GET");
    // One request at the target shows the redirect was followed once, and guards the front()
    // below.
    ASSERT_EQ(service->requestsTo("/v1/test/echo").size(), 1u);
    EXPECT_EQ(service->requestsTo("/v1/test/echo").front().header("token"), "tok-secret-123");
}

TEST_F(HttpRedirectTest, RequestsWithoutApiHeadersFollowToAnyOrigin) {
    // A storage host sending the client on to another storage host: nothing secret travels.
    local::LocalService third;
    ASSERT_NE(third.listen(0), 0);
    // An absolute address on the second service, so the client's own origin takes no part. The
    // same get call that is stopped when it starts at the client's base goes through from here.
    const QString hop = other.baseUrl() + redirectTo(third.baseUrl() + "/v1/test/echo", 302);
    const HttpResponse r = runTask(client->get(hop));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(third.requestsTo("/v1/test/echo").size(), 1u);
}

class HttpBoundsTest : public test::HttpTest {
protected:
    // Asks the service for a body of the given size, either with its length declared up front or
    // in chunks, where the client can learn the size only by reading.
    static QString bodyPath(qint64 size, bool declared) {
        return QStringLiteral("/v1/test/body?size=%1&declared=%2").arg(size).arg(declared ? 1 : 0);
    }
};

TEST_F(HttpBoundsTest, AJsonAnswerPastTheBoundIsRefusedAndTheClientGoesOn) {
    // The bound is under test, not the time-out: reading 64 MiB on a loaded machine may pause
    // longer than the fixture's 400 ms, which would refuse the answer on the wrong road.
    client->setTimeouts(2000, 30000);
    for (const bool declared : {true, false}) {
        SCOPED_TRACE(declared ? "declared length" : "chunked");
        LogCapture log;
        FailRecorder fail;
        // One byte past the bound is the smallest body that must be refused. With a declared
        // length the header already tells, while a chunked body has to be counted as it comes in,
        // so both roads are tried.
        const auto refused = runTask(client->executeGet(bodyPath(HttpLimits::kMaxJsonBodyBytes + 1, declared),
                                                        std::nullopt, fail.callback()));
        EXPECT_FALSE(refused.has_value());
        ASSERT_EQ(fail.calls.size(), 1);
        EXPECT_EQ(fail.calls[0].first, -1);
        // The failure code -1 is shared with other failures, so this log line is what ties the
        // refusal to the size.
        EXPECT_TRUE(log.contains(QStringLiteral("HTTP answer refused")));
        EXPECT_FALSE(log.joined().contains(QStringLiteral("xxxxxxxx")));
    }
    // Just under the bound still reads; the client carries on.
    const auto taken = runTask(client->executeGet(bodyPath(1 << 20, false), std::nullopt));
    ASSERT_TRUE(taken.has_value());
    // 1 << 20 is 1 MiB, far below the 64 MiB bound. Asking for more than half of it, 524288
    // characters, proves that the body came through without depending on the exact size of the
    // JSON around the padding.
    EXPECT_GT(taken->toObject().value("pad").toString().size(), 1 << 19);
}

TEST_F(HttpBoundsTest, ASlowBodyWithinTheReceiveTimeOutArrivesWhole) {
    // Every pause is shorter than the 400 ms receive time-out, the whole far longer.
    const auto slow = runTask(
        client->executeGet(QStringLiteral("/v1/test/body?size=4000&chunk=500&delayMs=150"), std::nullopt));
    ASSERT_TRUE(slow.has_value());
}

class HttpNoticeTest : public test::HttpTest {};

TEST_F(HttpNoticeTest, Code403InATextBodyAnnouncesTheUpgrade) {
    QList<QVariantMap> notices;
    // The id is kept for the off call at the end: the listener writes into a local list by
    // reference and must be gone before that list is.
    const auto id = eventBus().on(QStringLiteral("httpUpdateVersion"),
                                  [&notices](const QVariant& v) { notices << v.toMap(); });
    const QByteArray notice =
        R"({"code":403,"msg":"请升级","data":{"version":"3.2.0","release_content":"修复问题","is_required":1,"download_url":"https://dl.example.com/v.exe","extra":1}})";
    answer("/v1/test/echo", notice, 200, "text/plain");
    LogCapture log;
    runTask(client->execute("/v1/test/echo", {}, [](int, const QString&) {}));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].value("version").toString(), "3.2.0");
    EXPECT_EQ(notices[0].value("release_content").toString(), "修复问题");
    EXPECT_EQ(notices[0].value("is_required").toInt(), 1);
    EXPECT_EQ(notices[0].value("download_url").toString(), "https://dl.example.com/v.exe");
    // Only the four fields checked above are passed on; others in the data are dropped.
    EXPECT_FALSE(notices[0].contains("extra"));
    EXPECT_TRUE(log.contains(QStringLiteral("收到http403")));

    // No data: only the debug line. A body that arrived decoded is not examined.
    answer("/v1/test/echo", R"({"code":403,"data":null})", 200, "text/plain");
    runTask(client->execute("/v1/test/echo", {}, [](int, const QString&) {}));
    answer("/v1/test/echo", notice, 200, "application/json");
    runTask(client->execute("/v1/test/echo", {}, [](int, const QString&) {}));
    // Still the one from the first answer: neither the null data nor the same notice sent as
    // application/json has added another.
    EXPECT_EQ(notices.size(), 1);
    eventBus().off(QStringLiteral("httpUpdateVersion"), id);
}

/// A listener whose accept queue is full: connections to it never complete.
class BlackHole {
public:
    // Binds to port 0 on the loopback address and reads the chosen port back with getsockname. Any
    // failure returns early and leaves port at 0, which the user of the class has to check. Nobody
    // calls accept, so connections that the kernel admits stay in the queue.
    BlackHole() {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (::bind(_fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(_fd, 0) != 0 ||
            ::getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            return;
        }
        port = ntohs(addr.sin_port);
        // Even a backlog of 0 may let a connection in, so two sockets are used to fill the queue.
        // One that is not admitted would wait for long, hence the limit of 200 ms each.
        for (auto& filler : _fillers) {
            filler.connectToHost(QHostAddress::LocalHost, port);
            filler.waitForConnected(200);
        }
    }
    ~BlackHole() { ::close(_fd); }
    quint16 port = 0;

private:
    int _fd = -1;
    // Members, so the connections that occupy the queue live as long as the listener does.
    QTcpSocket _fillers[2];
};

TEST_F(HttpNoticeTest, AConnectTimeOutFailsWithoutTheNetworkMessage) {
    BlackHole hole;
    ASSERT_NE(hole.port, 0);
    // A client of its own, but its feedback still lands in the fixture's recorder, which is
    // installed globally.
    DioManager stuck(QStringLiteral("http://127.0.0.1:%1/").arg(hole.port));
    stuck.setTimeouts(300, 5000);
    FailRecorder fail;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(runTask(stuck.execute("/v1/test/echo", {}, fail.callback())).has_value());
    // Well above the 300 ms connect time-out and below the 5000 ms receive time-out, so passing
    // means that the connect limit ended the call.
    EXPECT_LT(t.elapsed(), 3000);
    ASSERT_EQ(fail.calls.size(), 1);
    EXPECT_EQ(fail.calls[0].first, -1);
    EXPECT_TRUE(feedback.shown.isEmpty()) << feedback.shown.join('|').toStdString();
    EXPECT_EQ(feedback.dismissed, 1);
}

TEST_F(HttpNoticeTest, PostFormThenGivesThePayloadOrTheNetworkMessage) {
    const QString path = QStringLiteral("/v1/test/echo");
    const auto echoed = runTask(client->postFormThen(path, QJsonObject{{"b", 2}, {"a", 1}}));
    ASSERT_TRUE(echoed.has_value());
    // The keys come back as a then b although b was given first, because QJsonObject keeps its
    // keys sorted.
    EXPECT_EQ(echoed->toObject().value("body").toString(), R"({"a":1,"b":2})");
    EXPECT_EQ(echoed->toObject().value("method").toString(), "POST");

    struct Case {
        QByteArray body;
        QByteArray type;
        int code;
        bool networkMessage;
    } cases[] = {
        {"not json at all", "text/plain", -1, true},
        {"{broken", "application/json", -1, true},
        {R"({"code":5001,"msg":"余额不足"})", "application/json", 5001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.constData());
        feedback.shown.clear();
        FailRecorder fail;
        answer(path, c.body, 200, c.type);
        EXPECT_FALSE(runTask(client->postFormThen(path, {}, fail.callback())).has_value());
        ASSERT_EQ(fail.calls.size(), 1);
        EXPECT_EQ(fail.calls[0].first, c.code);
        // Asks for this one message only: unparsable answers must show it, and an envelope with
        // its own code must not, whatever else is shown.
        EXPECT_EQ(feedback.shown.contains("网络不稳定，请检查你的网络"), c.networkMessage);
    }
}

}  // namespace
