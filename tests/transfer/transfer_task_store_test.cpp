/*
 * Checks the names, paths and rows that transfers leave behind. The first two tests call the path
 * functions directly, the second with a temporary folder and a link in it. The TaskStoreTest cases
 * send tasks through toJson, the database helpers and fromMap, and look at what a second write
 * keeps as well as at what it changes.
 */
#include <QTemporaryDir>

#include "transfer/transfer_database_helper.h"
#include "transfer/transfer_file_path.h"
#include "transfer/transfer_task.h"
#include "transfer_fixture.h"

namespace vorlen::test {
namespace {

// A half-finished task with fixed times. Passing nullopt as noteId makes a write that does not
// know its note.
UploadTask uploadTask(const QString& id, std::optional<QString> noteId) {
    UploadTask t;
    t.id = id;
    t.url = "test/7/block/20260101/" + id + ".png";
    t.path = "/image/" + id + ".png";
    t.status = UploadStatus::uploading;
    t.progress = 5;
    t.total = 10;
    t.createdAt = 1;
    t.updatedAt = 2;
    t.blockTypeName = "image";
    t.noteId = noteId;
    return t;
}

TEST(TransferFilePathTest, CacheNamesFollowTheIdAndKeepTheExtension) {
    // The id replaces the base name and the extension stays. Each character that a file name may
    // not hold becomes one underscore, so "<>|" gives "___"; an empty id keeps the original name.
    EXPECT_EQ(TransferFilePath::cacheFileName("clip.MP4", "01J:AB"), "01J_AB.MP4");
    EXPECT_EQ(TransferFilePath::cacheFileName("clip.MP4", "<>|"), "___.MP4");
    EXPECT_EQ(TransferFilePath::cacheFileName("clip.MP4", ""), "clip.MP4");
    EXPECT_EQ(TransferFilePath::cacheFileName("noext", "id1"), "id1");
    // Names from the server can never name a folder or a device.
    EXPECT_EQ(TransferFilePath::cacheFileName("..", ""), "_");
    EXPECT_EQ(TransferFilePath::cacheFileName("CON.txt", ""), "_CON.txt");
    // The extension is cleaned too: "m?4" becomes "m_4".
    EXPECT_EQ(TransferFilePath::cacheFileName("a.m?4", "id"), "id.m_4");
    // A name from a page or the server never hides its real extension behind a bidi control
    // nor names a device before its first dot.
    const struct {
        QString name;
        QString safe;
    } names[] = {
        {QStringLiteral("invoice\u202Efdp.exe"), "invoicefdp.exe"},
        {QStringLiteral("\u2066x\u2069.pdf"), "x.pdf"},
        {QStringLiteral("a\u200E\u200F\u061C\u202A\u202B\u202C\u202D\u2067\u2068b"), "ab"},
        {"aux.txt", "_aux.txt"},
        {"CON.x", "_CON.x"},
        {"com1.tar", "_com1.tar"},
        {"lpt9", "_lpt9"},
        {"com10.txt", "com10.txt"},
        {"\u202E", "_"},
    };
    for (const auto& n : names) {
        EXPECT_EQ(TransferFilePath::sanitizeFileName(n.name), n.safe) << n.safe.toStdString();
    }

    const QString once = TransferFilePath::isolatedTaskPath("/d/x/clip.mp4", "id1");
    EXPECT_EQ(once, "/d/x/id1.mp4");
    // Applying the function to its own result changes nothing, so a path that was already isolated
    // can be passed again. Another id gives another path, which keeps two tasks with the same
    // source name apart.
    EXPECT_EQ(TransferFilePath::isolatedTaskPath(once, "id1"), once);
    EXPECT_NE(TransferFilePath::isolatedTaskPath("/d/x/clip.mp4", "id2"), once);
    EXPECT_EQ(statusText(UploadStatus::paused), "UploadStatus.paused");
    EXPECT_EQ(statusText(DownloadStatus::downloading), "DownloadStatus.downloading");
}

TEST(TransferFilePathTest, ContainmentIsJudgedOnPathsNotOnTextPrefixes) {
    QTemporaryDir dir;
    const QString home = dir.filePath("tavo/u7");
    QDir().mkpath(home + "/image");
    QDir().mkpath(dir.filePath("real"));
    QFile::link(dir.filePath("real"), home + "/linked");
    // A path that is not inside comes back from relativeTaskPath unchanged, while one inside is
    // normalised first: "/image/../image/b.png" becomes "/image/b.png". The home itself counts as
    // inside. None of the files exist, so the link case has to be judged by its folder.
    const struct {
        QString path;
        bool inside;
        QString relative;  // relativeTaskPath of the path
    } cases[] = {
        {home + "/image/a.png", true, "/image/a.png"},
        {home, true, "/"},
        {dir.filePath("tavo/u77/a.png"), false, dir.filePath("tavo/u77/a.png")},  // a longer name
        {home + "/../u8/a.png", false, home + "/../u8/a.png"},                    // leaves by ".."
        {home + "/image/../image/b.png", true, "/image/b.png"},
        {home + "/linked/c.png", false, home + "/linked/c.png"},  // a link that points outside
        {"/image/a.png", false, "/image/a.png"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TransferFilePath::isInside(c.path, home), c.inside) << c.path.toStdString();
        EXPECT_EQ(TransferFilePath::relativeTaskPath(c.path, home), c.relative) << c.path.toStdString();
    }
    // Relative task paths begin with the separator too; only full paths are kept as they are.
    EXPECT_EQ(TransferFilePath::resolveTaskPath("/image/a.png", home), home + "/image/a.png");
    EXPECT_EQ(TransferFilePath::resolveTaskPath(dir.filePath("real/x.png"), home),
              dir.filePath("real/x.png"));
    // An already resolved path is returned as it is, without a second home in front.
    EXPECT_EQ(TransferFilePath::resolveTaskPath(home + "/image/a.png", home), home + "/image/a.png");
    // A drive letter or a double backslash makes a path full on whatever platform the test runs.
    // One leading slash is not enough, because stored task paths begin that way.
    EXPECT_TRUE(TransferFilePath::isFullPath("C:/Users/u/a.png"));
    EXPECT_TRUE(TransferFilePath::isFullPath("\\\\server\\share\\a.png"));
    EXPECT_FALSE(TransferFilePath::isFullPath("/video/clip.mp4"));
    EXPECT_FALSE(TransferFilePath::isFullPath("video/clip.mp4"));
}

class TaskStoreTest : public TransferTest {};

TEST_F(TaskStoreTest, UpsertKeepsAStoredNoteIdAndRowsReadBack) {
    auto& uploads = UploadDatabaseHelper::instance();
    ASSERT_TRUE(uploads.upsertTask(uploadTask("f1", QString("note-1")).toJson()).ok());
    // This write changes status and progress but carries no note id. The row must end up with the
    // new values 10 and completed beside the old "note-1".
    UploadTask later =
        uploadTask("f1", std::nullopt).copyWith({.progress = 10, .status = UploadStatus::completed});
    ASSERT_TRUE(uploads.upsertTask(later.toJson()).ok());
    const auto rows = uploads.getTaskById("f1");
    ASSERT_EQ(rows.size(), 1);
    const auto back = UploadTask::fromMap(rows.first());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, UploadStatus::completed);
    EXPECT_EQ(back->progress, 10);
    EXPECT_EQ(back->noteId, QString("note-1"));
    // The callback is not part of the stored row, so a task that was read back has none.
    EXPECT_FALSE(back->completionCallback);

