/*
 * Turns each connected status of the socket, and each explicit request, into a catch-up round:
 * wait for sends in flight, pull notes, then re-send the offline ones. start() either launches the
 * run() coroutine or sets _again, which makes the running loop go round once more. The object can
 * be destroyed while run() is suspended, so a QPointer is tested before members are used again.
 */
#include "sync/connection_sync.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <exception>

#include "foundation/local_log.h"
#include "sync/socket_manager_util.h"

namespace vorlen {

ConnectionSync::ConnectionSync(SocketManagerUtil& socket, ConnectionSyncSteps steps, QObject* parent)
    : QObject(parent), _socket(socket), _steps(std::move(steps)) {
    connect(&_socket, &SocketManagerUtil::statusChanged, this, &ConnectionSync::onStatus);
}

ConnectionSync::~ConnectionSync() = default;

void ConnectionSync::onStatus(SocketStatus status) {
    if (status != SocketStatus::socketStatusConnected) {
        return;
    }
    // Only a pull that went out before this connection; the round this connection starts may
    // already have sent its own.
    const bool earlierPull = _pulling;
    // The count identifies the pull in flight: if pull 3 ends and pull 4 begins before the timer
    // fires, the numbers differ and pull 4 is left alone.
    const int pull = _pulls;
    start();
    if (earlierPull && _steps.dropUnansweredPull) {
        // From the event loop: ending the requests resumes the round, which must not run inside
        // the socket's status signal.
        QTimer::singleShot(0, this, [this, pull] {
            if (_pulling && _pulls == pull) {
                _steps.dropUnansweredPull();
            }
        });
    }
}

void ConnectionSync::requestRound() {
    if (_scheduled) {
        return;
    }
    // Requests made before the timer fires collapse into one start().
    _scheduled = true;
    QTimer::singleShot(0, this, [this] {
        _scheduled = false;
        start();
    });
}

void ConnectionSync::start() {
    if (_running) {
        _again = true;  // the round in flight may have asked before this request's cause
        return;
    }
    run();
}

QCoro::Task<> ConnectionSync::waitForSends() {
    if (!_steps.sendsInFlight) {
        co_return;
    }
    QPointer<ConnectionSync> self(this);
    QElapsedTimer waited;
    waited.start();
    while (self && _steps.sendsInFlight() && waited.elapsed() < kMaxSendWaitMs) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(kSendPollMs));
    }
}

QCoro::Task<> ConnectionSync::run() {
    QPointer<ConnectionSync> self(this);
    _running = true;
    int storeRetries = 0;
    do {
        _again = false;
        try {
            co_await waitForSends();
            // Taken before the pull and compared afterwards to find sends that settled meanwhile:
            // with {a, b} before and {b} after, a has settled and _again is set.
            const QSet<QString> waiting =
                self && _steps.waitingNotes ? _steps.waitingNotes() : QSet<QString>{};
            if (self && _steps.pullNotes) {
                _pulling = true;
                ++_pulls;
                co_await _steps.pullNotes();
            }
            if (self) {
                _pulling = false;
            }
            if (self && _steps.pullStored && !_steps.pullStored() && storeRetries < kStoreRetries) {
                LogUtils::w(QStringLiteral("connection catch-up: the pull was not stored, pulling again"));
                // The shift doubles the pause: 500, 1000, then 2000 ms. storeRetries lives outside
                // the loop, so the limit covers the whole run and not each round.
                co_await QCoro::sleepFor(std::chrono::milliseconds(kStoreRetryMs << storeRetries));
                ++storeRetries;
                if (self) {
                    _again = true;
                }
            }
            if (self && _steps.waitingNotes && !waiting.isEmpty()) {
                const QSet<QString> still = _steps.waitingNotes();
                for (const QString& id : waiting) {
                    if (!still.contains(id)) {
                        _again = true;  // sent while the pull was out: pulled once more
                        break;
                    }
                }
            }
            if (self && _steps.resendOffline) {
                co_await _steps.resendOffline();
            }
        } catch (const std::exception& e) {
            LogUtils::e(QStringLiteral("connection catch-up failed: ") + QString::fromUtf8(e.what()));
        }
        if (!self) {
            co_return;
        }
        // Needed after an exception from the pull, which skips the reset above.
        _pulling = false;
        ++_rounds;
    } while (_again);
    // Cleared before the signal, so a slot that asks for a round gets a new run and not just a
    // flag on a finished loop.
    _running = false;
    Q_EMIT caughtUp();
}

}  // namespace vorlen
