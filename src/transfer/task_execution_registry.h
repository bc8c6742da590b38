#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace vorlen {

namespace detail {
/// Wakes a caller waiting for a task to settle.
class SettleWaiter final : public QObject {
    Q_OBJECT

public:
    bool settled = false;

Q_SIGNALS:
    void done();
};
}  // namespace detail

/// One running action per task id: a second request for an id that runs starts nothing.
class TaskExecutionRegistry final {
public:
    using Action = std::function<QCoro::Task<>()>;

    /// Starts `action` at once (it runs up to its first wait) unless a run of `id` is recorded;
    /// the entry goes when that run ends. Returns whether a run was started.
    bool run(const QString& id, const Action& action);
    [[nodiscard]] bool isRunning(const QString& id) const { return _runs->contains(id); }

private:
    std::shared_ptr<QHash<QString, quint64>> _runs = std::make_shared<QHash<QString, quint64>>();
    quint64 _next = 0;
};

}  // namespace vorlen
