/*
 * Runs UploadManager against the local storage and compares what arrives there with the stored
 * row, the signals and the failure records. To interfere with a running upload, a test registers a
 * delayed or unanswered behaviour on the object's path, waits until the append has arrived and
 * then acts. startTask yields the task's final state; after resumeTask and addTask the tests poll
 * with waitUntil instead. A failed upload ends as paused, in nearly all cases with one record,
 * while a deliberate pause or a deletion leaves none.
 */
#include <QProcess>

#include "platform/file_lock.h"
#include "transfer/transfer_database_helper.h"
#include "transfer/upload_manager.h"
#include "transfer_fixture.h"

namespace vorlen::test {
namespace {

class UploadTest : public TransferTest {
protected:
    // The base comes first because the manager is given the raw pointer to its token manager.
    void SetUp() override {
        TransferTest::SetUp();
        uploads = std::make_unique<UploadManager>(tokens.get());
        uploads->setTimeouts(3000, 3000);
        // Collects a copy of the task at each change, in the order of the signals, for the tests
        // that check progress.
        QObject::connect(uploads.get(), &UploadManager::taskChanged,
                         [this](const UploadTask& t) { seen.append(t); });
    }
    // The manager must go before the base destroys the token manager it was given.
    void TearDown() override {
        uploads.reset();
        TransferTest::TearDown();
    }
    // Also writes the source file, of exactly the size put into total; a differing total makes the
    // upload fail. The url field holds the object key, and path is relative to the user's home
    // although it begins with a slash.
    UploadTask task(const QString& id, qint64 size) {
        writeFile(userHome() + "/image/" + id + ".bin", pattern(size));
        UploadTask t;
        t.id = id;
        t.url = "test/7/block/20260101/" + id + ".bin";
        t.path = "/image/" + id + ".bin";
        t.total = size;
        t.blockTypeName = "image";
        return t;
    }
    // Counts every POST whose path contains the id, answered or not. Ids within one test must not
    // contain one another: "f1" would also count the requests of "f10".
    int appendsTo(const QString& id) {
        int n = 0;
        for (const auto& r : service->requests()) {
            n += r.method == "POST" && r.path.contains(id) ? 1 : 0;
        }
        return n;
    }
    // Empty when nothing is stored under the key.
    QByteArray object(const QString& id) {
        return state().objects.value("test/7/block/20260101/" + id + ".bin");
    }

    std::unique_ptr<UploadManager> uploads;
    QList<UploadTask> seen;
};

TEST_F(UploadTest, OneByteOverAChunkUploadsInTwoAppendsAndPublishesInOrder) {
    LogCapture logs;
    // Splits into one full chunk and a second of a single byte.
    const qint64 size = UploadManager::kChunkSize + 1;
    const UploadTask done = runTask(uploads->startTask(task("f1", size)));
    EXPECT_EQ(done.status, UploadStatus::completed);
    EXPECT_EQ(done.progress, size);
    EXPECT_EQ(appendsTo("f1"), 2);
    EXPECT_EQ(object("f1"), pattern(size));
    ASSERT_GE(seen.size(), 4);
    EXPECT_EQ(seen.first().status, UploadStatus::uploading);
    EXPECT_EQ(seen.last().status, UploadStatus::completed);
    QList<qint64> completions;
    qint64 last = -1;
    // All signals but the last must say uploading, with progress that never falls. Starting last
    // at -1 lets a first progress of 0 pass.
    for (const UploadTask& t : seen.mid(0, seen.size() - 1)) {
        EXPECT_EQ(t.status, UploadStatus::uploading);
        EXPECT_GE(t.progress, last);
        last = t.progress;
        // Other values may be reported in between; only the two chunk ends, kChunkSize and
        // kChunkSize + 1, have to appear.
        if (t.progress == UploadManager::kChunkSize || t.progress == size) {
            completions.append(t.progress);
        }
    }
    EXPECT_TRUE(completions.contains(UploadManager::kChunkSize));
    EXPECT_TRUE(completions.contains(size));
    const auto row = uploads->getTaskById("f1");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, UploadStatus::completed);
    EXPECT_EQ(state().rejectedSignatures, 0);
    expectNoSecrets(logs);
}

TEST_F(UploadTest, AThreeChunkFileArrivesWhole) {
    // Two full chunks and a rest of 2 MiB, hence three appends.
    const qint64 size = 2 * UploadManager::kChunkSize + 2 * 1024 * 1024;
    const UploadTask done = runTask(uploads->startTask(task("big", size)));
    EXPECT_EQ(done.status, UploadStatus::completed);
    EXPECT_EQ(done.progress, size);
    EXPECT_EQ(appendsTo("big"), 3);
    EXPECT_EQ(object("big"), pattern(size));
    EXPECT_TRUE(records.isEmpty());
}

// The file loses its tail while the first chunk is on the wire: whatever was already read ahead,
// the run ends short of the size and is recorded as a failure, never as complete.
TEST_F(UploadTest, AFileTruncatedMidUploadPausesWithOneRecord) {
    const qint64 size = 2 * UploadManager::kChunkSize + 2 * 1024 * 1024;
    const UploadTask t = task("cut", size);
    // Only the first append is delayed, by 300 ms; that is the time in which the file can be cut.
    service->setBehaviour("/oss/vorlen-local/test/7/block/20260101/cut.bin",
                          local::Behaviour{.delayMs = 300, .times = 1});
    auto run = uploads->startTask(t);
    ASSERT_TRUE(waitUntil([&] { return appendsTo("cut") == 1; }));
    QFile source(userHome() + "/image/cut.bin");
    // Cuts inside the second chunk: 1000 of its bytes remain, so the source can no longer supply
    // the full size.
    ASSERT_TRUE(source.resize(UploadManager::kChunkSize + 1000));
    const UploadTask ended = runTask(std::move(run));
    EXPECT_EQ(ended.status, UploadStatus::paused);
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records.first().contains("Uploaded file size mismatch: uploaded="));
    // The result can reach the caller before the run is taken off the list of running tasks, so
    // the end is waited for.
    EXPECT_TRUE(waitUntil([&] { return !uploads->isRunning("cut"); }));
    const auto row = uploads->getTaskById("cut");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, UploadStatus::paused);
    EXPECT_LT(object("cut").size(), size);
}

