#include "transfer/chunk_file_reader.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace vorlen {

ChunkFileReader::ChunkFileReader(const QString& path) : _file(path) {
    // One thread: the file's position is only ever moved by one read at a time.
    _pool.setMaxThreadCount(1);
    _pool.setExpiryTimeout(-1);
}

ChunkFileReader::~ChunkFileReader() {
    _pool.waitForDone();
    _file.close();
}

QCoro::Task<Result<>> ChunkFileReader::open(qint64 offset) {
    QFuture<bool> opened = QtConcurrent::run(
        &_pool, [this, offset] { return _file.open(QIODevice::ReadOnly) && _file.seek(offset); });
    _open = co_await opened;
    if (!_open) {
        co_return Result<>::failure(ErrorCode::kFile, QStringLiteral("The file cannot be read"));
    }
    co_return Result<>::success();
}

void ChunkFileReader::prefetch(qint64 length) {
    if (!_open || _ahead || length <= 0) {
        return;
    }
    // QFile::read gives an empty array both past the end and on an error; callers treat both alike.
    _ahead = QtConcurrent::run(&_pool, [this, length] { return _file.read(length); });
}

QCoro::Task<QByteArray> ChunkFileReader::next(qint64 length) {
    if (!_open) {
        co_return QByteArray();
    }
    prefetch(length);
    if (!_ahead) {
        co_return QByteArray();
    }
    QFuture<QByteArray> pending = *_ahead;
    _ahead.reset();
    QByteArray chunk = co_await pending;
    co_return chunk;
}

}  // namespace vorlen
