#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

#include "sync/socket_status.h"

namespace vorlen {

class SocketManagerUtil;

/// What the program catches up on after each connection of the sync socket. Pushes sent while
/// it was disconnected are lost, so every connection pulls the notes changed since the stored
/// pull time and then re-sends the notes saved offline. The pull stores nothing over a pending
/// local edit; the re-send afterwards carries that edit to the server.
struct ConnectionSyncSteps {
    /// The note pull from the last stored pull time (the notes page's pull); required.
    std::function<QCoro::Task<>()> pullNotes;
    /// The re-send of notes saved offline (`db::OfflineData::uploadNewData`); may be empty.
    std::function<QCoro::Task<>()> resendOffline;
    /// Whether note sends are still waiting for their answers (`db::OfflineData::inFlight`). A
    /// round waits for them before it pulls, because the pull keeps a row that is in flight and
    /// the answer then marks it sent, over whatever the pull brought; may be empty.
    std::function<bool()> sendsInFlight;
    /// The unique ids of the notes waiting to be sent or in flight (`db::OfflineData`). A note
    /// whose send settles while the pull is out may have had an older pulled copy stored over it
    /// (the copy was no longer kept off a pending row): another round then pulls it again; may be
    /// empty.
    std::function<QSet<QString>()> waitingNotes;
    /// Ends the pull's requests that have had no answer yet (`DioManager::dropUnansweredPulls`).
    /// A connection that comes while the pull waits calls it: a server that restarted under the
    /// pull may never answer it (the request can be lost with the connection it went out on),
    /// and the round for the new connection pulls again anyway; may be empty.
    std::function<void()> dropUnansweredPull;
    /// Whether the last pull stored what it brought (`notes::ContentController::lastPullStored`).
    /// A pull the store refused (a full disk) leaves the pull time where it was; the round pulls
    /// again after a pause, `ConnectionSync::kStoreRetries` times at most; may be empty.
    std::function<bool()> pullStored;
};

/// Runs `ConnectionSyncSteps` on every connection of one sync socket, and when asked. A request
/// that comes while a round runs starts one more round after it, so no connection goes without
/// its pull and rounds never overlap; a connection that comes while the pull has no answer yet
/// ends that pull first. Everything runs on the UI thread.
class ConnectionSync final : public QObject {
    Q_OBJECT

public:
    /// The longest a round waits for sends in flight before it pulls all the same.
    static constexpr int kMaxSendWaitMs = 30000;
    static constexpr int kSendPollMs = 20;
    /// A pull the store refused is tried again after 0.5 s, 1 s, 2 s; then the next connection
    /// or request pulls.
    static constexpr int kStoreRetries = 3;
    static constexpr int kStoreRetryMs = 500;

    ConnectionSync(SocketManagerUtil& socket, ConnectionSyncSteps steps, QObject* parent = nullptr);
    ~ConnectionSync() override;

    /// One more round from the event loop (never inside the caller's transaction): for a push
    /// that was kept off a note with an edit in flight.
    void requestRound();

    [[nodiscard]] bool isRunning() const { return _running || _scheduled; }
    /// Rounds finished since creation.
    [[nodiscard]] int rounds() const { return _rounds; }

Q_SIGNALS:
    /// A round ended and nothing is waiting for another.
    void caughtUp();

private:
    void onStatus(SocketStatus status);
    void start();
    QCoro::Task<> run();
    QCoro::Task<> waitForSends();

    SocketManagerUtil& _socket;
    ConnectionSyncSteps _steps;
    bool _running = false;
    bool _scheduled = false;
    bool _again = false;
    bool _pulling = false;  // the round is in its pull step
    int _pulls = 0;         // pull steps begun
    int _rounds = 0;
};

}  // namespace vorlen
