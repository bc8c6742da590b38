// Saving a note's picture or attachment into a folder the user picks ("附件另存为").
#include "note_ops_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "foundation/file_dialog_service.h"
#include "foundation/file_select_helper.h"

using namespace vorlen;

namespace {

/// The user at the folder dialog.
class PickingDialogs final : public FileDialogService {
public:
    // Construction installs the object as the process-wide dialog service, so the newest one
    // answers. The fixture's own member has an empty folder; a test that wants to save creates a
    // local one afterwards, which takes its place.
    explicit PickingDialogs(QString folder) : _folder(std::move(folder)) {
        FileDialogService::setInstance(this);
    }
    // This clears the service whichever object is installed. Once a test's local object is gone,
    // the fixture's member is not put back.
    ~PickingDialogs() override { FileDialogService::setInstance(nullptr); }
    // The question is counted before the answer is chosen, so a cancelled dialog counts too.
    // Cancelling is reported as an empty list.
    QCoro::Task<QStringList> run(FileDialogRequest) override {
        ++asked;
        co_return cancel ? QStringList{} : QStringList{_folder};
    }
    int asked = 0;
    bool cancel = false;

private:
    QString _folder;
};

// A file that can't be opened reads as empty, so a missing file fails a comparison of contents and
// doesn't stop the test.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The usual course of a test is to right-click a picture with imageCopy, which makes it the list's
// current picture, and then to run the "downOther" command on the note. The img note has two
// pictures, so the file id has to decide which one is meant; the doc note has a plain attachment
// and needs no right click.
class SaveAttachmentTest : public test::NoteOpsTest {
protected:
    void SetUp() override {
        NoteOpsTest::SetUp();
        source = dir.filePath("shown.png");
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PICTURE-B");
        f.close();
        QDir(dir.path()).mkdir("out");
        // The raw string keeps both backslashes and JSON turns them into one, so the second path
        // ends in ..\evil:b?.png. That name holds a step to the parent folder and characters that
        // Windows forbids in file names.
        storeNote(
            "img", 1700000001,
            {{"type", "2"},
             {"attachment",
              R"([{"file_id":"fa","path":"u1/image/a.png"},{"file_id":"fb","path":"u1/image/..\\evil:b?.png"}])"}});
        storeNote(
            "doc", 1700000002,
            {{"type", "5"}, {"attachment", R"([{"file_id":"fd","path":"u1/file/report.pdf","url":"x"}])"}});
        showPage();
    }
    QTemporaryDir dir;
    QString source;
    PickingDialogs dialogs{QString()};
};

}  // namespace

TEST_F(SaveAttachmentTest, TheRightClickedPictureIsSavedUnderItsSafeNameInsideTheChosenFolder) {
    PickingDialogs picking(dir.filePath("out"));
    // runTask finishes the load first, so the picture is there when the save starts.
    test::runTask(list->imageCopy(source, "fb"));
    run("downOther", "img");
    // The listing covers just the chosen folder; a file written beside or above it would be
    // missing here and the count would be 0.
    const QStringList written = QDir(dir.filePath("out")).entryList(QDir::Files);
    ASSERT_EQ(written.size(), 1) << written.join(",").toStdString();
    EXPECT_FALSE(written.first().contains(':') || written.first().contains('?') ||
                 written.first().contains('\\'));
    EXPECT_TRUE(written.first().endsWith(".png"));
    EXPECT_EQ(fileBytes(dir.filePath("out/") + written.first()), "PICTURE-B");
    // A finished save has to release the note, or it would still count as being saved.
    EXPECT_TRUE(list->savingNoteIds().isEmpty());
}

