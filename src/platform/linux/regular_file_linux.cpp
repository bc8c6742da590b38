/*
 * Opens a path for reading only if it names a regular file, checking the already opened descriptor
 * rather than the path, so the check and the later reads concern the same file.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlen::platform {

bool openRegularFileForReading(const QString& path, QFile& file) {
    const QByteArray native = QFile::encodeName(path);
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before fstat could
    // reject it.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Reads of a regular file never block; the flag only guarded the open.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    // AutoCloseHandle passes the descriptor to the QFile on success; on failure it is still ours
    // to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

}  // namespace vorlen::platform
