// Oversized text becomes a ".txt" file note; the unsent input survives a restart.
#include <QDirIterator>

#include "composer_fixture.h"
#include "editor/rich_document.h"
#include "foundation/key_value_store.h"
#include "support/fault_vfs.h"
#include "support/service_round_trip.h"

using namespace vorlen;
using namespace vorlen::test;
using notes::ContentBottomController;

// Checks what becomes of composer input depending on its length, the kind of file picked and the
// state of the store. The tests send through the fixture's composer and read the result from the
// folder of written files, the local note rows, the requests the service accepted and the toasts.
// The value from send() tells the outcomes apart: empty when the input goes out as text, true when
// it became a file, false when the store refused it. The cache tests edit the document and then
// look in AppStorageUtil, whose store outlives a single composer.
class TextNotesTest : public ComposerTest {
protected:
    void SetUp() override {
        ComposerTest::SetUp();
        track(*composer);
    }
    QStringList txtFiles() {
        QStringList out;
        // The iterator does not descend into subfolders. The second star in the filter lets in
        // names with a number before the extension, such as "输入 (1).txt". Directory order is not
        // fixed, hence the sort below.
        QDirIterator it(userHome() + "/file", {"* 输入*.txt"}, QDir::Files);
        while (it.hasNext()) {
            out << QFileInfo(it.next()).fileName();
        }
        out.sort();
        return out;
    }
};

TEST_F(TextNotesTest, NormalisedLengthDecidesTheLimit) {
    struct Case {
        const char* name;
        QString text;
        bool over;
    };
    // The limit is 6000 counted after normalising, and reaching it is still allowed. A final break
    // is dropped from the count, "\r\n" counts as one (2999 + 1 + 3000 = 6000, not over), and a
    // lone "\r" counts as one too (5999 + 1 + 1 = 6001, over).
    const Case cases[] = {
        {"exactly_6000", QString(6000, 'a'), false},
        {"6001", QString(6001, 'a'), true},
        {"6000_and_a_final_break", QString(6000, 'a') + "\n", false},
        {"crlf_counts_once", QString(2999, 'a') + "\r\n" + QString(3000, 'b'), false},
        {"cr_counts_once", QString(5999, 'a') + "\r" + "b", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ContentBottomController::normalizedInputText(c.text).size() > composer->textLimit(),
                  c.over);
    }
}

TEST_F(TextNotesTest, SixThousandCharactersStayTextAndOneMoreBecomesATxtNote) {
    EXPECT_EQ(send(*composer, QString(6000, 'a')), std::nullopt);
    ASSERT_TRUE(waitPosted(1));
    EXPECT_EQ(served().accepted.first().json.value("type").toInt(), 1);
    EXPECT_TRUE(txtFiles().isEmpty());

    // One character past the limit switches the road: the text goes byte for byte into a file, the
    // row gets another type, and the composer's own content string is left empty.
    EXPECT_EQ(send(*composer, QString(6001, 'b')), std::optional<bool>(true));
    const QStringList files = txtFiles();
    ASSERT_EQ(files.size(), 1);
    // A Windows-valid name: no ":" in the time.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d 输入\\.txt$")
                    .match(files.first())
                    .hasMatch())
        << files.first().toStdString();
    QFile written(userHome() + "/file/" + files.first());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QString(6001, 'b').toUtf8());
    const db::RowMap row = noteRow(lastCreated());
    EXPECT_EQ(row.value("type").toString(), "5") << "file";
    EXPECT_TRUE(composer->mainContentStr.isEmpty());
}

TEST_F(TextNotesTest, TwoTxtNotesInOneSecondKeepBothFiles) {
    const QDateTime at(QDate(2025, 3, 8), QTime(14, 5, 9));
    const QString folder = home->filePath("txt");
    QDir().mkpath(folder);
    const QString first = ContentBottomController::txtNoteFileName(at, folder);
    EXPECT_EQ(first, "2025-03-08 14-05-09 输入.txt");
    // The name is built from the time and the folder, so the file has to exist on disk before the
    // next call can see the clash and add a number.
    writeFile(folder + "/" + first, "one");
    const QString second = ContentBottomController::txtNoteFileName(at, folder);
    EXPECT_EQ(second, "2025-03-08 14-05-09 输入 (1).txt");
    writeFile(folder + "/" + second, "two");
    EXPECT_EQ(ContentBottomController::txtNoteFileName(at, folder), "2025-03-08 14-05-09 输入 (2).txt");

    // Through the send road, back to back: both files are kept.
    send(*composer, QString(7000, 'x'));
    // The two sends may fall in the same second or on either side of its turn. The number of files
    // is the same in both cases, so the names are not checked here.
    send(*composer, QString(7000, 'y'));
    EXPECT_EQ(txtFiles().size(), 2);
}

TEST_F(TextNotesTest, PasteThatWouldPassTheLimitGoesOutAsATxtNoteUnlessMediaArePicked) {
    composer->document().replace(0, 0, QString(5995, 'a'));
    // 5995 characters plus 5 make exactly 6000 and paste as text; 5995 plus 10 make 6005 and would
    // go out as a file. Once a picture is picked, the same 10 characters are pasted as text again.
    EXPECT_FALSE(composer->shouldPasteAsTxt("12345"));
    EXPECT_TRUE(composer->shouldPasteAsTxt("1234567890"));
    ASSERT_TRUE(runTask(composer->mediaController().addMediaFiles({picked("p.png")})).success);
    EXPECT_FALSE(composer->shouldPasteAsTxt("1234567890"));
}

TEST_F(TextNotesTest, RestoredEmptyInputNeverBecomesATxtNote) {
    // A new composer's document holds just its closing line break, which is not content worth a
    // file.
    EXPECT_FALSE(runTask(composer->sendCurrentInputAsTxtIfNeeded()));
    EXPECT_TRUE(txtFiles().isEmpty());
}

