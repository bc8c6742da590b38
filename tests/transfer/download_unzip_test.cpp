/*
 * Runs the download-and-unzip stream against archives served by the local test service and checks
 * the states it reports, what lies on disk afterwards and which archives are refused. run() puts a
 * service path behind the base URL and passes it to fetch(), which gathers the emitted states
 * until one is marked done; the tests then read that list and the target folder. The archive
 * limits are set through a static call, so tear-down has to reset them. The last test calls the
 * extractor's name check directly, without a download.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "transfer/isolate_download_service.h"
#include "transfer/zip_extractor.h"
#include "transfer_fixture.h"

namespace vorlen::test {
namespace {

// Runs within one test share the archive path and the target folder, so what one run leaves is
// there for the next. Loops that need an empty target remove it first.
class UnzipTest : public TransferTest {
protected:
    void TearDown() override {
        // Empty braces put the default limits back. The bounds test lowers the total to 1 MiB,
        // which would otherwise hold for later tests in the same process.
        IsolateDownloadService::setArchiveLimits({});
        TransferTest::TearDown();
    }
    QList<DownloadUnzipState> run(const QString& path) { return fetch(service->baseUrl() + path); }
    QList<DownloadUnzipState> fetch(const QString& url) {
        QList<DownloadUnzipState> states;
        DownloadUnzipStream* s =
            IsolateDownloadService::downloadAndUnzip({url, home->filePath("tmp/export.zip"), target()});
        // The stream is connected only after the call has returned, so a state emitted inside the
        // call would be missed. Even a URL refused at once has to report later.
        QObject::connect(s, &DownloadUnzipStream::state,
                         [&states](const DownloadUnzipState& st) { states.append(st); });
        // A generous bound: the archive of 100,001 entries is built, served and walked in a few
        // seconds, many more with every core busy.
        EXPECT_TRUE(waitUntil([&] { return !states.isEmpty() && states.last().done; }, 60000));
        return states;
    }
    QString target() const { return home->filePath("export/out"); }
    /// Every file and folder under the target.
    QStringList unpacked() const {
        QStringList out;
        // Hidden entries and folders count too, so a dot-named partial file or an empty folder is
        // enough to fail a check for an empty target.
        QDirIterator it(target(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            out << it.next();
        }
        return out;
    }
    /// The run failed as the user sees it, for the reason given, and left nothing behind.
    void expectRefused(const QList<DownloadUnzipState>& states, const QString& reason, const QString& what) {
        // Guards the last() calls below, which need a non-empty list. It ends this helper only,
        // not the calling test.
        ASSERT_FALSE(states.isEmpty()) << what.toStdString();
        EXPECT_EQ(states.last().message, "操作失败") << what.toStdString();
        EXPECT_TRUE(states.last().done);
        EXPECT_TRUE(states.last().error && states.last().error->contains(reason))
            << what.toStdString() << ": " << states.last().error.value_or("none").toStdString();
        EXPECT_EQ(unpacked(), QStringList()) << what.toStdString();
    }
    // Folds neighbouring states with the same message into one, so the number of progress steps
    // does not matter: download, download, unzip, done gives three entries.
    QStringList messages(const QList<DownloadUnzipState>& states) {
        QStringList out;
        for (const auto& s : states) {
            if (out.isEmpty() || out.last() != s.message) {
                out << s.message;
            }
        }
        return out;
    }
};

TEST_F(UnzipTest, GoodArchiveReportsOrderedProgressAndUnpacks) {
    const auto states = run("/archives/good.zip");
    EXPECT_EQ(messages(states), QStringList({"正在下载资源包", "正在解压文件", "完成"}));
    // Carried over from downloading into unzipping, so progress may not fall back when the phase
    // changes.
    double last = 0;
    for (const auto& s : states) {
        if (s.progress) {
            EXPECT_GE(*s.progress, last);
            EXPECT_LE(*s.progress, 1.0);
            last = *s.progress;
        }
    }
    EXPECT_FALSE(states.last().error);
    QFile a(target() + "/notes/a.md");
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(a.readAll()), "# 第一篇\n");
    EXPECT_EQ(QFileInfo(target() + "/notes/b.md").size(), 20000);
    EXPECT_TRUE(QFileInfo::exists(home->filePath("tmp/export.zip")));  // the caller deletes it
}

TEST_F(UnzipTest, WithoutALengthThereAreNoDownloadingStates) {
    const auto states = run("/archives-nolength/good.zip");
    EXPECT_EQ(messages(states), QStringList({"正在解压文件", "完成"}));
}

TEST_F(UnzipTest, FailuresEndTheRunWithOperationFailed) {
    const auto corrupt = run("/archives/corrupt.zip");
    // Only the last two messages are compared, so any downloading states before them do not
    // matter.
    EXPECT_EQ(messages(corrupt).mid(messages(corrupt).size() - 2), QStringList({"正在解压文件", "操作失败"}));
    EXPECT_TRUE(corrupt.last().done);
    EXPECT_TRUE(corrupt.last().error);

    const auto missing = run("/archives/none.zip");
    EXPECT_EQ(messages(missing), QStringList({"操作失败"}));
    // The corrupt run used the same archive path, so this also shows that none of its file
    // remains.
    EXPECT_FALSE(QFileInfo::exists(home->filePath("tmp/export.zip")));
}

// The archive's first entry would replace a file the folder holds; its second fails its CRC.
TEST_F(UnzipTest, AnEntryFailingItsCheckLeavesTheFilesTheFolderHeldAsTheyWere) {
    ASSERT_TRUE(QDir().mkpath(target()));
    QFile keep(target() + "/keep.txt");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("the user's own");
    keep.close();
    const auto states = run("/archives/bad-crc.zip");
    EXPECT_EQ(states.last().message, "操作失败");
    ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
    EXPECT_EQ(keep.readAll(), "the user's own");
    EXPECT_EQ(unpacked(), QStringList({target() + "/keep.txt"})) << "no entry and no part left behind";
}

TEST_F(UnzipTest, EntriesThatLeaveTheFolderRejectTheWholeArchive) {
    for (const char* name :
         {"/archives/evil.zip", "/archives/absolute.zip", "/archives/drive.zip", "/archives/symlink.zip"}) {
        QDir(target()).removeRecursively();
        const auto states = run(name);
        EXPECT_EQ(states.last().message, "操作失败") << name;
        EXPECT_TRUE(states.last().error && states.last().error->contains("rejected")) << name;
        EXPECT_FALSE(QFileInfo::exists(target() + "/ok.txt")) << name;  // nothing written at all
    }
    // One level above the target export/out, which is where a leading "../" leads.
    EXPECT_FALSE(QFileInfo::exists(home->filePath("export/evil.txt")));
    EXPECT_FALSE(QFileInfo::exists("/tmp/vorlen-absolute.txt"));
    EXPECT_FALSE(QFileInfo::exists(target() + "/link"));
}

TEST_F(UnzipTest, NamesWindowsWouldNotStoreAsGivenRefuseTheWholeArchive) {
    // Covers a stream suffix, device names in mixed case or with extensions, a trailing dot or
    // space in a file or folder part, reserved characters and a control character.
    const char* refused[] = {"a.txt:hidden", "CON",    "aux.txt",    "nul.tar.gz", "Com1.log", "LPT9",
                             "trailing.",    "space ", "dir./x.txt", "dir /x.txt", "a<b.txt",  "a>b.txt",
                             "a|b.txt",      "a?b",    "a*b",        "q\"b.txt",   "tab\tx",   "con .txt"};
    for (const char* name : refused) {
        QDir(target()).removeRecursively();
        // Percent-encoding lets the name arrive unchanged in the query: "a?b" is sent as a%3Fb.
        const auto states = run(QStringLiteral("/archives-named?entry=") + QUrl::toPercentEncoding(name));
        expectRefused(states, "rejected", name);
    }
    // Names that only resemble the forbidden ones unpack as they are.
    for (const char* name :
         {"connect.txt", "aux1.txt", "COM10", "a.b.c", "notes/x..y.md", "CON-notes/a.md"}) {
        QDir(target()).removeRecursively();
        const auto states = run(QStringLiteral("/archives-named?entry=") + QUrl::toPercentEncoding(name));
        EXPECT_EQ(states.last().message, "完成") << name;
        EXPECT_TRUE(QFileInfo::exists(target() + "/" + name)) << name;
    }
}

// The first check expects the reason to quote the default total, 2 GiB, so it has to run before
// the limit is lowered for the third.
TEST_F(UnzipTest, ArchivesPastTheirBoundsWriteNothing) {
    // Declared sizes are checked before the first byte is written (3 GiB in a few bytes).
    expectRefused(run("/archives/declared-bomb.zip"), "declare more than 2147483648 bytes", "declared");
    // One entry past the count bound.
    expectRefused(run("/archives/many-100001.zip"), "more than 100000 entries", "many");
    // An entry that declares 1,000 bytes and inflates to 4 MiB: writing stops at the bound and what
    // was written goes again.
    IsolateDownloadService::setArchiveLimits({.maxTotalBytes = 1024 * 1024});
    expectRefused(run("/archives/actual-bomb-4.zip"), "size limit", "actual");
}

TEST_F(UnzipTest, OnlyHttpsArchivesAreFetchedFromOtherMachines) {
    // The ftp URL points at this machine and is refused all the same: loopback excuses plain http
    // only.
    for (const QString url : {QStringLiteral("http://example.com/export.zip"),
                              QStringLiteral("ftp://127.0.0.1/export.zip"), QStringLiteral("export.zip")}) {
        const auto states = fetch(url);
        EXPECT_EQ(states.size(), 1) << url.toStdString();
        expectRefused(states, "https", url);
    }
    // Plain http is fine on this machine: the local service is loopback.
    EXPECT_EQ(fetch(service->baseUrl() + "/archives/good.zip").last().message, "完成");
}

TEST(ZipExtractorTest, RejectsNamesThatCouldEscape) {
    for (const char* bad : {"../x", "a/../../x", "/etc/x", "\\x", "C:x", "c:/x", "a\\..\\x", ""}) {
        EXPECT_FALSE(ZipExtractor::rejectReason(bad).isEmpty()) << bad;
    }
    // Two dots matter only as a whole path part, so "a..b" passes where "a/../../x" does not.
    for (const char* good : {"a/b.txt", "a..b/c", "notes/", "x..y"}) {
        EXPECT_TRUE(ZipExtractor::rejectReason(good).isEmpty()) << good;
    }
}

}  // namespace
}  // namespace vorlen::test
