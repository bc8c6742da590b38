/*
 * Checks how a download is planned, resumed, published and stopped against the local service, plus
 * the silent-server time-outs of downloads and uploads. The first test calls the planning
 * functions directly, and the others run tasks through a manager and then look at three places:
 * the files on disk, the requests the service saw and the error records. Bytes gather in a ".part"
 * file beside the destination, under a ".lock" file. The service's fault settings, the error
 * records and the request list are shared within a test, so a test clears or sets them before the
 * step it measures.
 */
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "transfer/download_integrity.h"
#include "transfer/download_manager.h"
#include "transfer/upload_manager.h"
#include "transfer_fixture.h"

namespace vorlen::test {
namespace {

TEST(DownloadIntegrityTest, PlansAnswersStrictly) {
    using D = DownloadIntegrity;
    // The arguments are response length, Content-Range, expected total, bytes already held and
    // status. Holding 100 bytes means the next one wanted is offset 100, and 100-199 is 199 - 100
    // + 1 = 100 bytes, which matches the length.
    auto ok = D::planResponse(100, QString("bytes 100-199/200"), 200, 100, 206);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(ok.value().restart);
    EXPECT_EQ(ok.value().total, 200);
    EXPECT_EQ(D::planResponse(100, QString("bytes 100-199/200"), 200, 50, 206).error().message,
              "Content-Range starts at 100, expected 50");
    // A "*" total leaves the size open: the plan has no total when the caller expects 0 (unknown),
    // and takes the caller's 300 when there is one.
    auto star = D::planResponse(100, QString("bytes 0-99/*"), 0, 0, 206);
    ASSERT_TRUE(star);
    EXPECT_FALSE(star.value().total);
    EXPECT_EQ(D::planResponse(100, QString("bytes 0-99/*"), 300, 0, 206).value().total, 300);

    // Each row breaks one rule, and the exact message also pins which check wins. For "bytes
    // 5-20/20" the range is 20 - 5 + 1 = 16 bytes, so a length of 5 is reported as a mismatch
    // first; only without a length does the overrun show, since the last valid offset of 20 bytes
    // is 19.
    const struct {
        std::optional<qint64> length;
        std::optional<QString> range;
        qint64 total, present;
        int status;
        QString error;
    } failures[] = {
        {10, std::nullopt, 20, 0, 200,
         "Response length differs from expected total: response=10, expected=20"},
        {10, std::nullopt, 0, 5, 206, "Missing or invalid Content-Range: null"},
        {10, QString("bytes 5-1/20"), 0, 5, 206, "Missing or invalid Content-Range: bytes 5-1/20"},
        {10, QString("bytes 5-9/20"), 0, 5, 206, "Partial response length mismatch: response=10, range=5"},
        {5, QString("bytes 5-20/20"), 0, 5, 206, "Partial response length mismatch: response=5, range=16"},
        {std::nullopt, QString("bytes 5-20/20"), 0, 5, 206,
         "Content-Range exceeds total size: bytes 5-20/20"},
        {5, QString("bytes 5-9/30"), 20, 5, 206,
         "Content-Range total differs from expected total: range=30, expected=20"},
        {0, std::nullopt, 0, 0, 416, "Unexpected download status: 416"},
    };
    for (const auto& f : failures) {
        const auto p = D::planResponse(f.length, f.range, f.total, f.present, f.status);
        EXPECT_FALSE(p);
        EXPECT_EQ(p.error().message, f.error);
    }
    // A 200 sends the whole file although 40 bytes are held, so the plan must say restart;
    // appending would put a full copy behind the old 40 bytes.
    auto restart = D::planResponse(std::nullopt, std::nullopt, 0, 40, 200);
    ASSERT_TRUE(restart);
    EXPECT_TRUE(restart.value().restart);
    EXPECT_FALSE(restart.value().total);
    // Here 0 is compared as a real size, unlike in planResponse, where it means the total is
    // unknown.
    EXPECT_EQ(D::validateComplete(5, 0).error().message,
              "Downloaded file size mismatch: actual=5, expected=0");
    EXPECT_TRUE(D::validateComplete(5, 5));
    EXPECT_FALSE(D::canReuseCompletedFile(0, 0, true));
}

// Fixture with one manager per test and a log of each task state it signals. Tasks start as
// "/video/clip.mp4", but the file on disk is named after the task id, which is why destination()
// builds its path from the id.
class DownloadTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        downloads = std::make_unique<DownloadManager>(tokens.get());
        downloads->setTimeouts(3000, 3000);
        QObject::connect(downloads.get(), &DownloadManager::taskChanged,
                         [this](const DownloadTask& t) { seen.append(t); });
        state().cdnChunk = 16 * 1024;
    }
    void TearDown() override {
        // The manager holds a raw pointer to the tokens and its signal handler writes to "seen",
        // so it goes first, while both still exist.
        downloads.reset();
        TransferTest::TearDown();
    }
    // Puts an object of "size" bytes on the service and returns a task for it. "total" is only
    // what the task believes: 0 leaves the size unknown, so the manager has to find it out.
    DownloadTask task(const QString& id, qint64 size, qint64 total = 0) {
        state().objects.insert("test/7/block/20260101/" + id + ".mp4", pattern(size));
        DownloadTask t;
        t.id = id;
        t.url = "test/7/block/20260101/" + id + ".mp4";
        t.path = "/video/clip.mp4";
        t.total = total;
        t.blockTypeName = "video";
        return t;
    }
    QString destination(const QString& id) { return userHome() + "/video/" + id + ".mp4"; }
    // Waits for both the run to end and the status to leave downloading, because a paused status
    // alone does not prove that the run has finished with the partial file. The task must have
    // been added before.
    DownloadStatus settle(const QString& id) {
        EXPECT_TRUE(waitUntil([&] {
            const auto t = downloads->taskInMemory(id);
            return t && !downloads->isRunning(id) && t->status != DownloadStatus::downloading;
        }));
        return downloads->taskInMemory(id)->status;
    }
    // Counts body requests only, so a HEAD that asks for the size does not show up here. The list
    // covers the whole test so far, not just the latest task.
    std::vector<local::Request> cdnGets() {
        std::vector<local::Request> out;
        for (const auto& r : service->requests()) {
            if (r.method == "GET" && r.path.startsWith("/cdn/")) {
                out.push_back(r);
            }
        }
        return out;
    }

