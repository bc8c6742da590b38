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
    explicit PickingDialogs(QString folder) : _folder(std::move(folder)) {
        FileDialogService::setInstance(this);
    }
    ~PickingDialogs() override { FileDialogService::setInstance(nullptr); }
    QCoro::Task<QStringList> run(FileDialogRequest) override {
        ++asked;
        co_return cancel ? QStringList{} : QStringList{_folder};
    }
    int asked = 0;
    bool cancel = false;

private:
    QString _folder;
};

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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
    test::runTask(list->imageCopy(source, "fb"));
    run("downOther", "img");
    const QStringList written = QDir(dir.filePath("out")).entryList(QDir::Files);
    ASSERT_EQ(written.size(), 1) << written.join(",").toStdString();
    EXPECT_FALSE(written.first().contains(':') || written.first().contains('?') ||
                 written.first().contains('\\'));
    EXPECT_TRUE(written.first().endsWith(".png"));
    EXPECT_EQ(fileBytes(dir.filePath("out/") + written.first()), "PICTURE-B");
    EXPECT_TRUE(list->savingNoteIds().isEmpty());
}

TEST_F(SaveAttachmentTest, AnExistingFileIsReplacedOnlyWhenTheUserAgrees) {
    PickingDialogs picking(dir.filePath("out"));
    QFile existing(dir.filePath("out/a.png"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("OLD");
    existing.close();
    std::optional<bool> answer = false;
    FileSelectHelper::setExistPrompt([&](QString) -> QCoro::Task<std::optional<bool>> { co_return answer; });
    test::runTask(list->imageCopy(source, "fa"));

    run("downOther", "img");
    EXPECT_EQ(fileBytes(dir.filePath("out/a.png")), "OLD");
    answer = true;
    run("downOther", "img");
    EXPECT_EQ(fileBytes(dir.filePath("out/a.png")), "PICTURE-B");
    FileSelectHelper::setExistPrompt({});
}

TEST_F(SaveAttachmentTest, NothingIsSavedWithoutThePictureOrWhenTheUserCancels) {
    PickingDialogs picking(dir.filePath("out"));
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
    run("downOther", "doc");
    EXPECT_TRUE(toasted("保存失败，请重试"));
    EXPECT_TRUE(QDir(dir.filePath("out")).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(list->savingNoteIds().isEmpty()) << "the same note can be saved again";
}
