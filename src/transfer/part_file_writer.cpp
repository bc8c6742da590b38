#include "transfer/part_file_writer.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace vorlen {

PartFileWriter::PartFileWriter(const QString& path, QObject* parent) : QObject(parent), _file(path) {
    // One thread: blocks reach the file in the order they were queued.
    _pool.setMaxThreadCount(1);
    _pool.setExpiryTimeout(-1);
}

PartFileWriter::~PartFileWriter() {
    // Pending writes still run, so the file holds every byte that was handed over.
    _pool.waitForDone();
    _file.close();
}

Result<> PartFileWriter::open() {
    // Unbuffered: each block reaches the file when its write returns, never sitting in Qt's buffer.
    _open = _file.open(QIODevice::Append | QIODevice::Unbuffered);
    if (!_open) {
        return Result<>::failure(ErrorCode::kFile, QStringLiteral("The file cannot be opened for writing"));
    }
    return Result<>::success();
}

Result<> PartFileWriter::outcome() const {
    if (_failed.load()) {
        return Result<>::failure(ErrorCode::kFile, QStringLiteral("The file cannot be written"));
    }
    return Result<>::success();
}

void PartFileWriter::append(const QByteArray& block) {
    if (!_open || block.isEmpty()) {
        return;
    }
    _queued += block.size();
    _pool.start([this, block] { write(block); });
}

void PartFileWriter::write(const QByteArray& block) {
    if (!_failed.load() && _file.write(block) != block.size()) {
        _failed = true;
    }
    const qint64 before = _queued.fetch_sub(block.size());
    const qint64 after = before - block.size();
    if (before >= kHighWaterBytes / 2 && after < kHighWaterBytes / 2) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (_onSpace) {
                    _onSpace();
                }
            },
            Qt::QueuedConnection);
    }
}

QCoro::Task<Result<>> PartFileWriter::finish() {
    if (_open) {
        _open = false;
        QFuture<void> done = QtConcurrent::run(&_pool, [this] { _file.close(); });
        co_await done;
    }
    co_return outcome();
}

}  // namespace vorlen