    // A map with one column is enough for an update; the row still passes fromMap afterwards, so
    // the required columns were kept.
    ASSERT_TRUE(uploads.updateTask("f1", db::RowMap{{"progress", 7}}).ok());
    EXPECT_EQ(UploadTask::fromMap(uploads.getTaskById("f1").first())->progress, 7);
    ASSERT_TRUE(uploads.upsertTask(uploadTask("f2", QString("note-1")).toJson()).ok());
    // Both rows must go, including f1, whose last full write had no note id and which is found
    // only through the one kept from the first.
    ASSERT_TRUE(uploads.deleteTasksByNoteId("note-1").ok());
    EXPECT_TRUE(uploads.getTaskById("f1").isEmpty());
    EXPECT_TRUE(uploads.getTaskById("f2").isEmpty());

    DownloadTask d;
    d.id = "d1";
    d.url = "https://x/y.mp4";
    d.path = "/video/d1.mp4";
    d.status = DownloadStatus::completed;
    d.blockTypeName = "video";
    ASSERT_TRUE(DownloadDatabaseHelper::instance().upsertTask(d.toJson()).ok());
    const auto dback = DownloadTask::fromMap(DownloadDatabaseHelper::instance().getTaskById("d1").first());
    ASSERT_TRUE(dback);
    EXPECT_EQ(dback->status, DownloadStatus::completed);
    // The lists are compared in order, so this fixes the sequence of the columns as well as their
    // names. Downloads have no noteId column.
    EXPECT_EQ(d.toJson().keys(), QStringList({"id", "url", "path", "status", "progress", "total", "createdAt",
                                              "updatedAt", "blockTypeName"}));
}

TEST_F(TaskStoreTest, MalformedRowsDoNotReadBack) {
    db::RowMap row = uploadTask("f1", std::nullopt).toJson();
    row.set("status", 9);
    EXPECT_FALSE(UploadTask::fromMap(row));
    // The status is put back to a value in range first, so the next refusals are due to progress
    // alone: once as text, once absent.
    row.set("status", 1);
    row.set("progress", "many");
    EXPECT_FALSE(UploadTask::fromMap(row));
    row.take("progress");
    EXPECT_FALSE(UploadTask::fromMap(row));
    // Column names come only from the task records.
    EXPECT_FALSE(UploadDatabaseHelper::instance().upsertTask(db::RowMap{{"id", "x"}, {"a; DROP", 1}}).ok());
}

}  // namespace
}  // namespace vorlen::test