TEST_F(UploadTest, EmptyFileCompletesWithoutAnAppend) {
    const UploadTask done = runTask(uploads->startTask(task("f0", 0)));
    EXPECT_EQ(done.status, UploadStatus::completed);
    EXPECT_EQ(appendsTo("f0"), 0);
}

TEST_F(UploadTest, CompletedTasksAreNeverUploadedAgainAndTwinCallersShareOneRun) {
    const UploadTask t = task("f2", 1000);
    // Both starts are made before either is awaited, so the second meets a run in progress and
    // gets the same final task from a single append.
    auto first = uploads->startTask(t);
    auto second = uploads->startTask(t);
    const UploadTask a = runTask(std::move(first));
    const UploadTask b = runTask(std::move(second));
    EXPECT_EQ(a.status, UploadStatus::completed);
    EXPECT_EQ(a.toJson(), b.toJson());
    EXPECT_EQ(appendsTo("f2"), 1);

    // Counts requests of every kind: starting a completed task again must not even ask for
    // credentials or for the object's length.
    const auto before = service->requests().size();
    EXPECT_EQ(runTask(uploads->startTask(t)).status, UploadStatus::completed);
    UploadManager fresh(tokens.get());  // a new window reads the completed row
    EXPECT_EQ(runTask(fresh.startTask(t)).status, UploadStatus::completed);
    fresh.resumeTask("f2");
    EXPECT_EQ(service->requests().size(), before);
}

TEST_F(UploadTest, PauseDuringAnAppendAbortsAndResumeContinuesFromTheObjectLength) {
    const qint64 size = UploadManager::kChunkSize + 10;
    const UploadTask t = task("f3", size);
    // The storage already holds the first chunk, so the run has only the last 10 bytes to send.
    state().objects.insert("test/7/block/20260101/f3.bin", pattern(size).left(UploadManager::kChunkSize));
    service->setBehaviour("/oss/vorlen-local/test/7/block/20260101/f3.bin",
                          local::Behaviour{.never = true, .times = 1});
    auto run = uploads->startTask(t);
    // Pausing before the append has arrived would not test the abort of a request in flight.
    ASSERT_TRUE(waitUntil([&] { return appendsTo("f3") == 1; }));
    uploads->pauseTask("f3");
    const UploadTask paused = runTask(std::move(run));
    EXPECT_EQ(paused.status, UploadStatus::paused);
    EXPECT_TRUE(waitUntil([&] { return !uploads->isRunning("f3"); }));
    EXPECT_TRUE(records.isEmpty());  // a pause is not a failure

    // The start position comes from the object's length, not from the local progress. The full
    // comparison below would fail if bytes were sent twice or left out.
    uploads->resumeTask("f3");
    ASSERT_TRUE(waitUntil([&] { return uploads->taskInMemory("f3")->status == UploadStatus::completed; }));
    EXPECT_EQ(object("f3"), pattern(size));
}

TEST_F(UploadTest, LocksSizeChangesAndRefusalsPauseWithOneRecord) {
    const UploadTask t = task("f4", 100);
    {
        // The lock file is named after the source path, the task id and ".upload.lock". The lock
        // is released at the end of this block.
        FileLock other(userHome() + "/image/f4.bin.f4.upload.lock");
        ASSERT_TRUE(other.tryLock());
        EXPECT_EQ(runTask(uploads->startTask(t)).status, UploadStatus::paused);
    }
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records.first().startsWith("UploadManager|_startUpload|上传失败|"));

    // Cleared before each case, so a count of 1 belongs to that case alone.
    records.clear();
    UploadTask wrongSize = task("f5", 100);
    wrongSize.total = 99;
    EXPECT_EQ(runTask(uploads->startTask(wrongSize)).status, UploadStatus::paused);
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records.first().contains("Upload source size changed: actual=100, expected=99"));

    records.clear();
    state().appendForbidden = true;
    EXPECT_EQ(runTask(uploads->startTask(task("f6", 100))).status, UploadStatus::paused);
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records.first().contains("status=403"));

    records.clear();
    state().appendForbidden = false;
    // The storage reports a next position 3 too high: after 100 bytes it says 103, and the manager
    // must refuse to go on from there.
    state().skewNextPosition = 3;
    EXPECT_EQ(runTask(uploads->startTask(task("f7", 100))).status, UploadStatus::paused);
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records.first().contains("Unexpected OSS append position: actual=103, expected=100"));

    records.clear();
    // A source that does not exist also ends as paused but writes no record, unlike the failures
    // above.
    UploadTask missing = t;
    missing.id = "gone";
    missing.path = "/image/none.bin";
    EXPECT_EQ(runTask(uploads->startTask(missing)).status, UploadStatus::paused);
    EXPECT_TRUE(records.isEmpty());
}

