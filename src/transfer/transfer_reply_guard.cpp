/*
 * Ends a network reply that fails to connect in time, falls silent or is cancelled, and keeps the
 * reason in flags for failureText(). One timer serves both phases: it starts with the connect
 * limit, and the first activity replaces that with the inactivity limit. The reply is held through
 * a QPointer and never deleted here, so its lifetime stays with the caller.
 */
#include "transfer/transfer_reply_guard.h"

#include <QNetworkReply>

#include "foundation/http/cancel_token.h"

namespace vorlen {

TransferReplyGuard::TransferReplyGuard(QNetworkReply* reply, int connectMs, int inactivityMs,
                                       CancelToken* cancel)
    : _reply(reply), _connectMs(connectMs), _inactivityMs(inactivityMs) {
    const auto activity = [this] { onActivity(); };
    connect(reply, &QNetworkReply::uploadProgress, this, activity);
    connect(reply, &QNetworkReply::downloadProgress, this, activity);
    connect(reply, &QNetworkReply::metaDataChanged, this, activity);
    connect(reply, &QNetworkReply::finished, this, [this] { Clock::instance().cancel(_timer); });
    if (cancel) {
        connect(cancel, &CancelToken::cancelled, this, &TransferReplyGuard::abort);
        // The connection above reports only later cancellations; a token cancelled earlier is
        // caught here, and no timer is set.
        if (cancel->isCancelled()) {
            abort();
            return;
        }
    }
    arm(_connectMs, true);
}

TransferReplyGuard::~TransferReplyGuard() {
    Clock::instance().cancel(_timer);
}

void TransferReplyGuard::arm(qint64 ms, bool connectPhase) {
    Clock::instance().cancel(_timer);
    _timer = Clock::instance().schedule(ms, this, [this, connectPhase] {
        _timer = 0;
        // With a limit of 60000 ms and the last activity 45000 ms after arming, the timer fires at
        // an idle time of 15000 ms and is set again for the missing 45000 ms.
        const qint64 idle = Clock::instance().monotonicMs() - _lastActivity;
        if (_active && idle < _inactivityMs) {
            arm(_inactivityMs - idle, false);  // activity since the timer was set
            return;
        }
        if (_reply && _reply->isRunning()) {
            // The flags are set before abort(), which may emit finished() at once, so a handler
            // already finds the reason.
            _timedOut = true;
            _connectTimeout = connectPhase;
            _reply->abort();
        }
    });
}

void TransferReplyGuard::onActivity() {
    if (_cancelled || _timedOut || !_reply || !_reply->isRunning()) {
        return;
    }
    // The timer is re-armed lazily when it fires: one timer per silence, not one per report.
    _lastActivity = Clock::instance().monotonicMs();
    if (!_active) {
        _active = true;
        arm(_inactivityMs, false);
    }
}

void TransferReplyGuard::abort() {
    _cancelled = true;
    Clock::instance().cancel(_timer);
    if (_reply && _reply->isRunning()) {
        _reply->abort();
    }
}

QString TransferReplyGuard::failureText() const {
    if (_timedOut) {
        return _connectTimeout
                   ? QStringLiteral("Connection timed out after %1 ms").arg(_connectMs)
                   : QStringLiteral("Transfer was silent for longer than %1 ms").arg(_inactivityMs);
    }
    if (_cancelled) {
        return QStringLiteral("Transfer cancelled");
    }
    // The reply's own error text may quote the address; the code alone is enough to diagnose.
    return _reply ? QStringLiteral("Network error %1").arg(static_cast<int>(_reply->error()))
                  : QStringLiteral("The request was lost");
}

}  // namespace vorlen
