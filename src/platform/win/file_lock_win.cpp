/*
 * Holds an exclusive lock on a file from a successful tryLock() until unlock() or destruction, and
 * never waits for another holder.
 */
#include "platform/file_lock.h"

#include <windows.h>

namespace vorlen {

FileLock::FileLock(QString path) : _path(std::move(path)) {}

FileLock::~FileLock() {
    unlock();
}

bool FileLock::tryLock() {
    if (_locked) {
        return true;
    }
    // Creates the file when it is missing. The wide sharing flags let other processes open it too,
    // so LockFileEx alone decides who holds it.
    HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(_path.utf16()), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    // Zeroed, the range starts at offset 0; with both length halves at MAXDWORD it covers even an
    // empty file. unlock() must name the same range.
    OVERLAPPED overlapped{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                    &overlapped)) {
        CloseHandle(file);
        return false;
    }
    _handle = reinterpret_cast<qintptr>(file);
    _locked = true;
    return true;
}

void FileLock::unlock() {
    if (!_locked) {
        return;
    }
    HANDLE file = reinterpret_cast<HANDLE>(_handle);
    OVERLAPPED overlapped{};
    UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &overlapped);
    CloseHandle(file);
    _handle = -1;
    _locked = false;
}

}  // namespace vorlen