TEST_F(UploadTest, LockHeldByAnotherProcessPausesTheTask) {
    const UploadTask t = task("f8", 100);
    const QString lockPath = userHome() + "/image/f8.bin.f8.upload.lock";
    QProcess holder;
    // -o: only flock itself holds the lock, so killing it frees the file at once.
    holder.start("flock", {"-n", "-o", lockPath, "sh", "-c", "echo locked; sleep 3"});
    // The word "locked" is printed only once flock holds the lock, so the upload cannot start too
    // early. With -n a lock already taken makes flock exit at once instead of waiting.
    ASSERT_TRUE(holder.waitForReadyRead(3000));
    EXPECT_EQ(runTask(uploads->startTask(t)).status, UploadStatus::paused);
    EXPECT_EQ(records.size(), 1);
    holder.kill();
    // Waits for the process to end, so the lock is free before the task is resumed.
    holder.waitForFinished(3000);
    uploads->resumeTask("f8");
    EXPECT_TRUE(waitUntil([&] { return uploads->taskInMemory("f8")->status == UploadStatus::completed; }));
}

TEST_F(UploadTest, StorageCredentialsStayWithTheirOriginAcrossRedirects) {
    // A hop on the same origin keeps the signature: the append is stored.
    state().appendRedirects = 1;
    EXPECT_EQ(runTask(uploads->startTask(task("r1", 100))).status, UploadStatus::completed);
    EXPECT_EQ(object("r1"), pattern(100));

    // A hop to another origin carries the chunk but neither the signature nor the token.
    local::LocalService other;
    ASSERT_NE(other.listen(0), 0);
    state().appendRedirects = 1;
    state().appendRedirectOrigin = other.baseUrl();
    EXPECT_EQ(runTask(uploads->startTask(task("r2", 100))).status, UploadStatus::paused);
    // The chunk went there exactly once: a refusal by the other origin is not followed by another
    // try.
    ASSERT_EQ(other.requests().size(), 1u);
    const local::Request& hop = other.requests().front();
    EXPECT_EQ(hop.method, "POST");
    EXPECT_FALSE(hop.hasHeader("authorization"));
    EXPECT_FALSE(hop.hasHeader("x-oss-security-token"));
    EXPECT_EQ(records.size(), 1);  // refused there: paused with one record
}

TEST_F(UploadTest, AConflictRecoversThroughTheResumePath) {
    const qint64 size = 3000;
    const UploadTask t = task("f9", size);
    // The storage holds 1000 of 3000 bytes. An append at position 0 does not fit that length and
    // is answered with 409.
    state().objects.insert("test/7/block/20260101/f9.bin", pattern(size).left(1000));
    state().cdnStatus = 403;  // the length cannot be read: the append starts at 0 and is refused
    EXPECT_EQ(runTask(uploads->startTask(t)).status, UploadStatus::paused);
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records.first().contains("status=409"));
    // With the length readable again, the resumed run starts at 1000 and sends the remaining 2000
    // bytes.
    state().cdnStatus = 0;
    uploads->resumeTask("f9");
    ASSERT_TRUE(waitUntil([&] { return uploads->taskInMemory("f9")->status == UploadStatus::completed; }));
    EXPECT_EQ(object("f9"), pattern(size));
}

TEST_F(UploadTest, DeletingANotesTasksCancelsQuietlyAndRemovesRows) {
    UploadTask t = task("fa", UploadManager::kChunkSize + 5);
    t.noteId = "note-a";
    // Keeps the append open, so the deletion meets a run that is waiting for its answer.
    service->setBehaviour("/oss/vorlen-local/test/7/block/20260101/fa.bin",
                          local::Behaviour{.never = true, .times = 1});
    uploads->addTask(t);
    ASSERT_TRUE(waitUntil([&] { return appendsTo("fa") == 1; }));
    uploads->deleteTasksByNoteId("note-a");
    // The run ends some time after the deletion. Looking at memory and row only afterwards shows
    // that the ending run did not write the task back.
    EXPECT_TRUE(waitUntil([&] { return !uploads->isRunning("fa"); }));
    EXPECT_FALSE(uploads->taskInMemory("fa"));
    EXPECT_FALSE(uploads->getTaskById("fa"));
    EXPECT_TRUE(records.isEmpty());
}

}  // namespace
}  // namespace vorlen::test
