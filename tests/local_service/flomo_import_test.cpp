// The service's import of a stored flomo export: the export of three memos becomes three notes
// once, and every hostile archive ends the task failed with nothing stored.
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "local_service/local_service.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/flomo_import.h"
#include "local_service/routes/import_state.h"
#include "local_service/routes/transfer_state.h"
#include "support/flomo_zip.h"
#include "support/test_support.h"

namespace vorlen::local {
namespace {

using test::FlomoMemoSpec;
using test::makeZip;
using test::ZipEntry;

// The service lives in the test's own process, so a test can put objects into its state and read
// tasks and notes from it directly, while the import itself is still asked for over HTTP.
class FlomoImportTest : public ::testing::Test {
protected:
    // A zero counts as failure to listen, and a fatal failure here keeps the test body from
    // running.
    void SetUp() override { ASSERT_NE(service.listen(), 0); }

    /// Posts an import task of `zip` stored under `key` as the client does; the task's id.
    qint64 importZip(const QByteArray& zip, const QString& key = QStringLiteral("import/x.zip")) {
        // The archive goes straight into the storage map under the key that the request then names
        // in `path`; no upload takes place.
        service.state<TransferState>().objects.insert(key, zip);
        QNetworkRequest request(QUrl(service.baseUrl() + "/v1/import"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("token", "tok");
        const QJsonObject body{
            {"name", "x.zip"},
            {"hash", QString::fromLatin1(QCryptographicHash::hash(zip, QCryptographicHash::Md5).toHex())},
            {"path", key},
            {"size", zip.size()},
            {"source", 1}};
        QNetworkReply* reply = network.post(request, QJsonDocument(body).toJson());
        // The spy is attached before the event loop runs again, so `finished` cannot slip by
        // between the post and the wait.
        QSignalSpy done(reply, &QNetworkReply::finished);
        EXPECT_TRUE(done.wait(15000));
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        // The default of -1 keeps an answer without a code from passing as 0.
        EXPECT_EQ(answer.value("data").toObject().value("code").toInt(-1), 0);
        const qint64 id = answer.value("data").toObject().value("id").toInteger();
        // The answer comes before the import is done. The wait ends once the task exists and has
        // left status 1; the tests below expect 2 for success and 3 for failure. These are EXPECTs
        // because a function returning a value cannot use ASSERT.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                return service.state<ImportState>().task(id) &&
                       service.state<ImportState>().task(id)->status != 1;
            },
            15000));
        return id;
    }
    // A user without notes is absent from the map and counts as 0.
    int noteCount() {
        return int(service.state<CoherentState>().notes.value(CoherentState::userOf(service, "tok")).size());
    }

