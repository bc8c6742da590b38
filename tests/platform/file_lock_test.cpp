/*
 * Checks that a lock held through one FileLock keeps out a second object on the same path until it
 * is unlocked or destroyed. A lock that can't be taken is reported as false.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/file_lock.h"

using namespace vorlen;

namespace {

TEST(FileLockTest, TwoLocksOfOneFileConflictEvenInOneProcess) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("task.upload.lock"));
    FileLock first(path);
    FileLock second(path);
    ASSERT_TRUE(first.tryLock());
    EXPECT_TRUE(first.isLocked());
    EXPECT_FALSE(second.tryLock());
    EXPECT_FALSE(second.lock(30));  // times out instead of waiting forever

    first.unlock();
    EXPECT_FALSE(first.isLocked());
    EXPECT_TRUE(second.tryLock());
    EXPECT_TRUE(QFile::exists(path));  // the lock file stays for the next holder
}

TEST(FileLockTest, DestructionReleasesTheLock) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.lock"));
    {
        // The inner scope ends without an unlock, so just the destructor can free the file for the
        // next lock.
        FileLock held(path);
        ASSERT_TRUE(held.tryLock());
    }
    FileLock again(path);
    EXPECT_TRUE(again.tryLock());
}

TEST(FileLockTest, UnwritableLocationFailsWithoutThrowing) {
    // The folder doesn't exist, so the lock file can't be created.
    FileLock lock(QStringLiteral("/nonexistent-dir-for-lock/x.lock"));
    EXPECT_FALSE(lock.tryLock());
    EXPECT_FALSE(lock.isLocked());
}

}  // namespace
