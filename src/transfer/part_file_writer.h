#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>

#include "foundation/result.h"

namespace vorlen {

/// Appends blocks to a file on a worker thread, in order, so a slow disk never blocks the event
/// loop. The queue is bounded by the caller: it stops reading while isFull() and reads again when
/// the space callback runs. finish() waits for every queued block and closes the file, so the
/// file's length then equals the bytes appended.
class PartFileWriter final : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kHighWaterBytes = 4LL * 1024 * 1024;

    explicit PartFileWriter(const QString& path, QObject* parent = nullptr);
    ~PartFileWriter() override;

    /// Opens the file for appending (on the calling thread; opening is cheap).
    [[nodiscard]] Result<> open();
    /// Queues a block; a failed write is reported by failed(), and later blocks are dropped.
    void append(const QByteArray& block);
    [[nodiscard]] bool isFull() const { return _queued.load() >= kHighWaterBytes; }
    [[nodiscard]] bool failed() const { return _failed.load(); }
    [[nodiscard]] qint64 queuedBytes() const { return _queued.load(); }
    /// Runs on this object's thread after a write brings the queue back under half its bound.
    void onSpace(std::function<void()> callback) { _onSpace = std::move(callback); }
    /// Waits for every queued block and closes the file; success when every block was written.
    QCoro::Task<Result<>> finish();

private:
    void write(const QByteArray& block);
    [[nodiscard]] Result<> outcome() const;

    QFile _file;
    QThreadPool _pool;
    std::atomic<qint64> _queued = 0;
    std::atomic<bool> _failed = false;
    std::function<void()> _onSpace;
    bool _open = false;
};

}  // namespace vorlen