    LocalService service;
    QNetworkAccessManager network;
};

TEST_F(FlomoImportTest, TheExportOfThreeMemosGivesThreeNotesOnceWithItsPictureInStorage) {
    const QByteArray zip = test::flomoFixture();
    const qint64 first = importZip(zip);
    ImportState::Task* task = service.state<ImportState>().task(first);
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(task->status, 2) << task->message.toStdString();
    EXPECT_EQ(task->total, 3);
    EXPECT_EQ(task->completedTotal, 3);
    ASSERT_EQ(noteCount(), 3);
    QStringList texts;
    // A note's content is JSON kept as a string: an array of ops whose first `insert` is the
    // memo's text. A wrong shape at any level gives an empty string, which the comparison below
    // then reports.
    for (const QJsonObject& note :
         service.state<CoherentState>().notes.value(CoherentState::userOf(service, "tok"))) {
        texts << QJsonDocument::fromJson(note.value("content").toString().toUtf8())
                     .array()
                     .at(0)
                     .toObject()
                     .value("insert")
                     .toString();
    }
    // Sorted so that the check does not hang on the order of the notes. By code unit 一 (4E00)
    // comes before 看 (770B) and 第 (7B2C).
    texts.sort();
    EXPECT_EQ(texts, QStringList({"一张图\n", "看这个 链接\n", "第一条 #读书\n"}));
    // A picture is stored under the SHA-256 of its bytes, so its key can be worked out here
    // without asking the import.
    const QByteArray digest =
        QCryptographicHash::hash(test::pictureBytes(), QCryptographicHash::Sha256).toHex();
    EXPECT_TRUE(service.state<TransferState>().objects.contains("import/" + QString::fromLatin1(digest)));

    // The same bytes under another storage key make a second task, which succeeds and adds
    // nothing.
    const qint64 again = importZip(zip, "import/y.zip");
    EXPECT_EQ(service.state<ImportState>().task(again)->status, 2);
    EXPECT_EQ(noteCount(), 3) << "memos already imported are not added again";
}

TEST_F(FlomoImportTest, EveryHostileArchiveEndsFailedWithNothingStored) {
    // One good memo goes into many of the archives, so a count of 0 shows that a bad entry
    // elsewhere keeps the good page out too.
    const QByteArray page = test::flomoHtml({{"2024-01-01 00:00:00", "<p>a</p>", {}}});
    QList<ZipEntry> many;
    for (int i = 0; i < 10000; ++i) {
        many.append({QByteArray("f/") + QByteArray::number(i), "x"});
    }
    // About 1.1 MB of markup, 100,000 elements deep; it has to end with the depth message and not
    // exhaust the stack.
    QByteArray nested = "<html><body>";
    nested += QByteArray("<div>").repeated(100000) + "x" + QByteArray("</div>").repeated(100000);
    nested += "</body></html>";
    struct Case {
        const char* name;
        QByteArray zip;
        QString reason;
    };
    // Each reason is compared word for word, so a case must fail for its own cause. The doubled
    // back-slashes are C++ escapes: the drive case is named C:\x.txt in the archive. The last case
    // begins with PK, so looking at the first two bytes is not enough to refuse it.
    const Case cases[] = {
        {"a parent step", makeZip({{"n.html", page}, {"../evil.txt", "evil"}}),
         QStringLiteral("文件名不合法")},
        {"an absolute name", makeZip({{"n.html", page}, {"/abs.txt", "abs"}}),
         QStringLiteral("文件名不合法")},
        {"a drive", makeZip({{"n.html", page}, {"C:\\x.txt", "x"}}), QStringLiteral("文件名不合法")},
        {"a back-slashed parent step", makeZip({{"n.html", page}, {"a\\..\\..\\x.txt", "x"}}),
         QStringLiteral("文件名不合法")},
        {"a symlink", makeZip({{"n.html", page}, {"link", "/etc/passwd", true}}),
         QStringLiteral("不支持链接文件")},
        {"an encrypted entry", makeZip({{"n.html", page}, {"secret.txt", "secret", false, true}}),
         QStringLiteral("不支持加密的文件")},
        {"an entry inflating past its size", test::withDeclaredSize(makeZip({{"n.html", page}}), 10),
         QStringLiteral("笔记文件无法读取")},
        {"10,000 entries", makeZip(many), QStringLiteral("文件数量超出限制")},
        {"bad UTF-8",
         makeZip({{"n.html", QByteArray("<html><body><div class=\"memo\">\xff\xfe</div></body></html>")}}),
         QStringLiteral("笔记文件不是UTF-8编码")},
        {"100,000 nested divs", makeZip({{"n.html", nested}}), QStringLiteral("笔记文件层级过深")},
        {"a picture outside the export",
         makeZip({{"n.html", test::flomoHtml({{"2024-01-01 00:00:00", "<p>a</p>", {"../../x.png"}}})}}),
         QStringLiteral("图片路径不合法")},
        {"a picture that is no entry",
         makeZip({{"n.html", test::flomoHtml({{"2024-01-01 00:00:00", "<p>a</p>", {"file/none.png"}}})}}),
         QStringLiteral("图片不在导出文件中")},
        {"no page", makeZip({{"a.txt", "a"}}), QStringLiteral("未找到笔记文件")},
        {"not a zip", QByteArray("PK not really"), QStringLiteral("文件不是有效的zip")},
    };
    for (const Case& c : cases) {
        // An archive the helper failed to build would otherwise test something other than its
        // case.
        ASSERT_FALSE(c.zip.isEmpty()) << c.name;
        // Counted before importZip(), which adds the upload. The service is shared by the cases,
        // and each case's name gives its own key, so exactly one object is added per pass.
        const qsizetype objectsBefore = service.state<TransferState>().objects.size();
        const qint64 id = importZip(c.zip, QStringLiteral("import/") + QString::fromLatin1(c.name));
        const ImportState::Task* task = service.state<ImportState>().task(id);
        ASSERT_NE(task, nullptr) << c.name;
        EXPECT_EQ(task->status, 3) << c.name;
        EXPECT_EQ(task->message, c.reason) << c.name;
        EXPECT_EQ(noteCount(), 0) << c.name;
        EXPECT_EQ(service.state<TransferState>().objects.size(), objectsBefore + 1)
            << c.name << ": only the upload itself is stored";
    }
}

TEST(FlomoEntryNames, RefusedNamesAreTheOnesThatCouldLeaveTheirFolder) {
    struct Case {
        QByteArray name;
        bool refused;
    };
    // Refused are an empty name, a leading slash or back-slash, a drive prefix, and `..` as a
    // whole step between either kind of separator. `a\..\b` is refused although it resolves inside
    // the folder; `..a` and `..b` merely begin with dots and pass.
    const Case cases[] = {
        {"", true},         {"../a", true},   {"a/../../b", true}, {"/a", true},
        {"\\a", true},      {"C:\\a", true},  {"c:a", true},       {"a\\..\\b", true},
        {"a/b.png", false}, {"..a/b", false}, {"a/..b/c", false},  {"中文/图.png", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isHostileEntryName(c.name), c.refused) << c.name.toStdString();
    }
}

}  // namespace
}  // namespace vorlen::local
