#include "platform/file_lock.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vorlen {

FileLock::FileLock(QString path) : _path(std::move(path)) {}

FileLock::~FileLock() {
    unlock();
}

bool FileLock::tryLock() {
    if (_locked) {
        return true;
    }
    // A separate descriptor per lock: flock() locks belong to the open file description, so
    // two FileLock objects in one process conflict as two processes do.
    const QByteArray native = QFile::encodeName(_path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    _handle = fd;
    _locked = true;
    return true;
}

void FileLock::unlock() {
    if (!_locked) {
        return;
    }
    const int fd = static_cast<int>(_handle);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    _handle = -1;
    _locked = false;
}

}  // namespace vorlen
