#pragma once

#include <QObject>

namespace vorlen {

/// Cancels the requests and streams it is given to; once cancelled it stays cancelled.
class CancelToken final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    void cancel() {
        if (!_cancelled) {
            _cancelled = true;
            Q_EMIT cancelled();
        }
    }
    [[nodiscard]] bool isCancelled() const { return _cancelled; }
    /// Cancels only those of its requests that have had no answer yet, not even a status line;
    /// an answer under way goes on, and the token stays usable for later requests.
    void cancelUnanswered() { Q_EMIT unansweredCancelled(); }

Q_SIGNALS:
    void cancelled();
    void unansweredCancelled();

private:
    bool _cancelled = false;
};

}  // namespace vorlen
