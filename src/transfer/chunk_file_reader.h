#pragma once

#include <QByteArray>
#include <QFile>
#include <QFuture>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <optional>

#include "foundation/result.h"

namespace vorlen {

/// Reads a file front to back in chunks on a worker thread, so a slow disk never blocks the event
/// loop, and reads at most one chunk ahead while the caller sends the current one. Reads run one
/// at a time, in order, on the reader's own thread.
class ChunkFileReader final {
public:
    explicit ChunkFileReader(const QString& path);
    /// Waits for a read under way (at most one chunk), then closes the file.
    ~ChunkFileReader();
    ChunkFileReader(const ChunkFileReader&) = delete;
    ChunkFileReader& operator=(const ChunkFileReader&) = delete;

    /// Opens the file and moves to `offset` (`ErrorCode::kFile` when either fails).
    QCoro::Task<Result<>> open(qint64 offset);
    /// Starts reading the next `length` bytes unless a read is already under way.
    void prefetch(qint64 length);
    /// The next chunk: the read started by prefetch when there is one, else `length` bytes read
    /// now. Short at the end of the file; empty past it, when the file is not open or when reading
    /// fails.
    QCoro::Task<QByteArray> next(qint64 length);

private:
    QFile _file;
    QThreadPool _pool;
    std::optional<QFuture<QByteArray>> _ahead;
    bool _open = false;
};

}  // namespace vorlen
