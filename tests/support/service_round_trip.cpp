#include "support/service_round_trip.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSet>
#include <QThreadPool>

#include "db/store_writer_route.h"

#include "foundation/http/dio_manager.h"
#include "local_service/local_service.h"
#include "support/test_support.h"

namespace vorlen::test {
namespace {

// A round trip the service holds back for a delayed answer lasts as long as that delay.
constexpr int kRoundTripMs = 30000;
constexpr int kMaxRounds = 20;

QCoro::Task<bool> roundTrip(DioManager& client, QString url) {
    RequestOptions options;
    options.receiveTimeoutMs = kRoundTripMs;
    const HttpOutcome outcome = co_await client.send("GET", std::move(url), std::nullopt, {}, options);
    co_return DioManager::answerOf(outcome).isSuccessStatus();
}

/// Whether work the program handed to a worker thread (a reply decoded, a pulled page written)
/// is still running there.
bool workersBusy() {
    return QThreadPool::globalInstance()->activeThreadCount() > 0 ||
           db::StoreWriterRoute::writers().activeThreadCount() > 0;
}

/// Runs the event loop until the worker threads are idle and what they posted back has run: the
/// program's next step after such work (the page's next pull, the list's reload) has started.
/// False when they were busy at the start.
bool drainWorkers() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const bool busy = workersBusy();
    // Only a guard against work that never ends: the loop leaves as soon as the threads idle.
    const QDeadlineTimer guard(kRoundTripMs);
    while (workersBusy() && !guard.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return busy;
}

}  // namespace

bool serviceRoundTrip(local::LocalService& service, DioManager& client) {
    // What the program has queued for this thread (a coroutine's next step, a queued call) runs
    // first, so that the requests it starts are handed to the client before the round trip is.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QSet<quint16> ports;
    bool answered = true;
    for (const local::Role role :
         {local::Role::base, local::Role::api, local::Role::web, local::Role::stream}) {
        if (ports.contains(service.port(role))) {
            continue;
        }
        ports.insert(service.port(role));
        answered =
            runTask(roundTrip(client, service.baseUrl(role) + QStringLiteral("/__control/round-trip"))) &&
            answered;
    }
    return answered;
}

bool serviceRoundTrip(local::LocalService& service) {
    return serviceRoundTrip(service, DioManager::getInstance());
}

bool settleWithService(local::LocalService& service, DioManager& client) {
    for (int round = 0; round < kMaxRounds; ++round) {
        const size_t before = service.requests().size();
        const bool workedBefore = drainWorkers();
        if (!serviceRoundTrip(service, client)) {
            return false;
        }
        const bool workedAfter = drainWorkers();
        if (service.requests().size() == before && !workedBefore && !workedAfter) {
            return true;
        }
    }
    return false;
}

bool settleWithService(local::LocalService& service) {
    return settleWithService(service, DioManager::getInstance());
}

}  // namespace vorlen::test
