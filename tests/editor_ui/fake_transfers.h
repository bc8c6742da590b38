/*
 * Keeps two maps of download tasks, active and stored, and moves a task between states when told
 * to. Adding, pausing and resuming log a word in calls and then go through set, which writes both
 * maps and emits taskChanged at once.
 */
#pragma once

#include "editor/media_transfer_source.h"

#include <QHash>
#include <QStringList>

namespace vorlen::editor::test {

/// A download queue in memory: tasks move only when the test says so.
class FakeTransfers final : public MediaTransferSource {
public:
    std::optional<MediaDownloadTask> activeTask(const QString& id) const override {
        return active.contains(id) ? std::optional(active.value(id)) : std::nullopt;
    }
    QCoro::Task<std::optional<MediaDownloadTask>> storedTask(QString id) override {
        co_return stored.contains(id) ? std::optional(stored.value(id)) : std::nullopt;
    }
    QCoro::Task<> updateStoredTask(MediaDownloadTask task) override {
        // Touches the stored copy alone and emits no signal.
        stored.insert(task.id, task);
        co_return;
    }
    void addTask(const MediaDownloadTask& task) override {
        calls.append("add");
        // Must come before set, which builds the new state from the stored task.
        stored.insert(task.id, task);
        set(task.id, MediaDownloadTask::Status::Downloading);
    }
    void pauseTask(const QString& id) override {
        calls.append("pause");
        set(id, MediaDownloadTask::Status::Paused);
    }
    void resumeTask(const QString& id) override {
        calls.append("resume");
        set(id, MediaDownloadTask::Status::Downloading);
    }
    // A negative progress keeps the old value; an id that was never stored starts from a
    // default-constructed task.
    void set(const QString& id, MediaDownloadTask::Status status, qint64 progress = -1) {
        MediaDownloadTask t = stored.value(id);
        t.status = status;
        if (progress >= 0) {
            t.progress = progress;
        }
        active.insert(id, t);
        stored.insert(id, t);
        Q_EMIT taskChanged(t);
    }
    QHash<QString, MediaDownloadTask> active;
    QHash<QString, MediaDownloadTask> stored;
    QStringList calls;
};

}  // namespace vorlen::editor::test