    std::unique_ptr<DownloadManager> downloads;
    QList<DownloadTask> seen;
};

TEST_F(DownloadTest, DownloadsIntoAnIsolatedNameAndPublishesInOrder) {
    LogCapture logs;
    downloads->addTask(task("d1", 300000));
    EXPECT_EQ(settle("d1"), DownloadStatus::completed);
    QFile f(destination("d1"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), pattern(300000));
    EXPECT_FALSE(QFileInfo::exists(destination("d1") + ".part"));
    EXPECT_TRUE(QFileInfo::exists(destination("d1") + ".lock"));
    EXPECT_EQ(seen.first().status, DownloadStatus::downloading);
    EXPECT_EQ(seen.last().status, DownloadStatus::completed);
    // The task was added without a total, so the final progress must come from the bytes received.
    EXPECT_EQ(seen.last().progress, 300000);
    EXPECT_EQ(downloads->getTaskById("d1")->status, DownloadStatus::completed);

    // Another task with the same file name lands elsewhere.
    downloads->addTask(task("d2", 10));
    EXPECT_EQ(settle("d2"), DownloadStatus::completed);
    EXPECT_NE(downloads->taskInMemory("d2")->path, downloads->taskInMemory("d1")->path);

    // A whole completed task publishes nothing when added, once when resumed.
    seen.clear();
    const auto before = service->requests().size();
    downloads->addTask(task("d1", 300000));
    EXPECT_TRUE(seen.isEmpty());
    downloads->resumeTask("d1");
    // Checked without waiting: resuming a whole file has to signal before resumeTask returns, and
    // the request count below shows that the service was not asked.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.first().status, DownloadStatus::completed);
    EXPECT_EQ(service->requests().size(), before);
    expectNoSecrets(logs);
}

TEST_F(DownloadTest, ACompleteDestinationNeedsNoRequestAndAShortOneResumesWithRange) {
    writeFile(destination("d3"), pattern(1000));
    downloads->addTask(task("d3", 1000, 1000));
    EXPECT_EQ(settle("d3"), DownloadStatus::completed);
    EXPECT_TRUE(cdnGets().empty());

    // The short file lies under the final name, not ".part". Its 1200 bytes are still used:
    // offsets count from 0, so the request starts at 1200 and fetches the other 3800.
    writeFile(destination("d4"), pattern(5000).left(1200));
    downloads->addTask(task("d4", 5000, 5000));
    EXPECT_EQ(settle("d4"), DownloadStatus::completed);
    ASSERT_EQ(cdnGets().size(), 1u);
    EXPECT_EQ(cdnGets().back().header("range"), "bytes=1200-");
    QFile f(destination("d4"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), pattern(5000));
}