TEST_F(TextNotesTest, UnsentInputSurvivesARestartAndAnEmptiedInputDeletesIt) {
    composer->document().replace(0, 0, "draft for later");
    // The edit reaches the store at once; no timer or event loop run is needed before the key can
    // be seen.
    EXPECT_TRUE(AppStorageUtil::store().contains(ContentBottomController::kHomeCacheKey));
    AppStorageUtil::store().flush();
    // The order imitates a shutdown: the composer goes before the store it writes to is closed.
    // After init() the accessor is built anew on the reopened store, and then the new composer.
    composer.reset();
    AppStorageUtil::close();
    AppStorageUtil::init();
    kv = std::make_unique<notes::KeyValueStoreAccess>(AppStorageUtil::store());
    composer = makeComposer();
    ASSERT_TRUE(composer->restoreCachedInput());
    EXPECT_EQ(composer->document().plainText(), "draft for later\n");

    // The closing break cannot be part of the replaced range, so 15 of the 16 characters go.
    // Emptying the input removes the key instead of storing an empty draft.
    composer->document().replace(0, composer->document().length() - 1, QString());
    EXPECT_FALSE(AppStorageUtil::store().contains(ContentBottomController::kHomeCacheKey));
}

TEST_F(TextNotesTest, ABrokenCacheOpensEmpty) {
    // A string stands where a list is expected. Restoring reports false and leaves the document
    // empty.
    AppStorageUtil::store().put(ContentBottomController::kHomeCacheKey, QJsonValue("not a list"));
    auto fresh = makeComposer();
    EXPECT_FALSE(fresh->restoreCachedInput());
    EXPECT_EQ(fresh->document().plainText(), "\n");
}

TEST_F(TextNotesTest, TheSafetyBoxCachesNothing) {
    notes::ContentBottomOptions options;
    options.isSafetyBox = true;
    auto vault = makeComposer(options);
    vault->document().replace(0, 0, "secret draft");
    // Neither key may appear: the draft must not be cached under the box's own key, nor slip into
    // the home one.
    EXPECT_FALSE(AppStorageUtil::store().contains(ContentBottomController::kSafetyBoxCacheKey));
    EXPECT_FALSE(AppStorageUtil::store().contains(ContentBottomController::kHomeCacheKey));
}

TEST_F(TextNotesTest, FileNotesByKind) {
    runTask(composer->fileSelectChange(picked("report.pdf", 100)));
    const QString pdfNote = lastCreated();
    EXPECT_EQ(noteRow(pdfNote).value("type").toString(), "5") << "file";
    const QJsonArray attachment =
        QJsonDocument::fromJson(noteRow(pdfNote).value("attachment").toString().toUtf8()).array();
    ASSERT_EQ(attachment.size(), 1);
    EXPECT_TRUE(uploads->taskInMemory(attachment.first().toObject().value("file_id").toString()).has_value())
        << "a file note is queued";

    // The upper-case extension shows that the kind is recognised without regard to case.
    runTask(composer->fileSelectChange(picked("photo.PNG", 100)));
    ASSERT_TRUE(waitPosted(1));
    EXPECT_EQ(served().accepted.last().json.value("attachment").toArray().size(), 1);

    // Cleared so that the count of one below belongs to the missing file alone; nothing in this
    // test creates none.txt.
    toasts.calls.clear();
    runTask(composer->fileSelectChange(home->filePath("picked/none.txt")));
    EXPECT_EQ(toasts.calls.size(), 1u);
    EXPECT_TRUE(toasts.calls.front().contains("获取文件失败"));
}

// Runs the composer on a store whose disk can be made to fill up in the middle of a test.
class ComposerFullDiskTest : public ComposerTest {
protected:
    void SetUp() override {
        FaultVfs::install();  // before the store opens, so that the disk can be filled
        ComposerTest::SetUp();
        track(*composer);
    }
};

TEST_F(ComposerFullDiskTest,
       ANoteTheStoreRefusesKeepsTheInputShowsTheMessageAndIsPostedOnceWhenSpaceReturns) {
    editor::RichDocument& input = composer->document();
    input.replace(0, input.length() - 1, QStringLiteral("kept on a full disk"));
    const qsizetype listedBefore = page->contentList().size();
    FaultVfs::fillDisk();
    // A refused write must leave everything as it was: input, list and table. The same text is
    // then sent again with space available.
    EXPECT_EQ(send(*composer, "kept on a full disk"), std::optional<bool>(false));
    FaultVfs::disarm();
    EXPECT_TRUE(std::any_of(toasts.calls.cbegin(), toasts.calls.cend(), [](const QString& c) {
        return c.contains(ContentBottomController::kStoreFailed);
    }));
    EXPECT_EQ(input.plainText(), "kept on a full disk\n") << "the input is kept";
    EXPECT_EQ(page->contentList().size(), listedBefore) << "nothing is listed that is not stored";
    EXPECT_EQ(countRows("SELECT id FROM TABLE_NOTE_LIST"), 0);
    // Settling first gives a stray request time to arrive; without it the empty check could pass
    // too early. The second settling below does the same for a duplicate.
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_TRUE(served().accepted.isEmpty());

    EXPECT_EQ(send(*composer, "kept on a full disk"), std::nullopt);
    ASSERT_TRUE(waitPosted(1));
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_EQ(served().accepted.size(), 1) << "posted once";
    EXPECT_EQ(countRows("SELECT id FROM TABLE_NOTE_LIST"), 1);
    EXPECT_EQ(input.plainText(), "\n") << "emptied once stored";
}
