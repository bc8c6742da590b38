/*
 * Runs at most one action per id at a time by recording the id in a shared table before the action
 * starts and removing it when the run ends, whether it returned or threw.
 */
#include "transfer/task_execution_registry.h"

#include <exception>

#include "foundation/local_log.h"

namespace vorlen {

namespace {

QCoro::Task<> runAndForget(const std::shared_ptr<QHash<QString, quint64>>& runs, const QString& id,
                           quint64 generation, const TaskExecutionRegistry::Action& action) {
    // The parameters are references that may dangle after the first wait; these copies live in the
    // coroutine and keep the table and the action's captures alive.
    const auto table = runs;
    const QString key = id;
    const quint64 gen = generation;
    const TaskExecutionRegistry::Action act = action;
    // A run that throws still ends: its id must not stay "running", and nothing leaves the coroutine.
    try {
        co_await act();
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("TaskExecutionRegistry: the run of %1 failed: %2")
                        .arg(key, QString::fromUtf8(e.what())));
    } catch (...) {
        LogUtils::e(QStringLiteral("TaskExecutionRegistry: the run of %1 failed").arg(key));
    }
    // A missing key reads as 0, which matches no run, since generations start at 1.
    if (table->value(key) == gen) {
        table->remove(key);
    }
}

}  // namespace

bool TaskExecutionRegistry::run(const QString& id, const Action& action) {
    if (_runs->contains(id)) {
        return false;
    }
    const quint64 gen = ++_next;
    // Recorded first, because an action that never waits ends inside the call below and removes
    // its entry there.
    _runs->insert(id, gen);
    runAndForget(_runs, id, gen, action);
    return true;
}

}  // namespace vorlen