TEST_F(DownloadTest, ALongPartialOrAnIgnoredRangeRestartsFromZero) {
    // 9000 bytes cannot be the start of a 4000-byte file, so they are dropped and no range is
    // asked for.
    writeFile(destination("d5") + ".part", QByteArray(9000, 'x'));
    downloads->addTask(task("d5", 4000, 4000));
    EXPECT_EQ(settle("d5"), DownloadStatus::completed);
    EXPECT_FALSE(cdnGets().back().hasHeader("range"));

    // The range is sent but the service answers with the whole file. Keeping the 700 filler bytes
    // would give 4700 bytes with a wrong start, which the content check below would catch.
    state().cdnFault = local::TransferState::CdnFault::ignoreRange;
    writeFile(destination("d6") + ".part", QByteArray(700, 'x'));
    downloads->addTask(task("d6", 4000, 4000));
    EXPECT_EQ(settle("d6"), DownloadStatus::completed);
    EXPECT_EQ(cdnGets().back().header("range"), "bytes=700-");
    QFile f(destination("d6"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), pattern(4000));
}

TEST_F(DownloadTest, FaultyAnswersEndPausedWithOneRecordAndKeepPartialBytes) {
    using Fault = local::TransferState::CdnFault;
    const struct {
        Fault fault;
        int status;
        qint64 present;
        qint64 total;
        QString message;
    } cases[] = {
        {Fault::wrongContentRange, 0, 100, 4000, "Content-Range starts at 101, expected 100"},
        {Fault::noLength, 0, 0, 0, "Downloaded file size mismatch: actual=4000, expected=0"},
        {Fault::none, 404, 0, 4000, "Unexpected download status: 404"},
        {Fault::none, 403, 0, 0, "HEAD failed: status=403"},
        {Fault::dropMidBody, 0, 0, 40000, "Download interrupted"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString id = QStringLiteral("e%1").arg(n++);
        // Fault and status are both set on each pass, so nothing carries over from the case
        // before.
        state().cdnFault = c.fault;
        state().cdnStatus = c.status;
        records.clear();
        if (c.present > 0) {
            writeFile(destination(id) + ".part", pattern(c.present));
        }
        // With an unknown total the service still holds 4000 bytes. That is why the 403 case fails
        // at the HEAD for the size, before any body is requested.
        downloads->addTask(task(id, c.total > 0 ? c.total : 4000, c.total));
        EXPECT_EQ(settle(id), DownloadStatus::paused) << c.message.toStdString();
        ASSERT_EQ(records.size(), 1) << c.message.toStdString();
        EXPECT_TRUE(records.first().startsWith("DownloadManager|_startDownload|下载失败|"))
            << c.message.toStdString();
        EXPECT_TRUE(records.first().contains(c.message)) << records.first().toStdString();
    }
    // "e4" is the fifth case, the connection dropped mid-body; what arrived before the cut stays
    // for a later resume.
    EXPECT_GT(QFileInfo(destination("e4") + ".part").size(), 0);
}

TEST_F(DownloadTest, ALockHeldByAnotherProcessPausesTheDownload) {
    const QString lockPath = destination("l1") + ".lock";
    // flock creates the lock file but not its folder, so the folder has to exist first.
    QDir().mkpath(QFileInfo(lockPath).absolutePath());
    QProcess holder;
    // -o: only flock itself holds the lock, so killing it frees the file at once.
    holder.start("flock", {"-n", "-o", lockPath, "sh", "-c", "echo locked; sleep 5"});
    // "locked" is printed only once flock holds the file, so output proves that the lock is taken
    // before the download starts.
    ASSERT_TRUE(holder.waitForReadyRead(3000));
    downloads->addTask(task("l1", 5000, 5000));
    EXPECT_EQ(settle("l1"), DownloadStatus::paused);
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records.first().startsWith("DownloadManager|_startDownload|下载失败|"));
    // No request and no ".part" file: the lock is taken before either, so a second process cannot
    // disturb the first one's bytes.
    EXPECT_TRUE(cdnGets().empty());
    EXPECT_FALSE(QFileInfo::exists(destination("l1") + ".part"));
    holder.kill();
    // Waits for the holder to be gone; resuming earlier could still meet the lock and pause again.
    holder.waitForFinished(3000);
    downloads->resumeTask("l1");
    EXPECT_EQ(settle("l1"), DownloadStatus::completed);
    EXPECT_EQ(QFileInfo(destination("l1")).size(), 5000);
}

