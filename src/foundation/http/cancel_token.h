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

Q_SIGNALS:
    void cancelled();

private:
    bool _cancelled = false;
};

}  // namespace vorlen
