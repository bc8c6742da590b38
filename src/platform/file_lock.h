#pragma once

#include <QString>
#include <QtGlobal>

namespace vorlen {

/// An exclusive advisory lock on a lock file, shared between processes and also between two
/// FileLock objects of one process (each holds its own handle). The lock file is created when
/// missing and left in place on unlock: deleting it would let two holders lock different files.
class FileLock final {
public:
    explicit FileLock(QString path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    /// Takes the lock when free; false at once when another holder has it or on error.
    [[nodiscard]] bool tryLock();
    /// Retries tryLock() until `timeoutMs` has passed (blocking the calling thread meanwhile).
    [[nodiscard]] bool lock(int timeoutMs);
    void unlock();

    [[nodiscard]] bool isLocked() const { return _locked; }
    [[nodiscard]] const QString& path() const { return _path; }

private:
    QString _path;
    qintptr _handle = -1;
    bool _locked = false;
};

}  // namespace vorlen