TEST_F(DownloadTest, AFullPathOutsideTheDataFolderStaysWhereItIs) {
    DownloadTask t = task("a1", 3000, 3000);
    t.path = home->filePath("Downloads/clip.mp4");
    downloads->addTask(t);
    EXPECT_EQ(settle("a1"), DownloadStatus::completed);
    // The folder is kept, but the file name still changes from "clip" to the task id.
    const QString expected = home->filePath("Downloads/a1.mp4");
    EXPECT_EQ(DownloadManager::filePathOf(*downloads->taskInMemory("a1")), expected);
    QFile f(expected);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), pattern(3000));
    // A path relative to the data folder still lands inside it.
    EXPECT_EQ(DownloadManager::filePathOf(task("a2", 10)), userHome() + "/video/clip.mp4");
}

TEST_F(DownloadTest, PauseEndsQuietlyAndResumeContinues) {
    state().cdnChunk = 4096;
    const qint64 size = 3 * 1024 * 1024;
    downloads->addTask(task("p1", size, size));
    // Pausing only after some bytes have arrived makes the resume below continue a real partial
    // file.
    ASSERT_TRUE(waitUntil([&] { return downloads->taskInMemory("p1")->progress > 0; }));
    downloads->pauseTask("p1");
    EXPECT_EQ(settle("p1"), DownloadStatus::paused);
    // A pause is not a failure, so it leaves no error record, while each faulty answer leaves
    // exactly one.
    EXPECT_TRUE(records.isEmpty());
    // Once the run has ended, the partial file holds exactly the bytes the task counts.
    EXPECT_EQ(QFileInfo(destination("p1") + ".part").size(), downloads->taskInMemory("p1")->progress);
    downloads->resumeTask("p1");
    EXPECT_EQ(settle("p1"), DownloadStatus::completed);
    QFile f(destination("p1"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), pattern(size));
}

}  // namespace
}  // namespace vorlen::test

namespace vorlen::test {
namespace {

// A suite of its own, without the manager of DownloadTest, so each queue can be given a 300 ms
// limit.
class TransferTimeoutTest : public TransferTest {};

TEST_F(TransferTimeoutTest, SilentServersEndBothQueuesPausedAfterTheirTimeOuts) {
    DownloadManager downloads(tokens.get());
    downloads.setTimeouts(300, 300);
    state().objects.insert("test/7/block/20260101/t1.mp4", "x");
    DownloadTask d;
    d.id = "t1";
    d.url = service->baseUrl() + "/slow/t1.mp4";
    d.path = "/video/t1.mp4";
    d.total = 10;
    service->route("GET", "/slow/{name}",
                   [](const local::Request&) { return local::Reply::raw(200, "never"); });
    service->setBehaviour("/slow/t1.mp4", local::Behaviour{.never = true});
    downloads.addTask(d);
    // Waits for the run to end, not for a status, with 15 seconds as a generous bound over the 300
    // ms limit.
    ASSERT_TRUE(waitUntil([&] { return !downloads.isRunning("t1"); }, 15000));
    EXPECT_EQ(downloads.taskInMemory("t1")->status, DownloadStatus::paused);
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records.first().contains("timed out")) << records.first().toStdString();

    // Cleared so that the single record expected below can only come from the upload.
    records.clear();
    UploadManager uploads(tokens.get());
    uploads.setTimeouts(300, 300);
    writeFile(userHome() + "/image/t2.bin", "abc");
    UploadTask u;
    u.id = "t2";
    u.url = "test/7/block/20260101/t2.bin";
    u.path = "/image/t2.bin";
    service->setBehaviour("/oss/vorlen-local/test/7/block/20260101/t2.bin", local::Behaviour{.never = true});
    EXPECT_EQ(runTask(uploads.startTask(u)).status, UploadStatus::paused);
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records.first().contains("silent for longer than 300 ms")) << records.first().toStdString();
}

}  // namespace
}  // namespace vorlen::test
