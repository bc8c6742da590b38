/*
 * Gives the HTTP tests a signed-in client on a local service, with recorders in place of the user
 * interface and the session. Set-up installs the recorders as process-wide instances, so clients
 * built inside a test report to them too. The usual path is to call answer for a route, run a
 * client call, then read feedback, tokenEvents or a FailRecorder. Teardown takes the global
 * pointers back before the fixture's members are destroyed.
 */
#pragma once

#include <QJsonDocument>
#include <QStringList>

#include "foundation/app_globals.h"
#include "foundation/app_storage_util.h"
#include "foundation/environment.h"
#include "foundation/event_bus.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/loading_feedback.h"
#include "foundation/http/time_util.h"
#include "foundation/local_log.h"
#include "foundation/user_session.h"
#include "local_service/routes/server_state.h"
#include "support/local_service_fixture.h"
#include "support/test_support.h"

namespace vorlen::test {

/// Records what the client would show the user.
class RecordingFeedback final : public LoadingFeedback {
public:
    void showError(const QString& text) override { shown << text; }
    void dismiss() override { ++dismissed; }
    QStringList shown;
    int dismissed = 0;
};

/// A signed-in user whose sign-out is counted.
class FakeSession final : public UserSession {
public:
    QString token() const override { return signedIn ? QStringLiteral("tok-secret-123") : QString(); }
    std::optional<QJsonObject> userInfo() const override {
        if (!signedIn) {
            return std::nullopt;
        }
        return QJsonObject{{"user_id_number", 4242},
                           {"user_id", "u-4242"},
                           {"username", "小明 li"},
                           {"namespace", "ns42"},
                           {"internal_type", 3}};
    }
    // Finishes without suspending, so a caller awaiting it carries on at once.
    QCoro::Task<> exitLogin() override {
        ++exits;
        co_return;
    }
    bool signedIn = true;
    int exits = 0;
};

/// The local service, a client on it with short time-outs, and recorders for what it shows.
class HttpTest : public LocalServiceTest {
protected:
    // The order matters: the service must run before its address is used, and the temporary home
    // is created before the storage is opened.
    void SetUp() override {
        LocalServiceTest::SetUp();
        home = std::make_unique<TempHome>();
        AppStorageUtil::init();
        Environment::instance().setHosts(AppEnvironment::test, hosts());
        Environment::instance().setCurrent(AppEnvironment::test);
        client = std::make_unique<DioManager>(service->baseUrl() + QStringLiteral("/"));
        // 2000 ms to connect and 400 ms to receive, so that a stalled answer fails quickly.
        client->setTimeouts(2000, 400);
        // Code that goes through the shared instance instead of the client member must reach the
        // same service.
        DioManager::getInstance().setBaseUrl(service->baseUrl() + QStringLiteral("/"));
        LoadingFeedback::setInstance(&feedback);
        UserSession::setInstance(&session);
        AppGlobals::instance() = AppGlobals{QStringLiteral("3.1.0"), QStringLiteral("device-1"), QString()};
        TimeUtil::instance().reset();
        tokenListener =
            eventBus().on(QStringLiteral("tokenInvalid"), [this](const QVariant&) { ++tokenEvents; });
    }
    // The listener captures this fixture, and the installed instances are its members, so all
    // three are detached before anything goes away. Storage is closed before the temporary home is
    // dropped.
    void TearDown() override {
        eventBus().off(QStringLiteral("tokenInvalid"), tokenListener);
        LoadingFeedback::setInstance(nullptr);
        UserSession::setInstance(nullptr);
        client.reset();
        LocalServiceTest::TearDown();
        AppStorageUtil::close();
        home.reset();
    }

    local::ServerState& server() { return service->state<local::ServerState>(); }
    QString url(const QString& path) const { return service->baseUrl() + path; }
    /// Makes `path` answer `body` with `status` and `type` once.
    void answer(const QString& path, const QByteArray& body, int status = 200,
                const QByteArray& type = "application/json") {
        local::Behaviour b;
        b.rawBody = body;
        b.status = status;
        b.contentType = type;
        // Used up by one request; the route then goes back to its normal behaviour, so a test
        // calls answer before each request it wants to shape.
        b.times = 1;
        service->setBehaviour(path, b);
    }

    std::unique_ptr<TempHome> home;
    std::unique_ptr<DioManager> client;
    RecordingFeedback feedback;
    FakeSession session;
    int tokenEvents = 0;
    EventBus::ListenerId tokenListener = 0;
};

/// A fail callback that records its calls.
struct FailRecorder {
    QList<QPair<int, QString>> calls;
    // The callback holds a pointer to this recorder, so the recorder must outlive the call and
    // stay where it is.
    FailCallback callback() {
        return [this](int code, const QString& message) { calls.append({code, message}); };
    }
};

}  // namespace vorlen::test