TEST_F(SaveAttachmentTest, AnExistingFileIsReplacedOnlyWhenTheUserAgrees) {
    PickingDialogs picking(dir.filePath("out"));
    QFile existing(dir.filePath("out/a.png"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("OLD");
    existing.close();
    std::optional<bool> answer = false;
    // The prompt captures answer by reference and reads it when asked, so changing the variable
    // later changes the reply without installing a new prompt.
    FileSelectHelper::setExistPrompt([&](QString) -> QCoro::Task<std::optional<bool>> { co_return answer; });
    // The path of fa ends in a.png, which is the name of the file already in the folder.
    test::runTask(list->imageCopy(source, "fa"));

    run("downOther", "img");
    EXPECT_EQ(fileBytes(dir.filePath("out/a.png")), "OLD");
    answer = true;
    // There is no second right click: the loaded picture must survive a refused save.
    run("downOther", "img");
    EXPECT_EQ(fileBytes(dir.filePath("out/a.png")), "PICTURE-B");
    // The prompt is held statically and refers to a local variable, so it has to be removed before
    // the test returns.
    FileSelectHelper::setExistPrompt({});
}

TEST_F(SaveAttachmentTest, NothingIsSavedWithoutThePictureOrWhenTheUserCancels) {
    PickingDialogs picking(dir.filePath("out"));
    // No picture was right-clicked yet, so the command ends with its toast before the folder
    // dialog opens.
    run("downOther", "img");
    EXPECT_TRUE(toasted("图片加载失败，请重试"));
    EXPECT_EQ(picking.asked, 0);

    picking.cancel = true;
    test::runTask(list->imageCopy(source, "fa"));
    run("downOther", "img");
    EXPECT_EQ(picking.asked, 1);
    EXPECT_TRUE(QDir(dir.filePath("out")).entryList(QDir::Files).isEmpty());
}

TEST_F(SaveAttachmentTest, AnAttachmentThatCannotBeSignedEndsWithTheSaveFailure) {
    PickingDialogs picking(dir.filePath("out"));
    // No right click comes first, because this note's attachment is fetched by its stored path and
    // not taken from the current picture.
    run("downOther", "doc");
    EXPECT_TRUE(toasted("保存失败，请重试"));
    EXPECT_TRUE(QDir(dir.filePath("out")).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(list->savingNoteIds().isEmpty()) << "the same note can be saved again";
}

namespace {

/// Pictures that are only in the storage: each stored path signs to an address of the local
/// service, the first one slow (its body arrives in four pieces 150 ms apart).
class StoredPicturesTest : public SaveAttachmentTest {
protected:
    // The base fixture has to run first, since the new list is built on its controller and the
    // addresses on its service. The list it made is then replaced by one whose signing the tests
    // control.
    void SetUp() override {
        SaveAttachmentTest::SetUp();
        notes::ContentListDeps deps;
        deps.host = controller.get();
        deps.online = [this] { return isOnline; };
        deps.signUrl = [this](QString path) -> QCoro::Task<std::optional<QString>> {
            // Refused requests are counted as well, because the counter rises before the switch is
            // looked at.
            ++signed_;
            if (!signing) {
                co_return std::nullopt;
            }
            const QString body = service->baseUrl() + "/v1/test/body?size=4000&type=image/png";
            // The path ending in a.png gets 4000 bytes of "a" in chunks of 1000, so it needs
            // several delays to arrive; the other path gets its 4000 bytes of "b" without a delay.
            // The fill letter later tells which picture was saved.
            co_return path.endsWith("a.png") ? body + "&fill=a&chunk=1000&delayMs=150" : body + "&fill=b";
        };
        list = std::make_unique<notes::ContentListController>(deps);
    }
    bool signing = true;
    int signed_ = 0;
};

}  // namespace

TEST_F(StoredPicturesTest, SavingWaitsForTheLastRightClickedPictureAndAnEarlierSlowerLoadNeverWins) {
    PickingDialogs picking(dir.filePath("out"));
    // Neither task is awaited here. A QCoro task starts running when it is called, so both loads
    // are under way together and the second right click overtakes the first.
    auto slow = list->imageCopy("u1/image/a.png", "fa");
    auto fast = list->imageCopy("u1/image/..\\evil:b?.png", "fb");
    ASSERT_TRUE(list->copyImageLoading().has_value());
    run("downOther", "img");  // chosen at once, before the picture has arrived
    const QStringList written = QDir(dir.filePath("out")).entryList(QDir::Files);
    ASSERT_EQ(written.size(), 1) << "saved once the load had finished";
    const QByteArray saved = fileBytes(dir.filePath("out/") + written.first());
    EXPECT_EQ(saved.size(), 4000);
    EXPECT_TRUE(saved.contains("bbbb")) << "the second right-clicked picture";
    // The slow load is run to its end after the save, so the checks below see what its late result
    // does.
    test::runTask(std::move(slow));
    EXPECT_EQ(list->copyImageFileId(), "fb");
    EXPECT_EQ(list->copyImageBytes(), saved) << "the first picture arriving later changes nothing";
    // Being overtaken is no failure, so the first load must stay silent.
    EXPECT_FALSE(toasted("图片加载失败"));
}

TEST_F(StoredPicturesTest, AFetchedPictureIsKeptAndTheNextRightClickTakesItFromTheCache) {
    // In this ordinary literal the two backslashes are one character, which makes it the same path
    // as the one stored in the note.
    test::runTask(list->imageCopy("u1/image/..\\evil:b?.png", "fb"));
    const QByteArray fetched = list->copyImageBytes();
    ASSERT_EQ(fetched.size(), 4000);
    const auto row =
        store().select("SELECT path FROM TABLE_FILE_CACHE WHERE userId = 'u1' AND fileId = 'fb'");
    ASSERT_TRUE(row && row->size() == 1);
    const QString kept = row->first().value("path").toString();
    EXPECT_TRUE(kept.endsWith(".png")) << kept.toStdString();
    EXPECT_TRUE(kept.contains("/image/")) << "in the user's picture folder";
    EXPECT_EQ(fileBytes(kept), fetched);

    // With signing off, a second trip to the storage would leave the picture empty and raise the
    // counter to 2. Equal bytes and a count of 1 therefore show that the cached file was used.
    signing = false;
    test::runTask(list->imageCopy("u1/image/..\\evil:b?.png", "fb"));
    EXPECT_EQ(list->copyImageBytes(), fetched) << "read from the cache, the storage not asked";
    EXPECT_EQ(signed_, 1);
    // Picture fa was not fetched in this test, so the cache can't help. The bytes of fb must be
    // cleared too, or a later save would write the wrong picture.
    test::runTask(list->imageCopy("u1/image/a.png", "fa"));
    EXPECT_TRUE(list->copyImageBytes().isEmpty()) << "no address: nothing, and no toast";
    EXPECT_TRUE(toasts.calls.empty());
}
