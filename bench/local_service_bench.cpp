// The local service as one server: one program posts 5,000 note edits through the shared API
// client while a second program of the same user receives them as pushes into its store. Prints
// the latency from the service accepting an edit to the second program having stored it (median
// and p99) and the edits per second end to end.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/offline/offline_poster.h"
#include "foundation/app_globals.h"
#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "foundation/user_session.h"
#include "local_service/local_service.h"
#include "local_service/routes/coherent_state.h"
#include "sync/handlers/note_push_handler.h"
#include "sync/handlers/note_sync_services.h"
#include "sync/socket_manager_util.h"
#include "sync/web_socket_data.h"

using namespace vorlen;

namespace {

// The id pair u1 and 1 is the same one main() installs as the database user, so the sender and the
// store act for one user. The token equals the one handed to the receiving socket.
class BenchSession final : public UserSession {
public:
    QString token() const override { return QStringLiteral("token-ok"); }
    std::optional<QJsonObject> userInfo() const override {
        return QJsonObject{{"user_id_number", 1}, {"user_id", "u1"}};
    }
    QCoro::Task<> exitLogin() override { co_return; }
};

// Polls the event loop on this thread until done() holds or the wall-clock limit passes. It
// returns nothing on a timeout, so a caller has to look at its own condition afterwards. The 5 ms
// cap makes done() get checked often even when events keep coming.
void spin(const std::function<bool()>& done, int timeoutMs) {
    const qint64 end = QDateTime::currentMSecsSinceEpoch() + timeoutMs;
    while (!done() && QDateTime::currentMSecsSinceEpoch() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

void BM_CoherentServiceEdits5000(benchmark::State& state) {
    constexpr int kEdits = 5000;
    constexpr int kNotes = 50;
    local::LocalService service;
    // Port 0 asks the system for a free port, so listening must come before the host, base URL and
    // socket URL below are built from the service.
    service.listen(0);
    Environment::instance().setHosts(AppEnvironment::test, EnvironmentHosts::loopback(service.port()));
    Environment::instance().setCurrent(AppEnvironment::test);
    DioManager::getInstance().setBaseUrl(service.baseUrl() + QStringLiteral("/"));
    BenchSession session;
    UserSession::setInstance(&session);
    // The sender's name differs from the bench-receiver name given to the socket, which keeps the
    // two ends apart although both run in this process.
    AppGlobals::instance() = AppGlobals{QStringLiteral("3.1.0"), QStringLiteral("bench-sender"), QString()};

    // The receiving program: its socket and push handlers over the store.
    SocketManagerUtil socket;
    WebSocketData data(socket);
    data.setSignedIn([] { return true; });
    NoteSyncServices services;
    auto handler = std::make_shared<NotePushHandler>(data, services);
    // The handler and the listener are in place before socket.init starts the connection, so a
    // push cannot arrive with nobody to take it.
    NotePushHandler::install(data, handler);
    data.initializeSocketListener();
    std::vector<qint64> storedAtMs;
    // Serves as the context of the connection below. It is declared after storedAtMs and so
    // destroyed before it, which drops the lambda before the vector it refers to goes away.
    QObject ctx;
    QObject::connect(&data, &WebSocketData::dataStream, &ctx, [&](const SocketListenData&) {
        storedAtMs.push_back(QDateTime::currentMSecsSinceEpoch());
    });
    socket.init(QStringLiteral("bench-receiver"), service.wsBaseUrl() + QStringLiteral("/ws"),
                [] { return QStringLiteral("token-ok"); });
    // Waits up to 5 s so that connection set-up stays out of the measured time.
    spin([&] { return socket.status() == SocketStatus::socketStatusConnected; }, 5000);

    db::DioOfflinePoster poster;
    std::vector<double> latencies;
    qint64 elapsedMs = 0;
    for (auto _ : state) {
        storedAtMs.clear();
        // A reference into the service's own state, so entries added while the posts run show up
        // here. Both lists start empty because they are matched by index below.
        auto& log = service.state<local::CoherentState>().log;
        log.clear();
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        std::vector<QCoro::Task<db::OfflinePostAnswer>> posts;
        posts.reserve(kEdits);
        for (int i = 0; i < kEdits; ++i) {
            // The modulo spreads the edits over 50 notes: edits 0 to 49 create bench-0 to
            // bench-49, edit 50 is the first update of bench-0, and each note ends with one upload
            // and 99 updates.
            const QJsonObject body{
                {"unique_id", QStringLiteral("bench-%1").arg(i % kNotes)},
                {"type", 1},
                {"content", QJsonArray{QJsonObject{{"insert", QStringLiteral("edit %1\n").arg(i)}}}},
                {"create_time", 1700000000}};
            // A QCoro task starts running when it is called, so this loop launches the posts
            // without waiting for answers. The vector holds the tasks while spin drives them.
            posts.push_back(poster.post(i < kNotes ? QStringLiteral("v1/block/upload-block")
                                                   : QStringLiteral("v1/block/update-block"),
                                        QJsonDocument(body).toJson(QJsonDocument::Compact)));
        }
        spin([&] { return int(storedAtMs.size()) >= kEdits; }, 120000);
        elapsedMs = QDateTime::currentMSecsSinceEpoch() - start;
        // If the wait timed out, one list may be shorter; the smaller size keeps both indexes in
        // range.
        const size_t n = std::min(storedAtMs.size(), log.size());
        for (size_t i = 0; i < n; ++i) {
            // Pairs the i-th stored push with the i-th accepted edit, which relies on pushes
            // arriving in the order of acceptance.
            latencies.push_back(double(storedAtMs[i] - log[i].acceptedAtMs));
        }
        state.counters["stored"] = double(storedAtMs.size());
        state.counters["accepted"] = double(log.size());
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        // With 5,000 samples the median is sorted entry 2500 and the p99 is entry 4950.
        state.counters["latency_median_ms"] = latencies[latencies.size() / 2];
        state.counters["latency_p99_ms"] =
            latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
    state.counters["edits_per_s"] = elapsedMs > 0 ? double(kEdits) * 1000.0 / double(elapsedMs) : 0;
    socket.closeSocket();
    // The session lives on this function's stack, so the global pointer must be cleared before
    // returning.
    UserSession::setInstance(nullptr);
}
// One fixed iteration keeps the library from repeating the 5,000 posts to fill its minimum run
// time.
BENCHMARK(BM_CoherentServiceEdits5000)->Unit(benchmark::kMillisecond)->Iterations(1);

std::unique_ptr<QTemporaryDir> gHome;

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gHome = std::make_unique<QTemporaryDir>();
    // Set before the database manager is first used, so that paths derived from HOME fall inside
    // the temporary directory, which is deleted when gHome is destroyed.
    qputenv("HOME", gHome->path().toUtf8());
    db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>(QStringLiteral("u1"), 1));
    db::DBManager::instance().setEnvironment("dev");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
