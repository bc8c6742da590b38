#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

#include "db/row_map.h"
#include "transfer/task_execution_registry.h"

class QNetworkAccessManager;

namespace vorlen {

class CancelToken;
class OssTokenManager;

/// What the download and upload queues share: the window's one queue of a kind, made on first
/// use and replaceable by tests, the cancelling of every running transfer, and a task's path under
/// the signed-in user's media folder.
template <class Queue>
class InstalledQueue final {
public:
    /// The installed queue, made on first use; it lives as long as the window process.
    static Queue& get() {
        if (!slot()) {
            slot() = new Queue();
        }
        return *slot();
    }
    /// Installs `queue` (tests); nullptr goes back to a default one on the next `get`.
    static void set(Queue* queue) { slot() = queue; }
    /// Forgets `queue` when it is the installed one (its destructor calls this).
    static void forget(const Queue* queue) {
        if (slot() == queue) {
            slot() = nullptr;
        }
    }

private:
    static Queue*& slot() {
        static Queue* queue = nullptr;
        return queue;
    }
};

/// Cancels the token of every running transfer.
void cancelAllTransfers(const QHash<QString, std::shared_ptr<CancelToken>>& cancels);

/// A task's stored path (relative or absolute) as an absolute path under the signed-in user's
/// media folder.
[[nodiscard]] QString transferMediaPath(const QString& taskPath);

/// The part of a transfer queue (`DownloadManager`, `UploadManager`) that does not depend on its
/// direction: the installed instance, the storage credentials, the task table's helper `Store`, the
/// network access, the tasks this window knows and the cancel tokens of running transfers.
template <class Queue, class Store, class Task>
class TransferQueue {
public:
    /// The window's queue, made on first use; it lives as long as the window process.
    static Queue& instance() { return InstalledQueue<Queue>::get(); }
    /// Replaces the window's instance (tests); nullptr goes back to the default one.
    static void setInstance(Queue* queue) { InstalledQueue<Queue>::set(queue); }

    /// The stored row, not the in-memory state.
    [[nodiscard]] std::optional<Task> getTaskById(const QString& id) const {
        const db::Rows rows = _db.getTaskById(id);
        if (rows.isEmpty()) {
            return std::nullopt;
        }
        return Task::fromMap(rows.first());
    }
    /// The latest state this window knows.
    [[nodiscard]] std::optional<Task> taskInMemory(const QString& id) const {
        const auto it = _tasks.constFind(id);
        if (it == _tasks.constEnd()) {
            return std::nullopt;
        }
        return *it;
    }
    [[nodiscard]] bool isRunning(const QString& id) const { return _registry.isRunning(id); }

protected:
    /// `tokens` null means the window's OssTokenManager.
    explicit TransferQueue(OssTokenManager* tokens)
        : _tokens(tokens), _db(Store::instance()), _nam(std::make_unique<QNetworkAccessManager>()) {}
    ~TransferQueue() = default;

    /// The queue's end, first thing in its destructor: every running transfer cancelled and the
    /// installed instance forgotten when it is this one.
    void endQueue(const Queue* self) {
        cancelAllTransfers(_cancels);
        InstalledQueue<Queue>::forget(self);
    }

    /// Writes the task's row: inserted or replaced, or only updated when it is there.
    void store(const Task& task, bool upsert) {
        if (upsert) {
            _db.upsertTask(task.toJson());
        } else {
            _db.updateTask(task.id, task.toJson());
        }
    }

    OssTokenManager* _tokens = nullptr;
    Store& _db;
    std::unique_ptr<QNetworkAccessManager> _nam;
    QHash<QString, std::shared_ptr<CancelToken>> _cancels;
    QHash<QString, Task> _tasks;
    TaskExecutionRegistry _registry;
};

}  // namespace vorlen
