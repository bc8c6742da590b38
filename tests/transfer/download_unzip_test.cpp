#include <QDir>
#include <QFileInfo>

#include "transfer/isolate_download_service.h"
#include "transfer/zip_extractor.h"
#include "transfer_fixture.h"

namespace vorlen::test {
namespace {

class UnzipTest : public TransferTest {
protected:
    QList<DownloadUnzipState> run(const QString& path) {
        QList<DownloadUnzipState> states;
        DownloadUnzipStream* s = IsolateDownloadService::downloadAndUnzip(
            {service->baseUrl() + path, home->filePath("tmp/export.zip"), target()});
        QObject::connect(s, &DownloadUnzipStream::state,
                         [&states](const DownloadUnzipState& st) { states.append(st); });
        EXPECT_TRUE(waitUntil([&] { return !states.isEmpty() && states.last().done; }, 10000));
        return states;
    }
    QString target() const { return home->filePath("export/out"); }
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
    EXPECT_EQ(messages(corrupt).mid(messages(corrupt).size() - 2), QStringList({"正在解压文件", "操作失败"}));
    EXPECT_TRUE(corrupt.last().done);
    EXPECT_TRUE(corrupt.last().error);

    const auto missing = run("/archives/none.zip");
    EXPECT_EQ(messages(missing), QStringList({"操作失败"}));
    EXPECT_FALSE(QFileInfo::exists(home->filePath("tmp/export.zip")));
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
    EXPECT_FALSE(QFileInfo::exists(home->filePath("export/evil.txt")));
    EXPECT_FALSE(QFileInfo::exists("/tmp/vorlen-absolute.txt"));
    EXPECT_FALSE(QFileInfo::exists(target() + "/link"));
}

TEST(ZipExtractorTest, RejectsNamesThatCouldEscape) {
    for (const char* bad : {"../x", "a/../../x", "/etc/x", "\\x", "C:x", "c:/x", "a\\..\\x", ""}) {
        EXPECT_FALSE(ZipExtractor::rejectReason(bad).isEmpty()) << bad;
    }
    for (const char* good : {"a/b.txt", "a..b/c", "notes/", "x..y"}) {
        EXPECT_TRUE(ZipExtractor::rejectReason(good).isEmpty()) << good;
    }
}

}  // namespace
}  // namespace vorlen::test
