/*
 * Waits for the lock by polling tryLock() every 5 ms, trying at least once before giving up.
 */
#include "platform/file_lock.h"

#include <QDeadlineTimer>
#include <QThread>

namespace vorlen {

bool FileLock::lock(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!tryLock()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(5);
    }
    return true;
}

}  // namespace vorlen
