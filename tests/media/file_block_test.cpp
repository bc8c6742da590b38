/*
 * Checks the file block of a note: what it shows for a stored, running or missing transfer, what a
 * click on it does, where a server's file name ends up on disk, and how audio gets a voice bar
 * with a summary entry. Most tests first put files, task rows or service objects in place, then
 * build the block, because it looks for its task when it is built. That lookup finishes later, so
 * tests wait for the bound task before they click. Results are read from the block's model and
 * from recorders for opened files, usage points, plays and summary clicks.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "controls/media/ui/ai_status_widgets.h"
#include "controls/media/ui/file_container_widget.h"
#include "controls/media/ui/voice_bars.h"
#include "local_service/routes/transfer_state.h"
#include "media_fixture.h"
#include "transfer/transfer_database_helper.h"
#include "transfer/transfer_file_path.h"

namespace vorlen::controls {
namespace {

using vorlen::test::waitUntil;

// All ids come from one string. For "up1" the attachment is up1, the note is note-up1, and the
// path is test/7/block/up1/up1.bin. Transfer tasks use the attachment's id, so a stored task must
// carry "up1" to be found. The status picks the side: the default, uploadSuccess, leads to a
// download, while uploading and notUpload lead to an upload.
ContentBean fileNote(const QString& id, const QString& name, qint64 size,
                     UploadStatusType status = UploadStatusType::uploadSuccess) {
    Media m;
    m.id = id;
    m.name = name;
    m.size = size;
    m.path = "test/7/block/" + id + "/" + name;
    ContentBean n;
    n.id = "note-" + id;
    n.unique_id = "uq-" + id;
    n.type = QStringLiteral("file");
    n.attachment = MediaList{m};
    n.isUploadSuccess = status;
    return n;
}

class FileBlockTest : public test::MediaBlockTest {
protected:
    // The block works on the caller's note through the pointer, and a tracker report is even
    // written back into it. Declare the note before the block, so that it is destroyed after it.
    std::unique_ptr<FileContainerWidget> block(ContentBean* note, FileContainerWidget::Options o = {}) {
        auto w = std::make_unique<FileContainerWidget>(note, deps, o);
        w->resize(360, w->sizeHint().height());
        w->show();
        return w;
    }
    // The transfer control is an area of the block and not a widget of its own, so clicks on the
    // file row and on the control go to the same widget and differ only in position.
    void click(QWidget* w, QPoint at) { QTest::mouseClick(w, Qt::LeftButton, {}, at); }
};

TEST_F(FileBlockTest, NothingWithoutAttachmentOrName) {
    ContentBean none;
    none.type = QStringLiteral("file");
    auto a = block(&none);
    EXPECT_EQ(a->sizeHint(), QSize(0, 0));
    // A name of spaces counts as no name, although the attachment itself is there.
    ContentBean blank = fileNote("f0", "  ", 10);
    auto b = block(&blank);
    EXPECT_EQ(b->sizeHint(), QSize(0, 0));
}

TEST_F(FileBlockTest, StoredRunningUploadShowsPausedAndContinueResumesIt) {
    const qint64 size = 3000;
    // The file lies under the user's folder, while the task below stores only the part after it,
    // /file/up1.bin.
    writeFile(userHome() + "/file/up1.bin", pattern(size));
    UploadTask t;
    t.id = "up1";
    // The task's address differs from the attachment's path on purpose, which shows that the
    // upload goes where the stored task says.
    t.url = "test/7/block/20260101/up1.bin";
    t.path = "/file/up1.bin";
    t.total = size;
    t.status = UploadStatus::uploading;  // running when the program last ended
    t.blockTypeName = "file";
    UploadDatabaseHelper::instance().upsertTask(t.toJson());
    ContentBean note = fileNote("up1", "up1.bin", size, UploadStatusType::uploading);
    auto w = block(&note);
    ASSERT_TRUE(waitUntil([&] { return w->model().uploadTask().has_value(); }));
    // The row still says uploading, but nothing is running after a restart. The block therefore
    // shows it as paused and offers to continue.
    EXPECT_EQ(w->transferStatusText(), QStringLiteral("已暂停"));
    EXPECT_EQ(w->transferControlText(), QStringLiteral("继续"));
    QSignalSpy changes(uploads.get(), &UploadManager::taskChanged);
    click(w.get(), w->transferControlRect().center());
    ASSERT_TRUE(waitUntil([&] {
        // The task is optional and may be missing at any one poll, so it is tested before its
        // status is read.
        return w->model().uploadTask() && w->model().uploadTask()->status == UploadStatus::completed;
    }));
    EXPECT_EQ(state().objects.value(t.url).size(), size);
    EXPECT_TRUE(points.isEmpty());  // the control's click is not the block's
}

TEST_F(FileBlockTest, WaitingUploadWithoutTaskShowsOnlyTheFileRow) {
    ContentBean note = fileNote("nt1", "a.pdf", 10, UploadStatusType::notUpload);
    auto w = block(&note);
    // Waits for the lookup to end and not for a task, as no task will appear. Checking earlier
    // would pass without proving anything.
    ASSERT_TRUE(waitUntil([&] { return !w->model().uploadBindingPending(); }));  // bound, and found none
    EXPECT_FALSE(w->model().uploadTask());
    EXPECT_TRUE(w->transferStatusText().isEmpty());
    click(w.get(), {20, 20});
    EXPECT_TRUE(opener.calls.isEmpty());  // nothing to download while uploading
}

TEST_F(FileBlockTest, CompleteLocalCopyOpensOrRevealsByType) {
    struct Case {
        const char* name;
        const char* verb;
    };
    // "notes.TXT" shows that the case of the extension does not matter. A .docx and a .zip are
    // revealed in their folder and not opened.
    const Case cases[] = {
        {"report.pdf", "open"}, {"notes.TXT", "open"}, {"letter.docx", "reveal"}, {"archive.zip", "reveal"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("loc%1").arg(++n);
        ContentBean note = fileNote(id, c.name, 64);
        // This model is built only to learn the local path, so that the file can be in place
        // before the block is built.
        FileBlockModel probe(&note, deps);
        // Exactly the 64 bytes the note states. The size is what makes the copy complete; a
        // shorter one is treated as an unfinished download.
        writeFile(probe.localPath(), pattern(64));
        opener.calls.clear();
        auto w = block(&note);
        click(w.get(), {20, 20});
        // No wait is needed: with a complete local copy, the file is opened or revealed within the
        // click itself.
        ASSERT_EQ(opener.calls.size(), 1);
        EXPECT_EQ(opener.calls.first(), QString::fromLatin1(c.verb) + "|" + probe.localPath());
        EXPECT_TRUE(w->transferStatusText().isEmpty());
    }
    // The points are not cleared between rounds, so this is one preview for each of the four
    // files, whether opened or revealed.
    EXPECT_EQ(points.count(PointActionType::filePreview), 4);
}

TEST_F(FileBlockTest, FirstClickAddsTheDownloadWhichOpensTheFileWhenComplete) {
    const QByteArray body = pattern(5000);
    ContentBean note = fileNote("dl1", "slides.ppt", body.size());
    // The service must hold the object under the attachment's path, since that is the address the
    // new download fetches.
    state().objects.insert(note.attachment->first().path.value(), body);
    auto w = block(&note);
    ASSERT_TRUE(waitUntil([&] { return w->model().downloadTask().has_value(); }));
    EXPECT_TRUE(w->model().isNewDownload());
    EXPECT_TRUE(w->transferStatusText().isEmpty());  // a waiting task shows no row
    // Showing the block prepares a task in memory only. The table stays empty until the click, so
    // merely looking at a note leaves no download behind.
    EXPECT_TRUE(DownloadDatabaseHelper::instance().getTaskById("dl1").isEmpty());
    click(w.get(), {20, 20});
    EXPECT_FALSE(w->model().isNewDownload());
    ASSERT_TRUE(waitUntil([&] { return opener.calls.size() == 1; }));
    EXPECT_EQ(opener.calls.first(), "open|" + w->model().localPath());
    EXPECT_EQ(QFile(w->model().localPath()).size(), body.size());
    // One click leads to both points in this order: the save when the download is added, the
    // preview when the finished file opens.
    EXPECT_EQ(points, (QList<PointActionType>{PointActionType::fileSave, PointActionType::filePreview}));
}

TEST_F(FileBlockTest, IncompleteLocalCopyResumesInsteadOfOpening) {
    const QByteArray body = pattern(4000);
    ContentBean note = fileNote("part1", "big.pdf", body.size());
    state().objects.insert(note.attachment->first().path.value(), body);
    FileBlockModel probe(&note, deps);
    // 100 of 4000 bytes. A file exists at the right path, so a check for existence alone would
    // open a broken copy.
    writeFile(probe.localPath(), body.left(100));  // a stray short copy
    DownloadTask stored;
    stored.id = "part1";
    stored.url = note.attachment->first().path.value();
    stored.path = probe.localPath();
    stored.total = body.size();
    stored.status = DownloadStatus::downloading;  // left over from an earlier run
    DownloadDatabaseHelper::instance().upsertTask(stored.toJson());
    auto w = block(&note);
    ASSERT_TRUE(waitUntil([&] { return w->model().downloadTask().has_value(); }));
    EXPECT_EQ(w->transferStatusText(), QStringLiteral("已暂停"));
    const auto row = DownloadDatabaseHelper::instance().getTaskById("part1");
    ASSERT_EQ(row.size(), 1);
    // Building the block also corrects the table: the row left as downloading is written back as
    // paused, not just shown that way.
    EXPECT_EQ(DownloadTask::fromMap(row.first())->status, DownloadStatus::paused);
    click(w.get(), {20, 20});
    // Checked right after the click, before the download can finish: the click resumes the
    // transfer and must not open the short copy.
    EXPECT_TRUE(opener.calls.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return opener.calls.size() == 1; }));  // completed, then opened
}

TEST_F(FileBlockTest, BatchSelectionBlocksTheClickButNotTheControl) {
    const qint64 size = 2000;
    writeFile(userHome() + "/file/bs1.bin", pattern(size));
    UploadTask t;
    t.id = "bs1";
    t.url = "test/7/block/20260101/bs1.bin";
    t.path = "/file/bs1.bin";
    t.total = size;
    t.status = UploadStatus::paused;
    t.blockTypeName = "file";
    UploadDatabaseHelper::instance().upsertTask(t.toJson());
    // The service never answers this upload, which holds it in the running state long enough to be
    // seen and then paused.
    service->setBehaviour("/oss/vorlen-local/" + t.url, local::Behaviour{.never = true});
    ContentBean note = fileNote("bs1", "bs1.bin", size, UploadStatusType::uploading);
    FileContainerWidget::Options o;
    // Stands for batch selection: the block's own click is switched off, while the transfer
    // control must keep working.
    o.tapDisabled = true;
    auto w = block(&note, o);
    ASSERT_TRUE(waitUntil([&] { return w->model().uploadTask().has_value(); }));
    click(w.get(), {20, 20});
    EXPECT_TRUE(points.isEmpty());
    click(w.get(), w->transferControlRect().center());
    ASSERT_TRUE(waitUntil([&] { return w->transferStatusText() == QStringLiteral("上传中"); }));
    EXPECT_EQ(w->transferControlText(), QStringLiteral("暂停"));
    // The control's area is asked for again, since the row was redrawn with another label after
    // the first click.
    click(w.get(), w->transferControlRect().center());
    ASSERT_TRUE(waitUntil([&] { return w->transferStatusText() == QStringLiteral("已暂停"); }));
}

TEST_F(FileBlockTest, ServerNamesNeverLeaveTheUsersFolder) {
    // Two names climb out of the folder, one with each kind of slash. CON is a reserved device
    // name on Windows, and the last one holds characters that Windows does not allow in file
    // names.
    for (const QString name : {QStringLiteral("..\\..\\x.pdf"), QStringLiteral("../../../etc/x.pdf"),
                               QStringLiteral("CON"), QStringLiteral("a:b|c.pdf")}) {
        SCOPED_TRACE(name.toStdString());
        ContentBean note = fileNote("evil", name, 10);
        FileBlockModel model(&note, deps);
        EXPECT_TRUE(TransferFilePath::isInside(model.localPath(), userHome() + "/file"))
            << model.localPath().toStdString();
    }
}

TEST_F(FileBlockTest, TranscribableAudioShowsTheVoiceBarWhenOffered) {
    Media m;
    m.id = "au1";
    m.name = "talk.mp3";
    m.size = 10;
    m.duration = 40;
    m.path = "test/7/au1.mp3";
    ContentBean note = fileNote("au1", "talk.mp3", 10);
    // Replaces the helper's attachment with one that has a duration, which the bar's time and the
    // play call below depend on.
    note.attachment = MediaList{m};
    // Built before the offer is switched on. The same note gives no bar here and a bar below, so
    // only the offer makes the difference.
    auto plain = block(&note);
    EXPECT_EQ(plain->voiceBar(), nullptr);
    aiOffered = true;
    auto w = block(&note);
    ASSERT_NE(w->voiceBar(), nullptr);
    EXPECT_EQ(w->voiceBar()->timeText(), "00:40");
    EXPECT_EQ(w->voiceBar()->barWidth(), 300);
    // A tap on the bar plays; a tap on its summary entry never does.
    QTest::mouseClick(w->voiceBar(), Qt::LeftButton, {}, {50, 20});
    // The play carries the note's id and the duration in seconds, the same 40 that the bar shows
    // as 00:40.
    EXPECT_EQ(plays, (QStringList{"note-au1:40"}));
    AiStatusControl* entry = w->voiceBar()->summaryEntry();
    QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
    EXPECT_EQ(plays.size(), 1);
    EXPECT_EQ(tracker.clicks, (QStringList{"note-au1"}));
    // The list is compared as a whole, so it also shows that playing from the bar records no
    // point.
    EXPECT_EQ(points, (QList<PointActionType>{PointActionType::clickAiAudioParse}));
}

TEST_F(FileBlockTest, AFailedStartMarksTheAttachmentAndTheEntryOffersRetry) {
    aiOffered = true;
    ContentBean note = fileNote("au2", "talk.mp3", 10);
    auto w = block(&note);
    ASSERT_NE(w->voiceBar(), nullptr);
    AiStatusControl* entry = w->voiceBar()->summaryEntry();
    EXPECT_EQ(entry->text(), QStringLiteral("AI总结"));
    // The tracker reports state 1 for this note, then a failure without a model.
    tracker.report("note-au2", AiParseReport{"note-au2", 1, 37.6}, note);
    // The progress of 37.6 is rounded to 38 and not cut to 37.
    EXPECT_EQ(entry->text(), QStringLiteral("总结中 38%"));
    // The failure arrives on a copy. The state found in the test's own note afterwards was
    // therefore written there by the block.
    ContentBean failed = note;
    (*failed.attachment)[0].embeddingStatus = 3;
    tracker.report("note-au2", std::nullopt, failed);
    EXPECT_EQ(note.attachment->first().embeddingStatus, 3);
    w->setNote(&note);  // the host rebuilds: a report that is not done takes the attachment's state
    // The bar is fetched again after the rebuild, and the entry pointer taken earlier is not used
    // any more, since the old widgets may be gone.
    ASSERT_NE(w->voiceBar(), nullptr);
    EXPECT_EQ(w->voiceBar()->summaryEntry()->text(), QStringLiteral("点击重试"));
    EXPECT_TRUE(w->voiceBar()->summaryEntry()->showsArrow());
}

TEST_F(FileBlockTest, VoiceEndSummaryButtonBySummaryStatus) {
    struct Case {
        std::optional<qint64> status;
        const char* text;
        const char* onTap;
    };
    // Only 2 and 3 react to a tap: 2 opens the detail and 3 starts the summary again. Status 1
    // shows its text but does nothing, and a missing or unknown status such as 7 shows no text at
    // all.
    const Case cases[] = {{std::nullopt, "", ""},
                          {1, "处理中", ""},
                          {2, "查看总结", "detail"},
                          {3, "总结失败", "summary"},
                          {7, "", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.value_or(-1));
        points.clear();
        QStringList calls;
        ContentBean n = fileNote("ve", "voice.m4a", 1);
        n.summaryStatus = c.status;
        // The order of the two callbacks matters: first the one that starts a summary, then the
        // one that opens the detail. Swapping them would still compile.
        VoiceEndTransferButWidget button(
            n, {[&] { calls.append("summary"); }, [&] { calls.append("detail"); }}, deps);
        button.resize(120, 20);
        button.show();
        EXPECT_EQ(button.text(), QString::fromUtf8(c.text));
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 10));
        EXPECT_EQ(calls.join(","), QString::fromLatin1(c.onTap));
        // A missing status compares unequal to 2, so the point is expected for the detail tap
        // alone. Clearing the points at the start of each round keeps that tap from counting for
        // later cases.
        EXPECT_EQ(points.contains(PointActionType::clickSummaryParseLook), c.status == 2);
    }
}

}  // namespace
}  // namespace vorlen::controls
