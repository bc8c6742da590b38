#pragma once

#include <QObject>
#include <QPointer>

#include "foundation/clock.h"

class QNetworkReply;

namespace vorlen {

class CancelToken;

/// Connect and inactivity time-outs and the cancel token of one transfer request. Any upload or
/// download progress counts as activity, so a large body never trips the inactivity limit while
/// bytes still move.
class TransferReplyGuard final : public QObject {
    Q_OBJECT

public:
    TransferReplyGuard(QNetworkReply* reply, int connectMs, int inactivityMs, CancelToken* cancel);
    ~TransferReplyGuard() override;

    [[nodiscard]] bool timedOut() const { return _timedOut; }
    [[nodiscard]] bool cancelled() const { return _cancelled; }
    /// A short English reason for a failed reply (time-out, cancellation or the reply's error).
    [[nodiscard]] QString failureText() const;
    /// Called with each chunk of the body as it arrives, instead of keeping it in the reply.
    void onActivity();
    void abort();

private:
    void arm(qint64 ms, bool connectPhase);

    QPointer<QNetworkReply> _reply;
    int _connectMs;
    int _inactivityMs;
    Clock::TimerId _timer = 0;
    bool _active = false;
    qint64 _lastActivity = 0;
    bool _timedOut = false;
    bool _connectTimeout = false;
    bool _cancelled = false;
};

}  // namespace vorlen
