/*
 * Checks FileSelectHelper without opening a platform dialog. A fake FileDialogService records each
 * request and gives a scripted reply, so a test sets the reply, runs the helper's coroutine to its
 * end, then compares both the result and the request that the helper built. Results are optionals,
 * and an empty one covers cancelling as well as failure.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

#include "foundation/file_dialog_service.h"
#include "foundation/file_select_helper.h"
#include "support/test_support.h"

using namespace vorlen;

namespace {

/// Records each request and answers with `reply` (which may throw).
class FakeFileDialogService final : public FileDialogService {
public:
    // The request is stored before reply() runs, so it is recorded even when the reply throws. The
    // exception then reaches the helper at its co_await, as an error from a real dialog would.
    QCoro::Task<QStringList> run(FileDialogRequest request) override {
        requests.push_back(request);
        co_return reply();
    }
    std::vector<FileDialogRequest> requests;
    // An empty list stands for a cancelled dialog, which is the default answer.
    std::function<QStringList()> reply = [] { return QStringList{}; };
};

class FileSelectHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        existing = dir.filePath("a.pdf");
        // Creates an empty file; the path check needs it to exist, not to have content.
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        FileDialogService::setInstance(&service);
    }
    void TearDown() override {
        // Service and prompt are process-wide statics. Both are reset here, while the fixture's
        // members are still alive, so neither outlives the objects it refers to.
        FileDialogService::setInstance(nullptr);
        FileSelectHelper::setExistPrompt({});
    }
    void answer(QStringList paths) {
        // Captures the paths by value, because the reply is called after answer() has returned.
        service.reply = [paths] { return paths; };
    }

    QTemporaryDir dir;
    QString existing;
    FakeFileDialogService service;
};

}  // namespace

TEST_F(FileSelectHelperTest, PickFileGivesAnExistingPathFilteredToTheExtensions) {
    answer({existing});
    EXPECT_EQ(test::runTask(FileSelectHelper::onTapPickFile({"pdf", ".docx"})), existing);
    ASSERT_EQ(service.requests.size(), 1u);
    EXPECT_EQ(service.requests[0].mode, FileDialogRequest::Mode::OpenFile);
    // Extensions are accepted with or without the leading dot and joined into a single filter:
    // "pdf" and ".docx" give "*.pdf *.docx".
    EXPECT_EQ(service.requests[0].nameFilters, QStringList{"*.pdf *.docx"});

    EXPECT_TRUE(test::runTask(FileSelectHelper::onTapPickFile()));
    EXPECT_TRUE(service.requests[1].nameFilters.isEmpty());  // any file type
}

TEST_F(FileSelectHelperTest, EveryFailureOfPickFileIsAMissingResult) {
    // Four different failures must look the same to the caller: an empty optional and no
    // exception. The third row names a path that was never created, so it fails the existence
    // check.
    const std::vector<std::pair<const char*, std::function<QStringList()>>> replies{
        {"cancelled", [] { return QStringList{}; }},
        {"empty path", [] { return QStringList{QString()}; }},
        {"deleted after choosing", [this] { return QStringList{dir.filePath("gone.pdf")}; }},
        {"platform error", []() -> QStringList { throw std::runtime_error("no portal"); }},
    };
    for (const auto& [name, reply] : replies) {
        service.reply = reply;
        EXPECT_EQ(test::runTask(FileSelectHelper::onTapPickFile()), std::nullopt) << name;
    }
    FileDialogService::setInstance(nullptr);
    // The reply is a valid path again, so the empty result can come only from the missing service.
    answer({existing});
    EXPECT_EQ(test::runTask(FileSelectHelper::onTapPickFile()), std::nullopt) << "no dialog service";
}

TEST_F(FileSelectHelperTest, GalleryDefaultsToImagesAndKeepsTheDialogOrder) {
    answer({"/x/2.png", "/x/1.png"});  // no existence check here
    EXPECT_EQ(test::runTask(FileSelectHelper::onTapPickFromGallery({})),
              (QStringList{"/x/2.png", "/x/1.png"}));
    EXPECT_EQ(service.requests[0].mode, FileDialogRequest::Mode::OpenFiles);
    EXPECT_EQ(service.requests[0].nameFilters, QStringList{"*.png *.jpg *.jpeg *.gif *.bmp *.webp"});

    answer({"/x/only.png"});
    // The second argument turns off multiple selection; the mode becomes OpenFile, but the result
    // is still a list.
    EXPECT_EQ(test::runTask(FileSelectHelper::onTapPickFromGallery({}, false)), QStringList{"/x/only.png"});
    EXPECT_EQ(service.requests[1].mode, FileDialogRequest::Mode::OpenFile);

    // The previous reply is still in force; only the filter in the request matters here.
    test::runTask(FileSelectHelper::onTapPickFromGallery({"mp4"}));
    EXPECT_EQ(service.requests[2].nameFilters, QStringList{"*.mp4"});

    answer({});
    EXPECT_EQ(test::runTask(FileSelectHelper::onTapPickFromGallery({})), std::nullopt);
}

TEST_F(FileSelectHelperTest, FolderAndSaveTargets) {
    answer({dir.path()});
    EXPECT_EQ(test::runTask(FileSelectHelper::onSaveFile()), dir.path());
    EXPECT_EQ(service.requests[0].mode, FileDialogRequest::Mode::Folder);

    const QString target = dir.filePath("note.pdf");
    answer({target});
    // Both kinds of slash in the suggested name become underscores, so the name cannot be read as
    // a path: a/b\note.pdf becomes a_b_note.pdf.
    EXPECT_EQ(test::runTask(FileSelectHelper::onSaveFilePath("a/b\\note.pdf")), target);
    // A reference into the vector: read it before the next helper call, which may move the
    // elements.
    const FileDialogRequest& save = service.requests[1];
    EXPECT_EQ(save.mode, FileDialogRequest::Mode::Save);
    EXPECT_EQ(save.title, "另存为");
    EXPECT_EQ(save.suggestedName, "a_b_note.pdf");
    EXPECT_FALSE(QFile::exists(target));  // the caller writes the file

    answer({});
    EXPECT_EQ(test::runTask(FileSelectHelper::onSaveFile()), std::nullopt);
    EXPECT_EQ(test::runTask(FileSelectHelper::onSaveFilePath("x.pdf")), std::nullopt);
}

TEST_F(FileSelectHelperTest, ExistDialogReturnsThePromptsAnswer) {
    EXPECT_EQ(test::runTask(FileSelectHelper::showExistDialog("a.pdf")),
              std::nullopt);  // no prompt installed
    QString asked;
    std::optional<bool> answerToGive = true;
    // The prompt refers to locals of this test, so it must not run after the test body; TearDown
    // clears it.
    FileSelectHelper::setExistPrompt([&](QString name) -> QCoro::Task<std::optional<bool>> {
        asked = name;
        co_return answerToGive;
    });
    EXPECT_EQ(test::runTask(FileSelectHelper::showExistDialog("a.pdf")), true);
    EXPECT_EQ(asked, "a.pdf");
    answerToGive = false;
    EXPECT_EQ(test::runTask(FileSelectHelper::showExistDialog("a.pdf")), false);
    // The prompt's answer has three values: a dismissed prompt stays empty and is not turned into
    // false.
    answerToGive = std::nullopt;
    EXPECT_EQ(test::runTask(FileSelectHelper::showExistDialog("a.pdf")), std::nullopt);
}
