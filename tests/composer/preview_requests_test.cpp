// The image preview window's copy and save-as requests reach the home composer over the bus.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "composer_fixture.h"
#include "foundation/file_dialog_service.h"

using namespace vorlen;
using namespace vorlen::test;

namespace {

// The system save dialog: answers with a fixed path.
class FakeDialogs final : public FileDialogService {
public:
    // An empty answer gives an empty list, not a list holding one empty string, and stands for a
    // cancelled dialog. The count goes up before the answer, so a test can wait for the dialog
    // even when nothing is saved.
    QCoro::Task<QStringList> run(FileDialogRequest) override {
        ++shown;
        co_return answer.isEmpty() ? QStringList{} : QStringList{answer};
    }
    QString answer;
    int shown = 0;
};

}  // namespace

// Runs its own composer, home_, whose deps name 7 as the live preview window. Requests are put on
// the event bus as that window would send them, and the outcome is read from the recorded toasts.
class PreviewRequestsTest : public ComposerTest {
protected:
    void SetUp() override {
        ComposerTest::SetUp();
        FileDialogService::setInstance(&dialogs);
        notes::ContentBottomDeps deps;
        deps.mainVM = page.get();
        deps.store = kv.get();
        // Matches the default sender of request(), so a request is taken unless a test passes
        // another id, such as 9.
        deps.previewWindowId = [] { return std::optional<qint64>(7); };
        home_ = std::make_unique<notes::ContentBottomController>(deps);
        home_->onInit();
        QImage img(4, 4, QImage::Format_ARGB32);
        img.fill(Qt::red);
        picture = home->filePath("pic.png");
        img.save(picture);
    }
    // home_ goes first, because its deps hold raw pointers to page and kv. The dialog service is
    // unset while dialogs still exists, since only its address was registered.
    void TearDown() override {
        home_.reset();
        FileDialogService::setInstance(nullptr);
        ComposerTest::TearDown();
    }
    // The action is merged into the fields, and the whole object travels as JSON text under
    // "arguments". The sender's id sits beside the call, not inside that text.
    void request(const QString& action, const QJsonObject& fields, qint64 from = 7) {
        QJsonObject args = fields;
        args.insert("action", action);
        eventBus().emit(
            "multiWindowManager",
            QVariantMap{{"call", QVariantMap{{"method", "onReceived"},
                                             {"arguments", QString::fromUtf8(QJsonDocument(args).toJson())}}},
                        {"fromWindowId", from}});
    }
    bool toastSays(const QString& text) {
        for (const QString& c : toasts.calls) {
            if (c.contains(text)) {
                return true;
            }
        }
        return false;
    }
    FakeDialogs dialogs;
    QString picture;
    std::unique_ptr<notes::ContentBottomController> home_;
};

TEST_F(PreviewRequestsTest, CopyPutsTheLivePreviewsPictureOnTheClipboard) {
    QGuiApplication::clipboard()->clear();
    // Another window's request is ignored: the count of answers below shows it, as the requests
    // are taken in order.
    request("sendMainCopyImageFromPreview", {{"imagePath", picture}}, 9);
    EXPECT_FALSE(toastSays("复制成功"));
    request("sendMainCopyImageFromPreview", {{"imagePath", picture}});
    ASSERT_TRUE(waitUntil([&] { return toastSays("复制成功"); }, 15000));
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasImage() ||
                QGuiApplication::clipboard()->mimeData()->hasFormat("image/png"));
    // Answered once, by the composer that knows the preview window.
    int copies = 0;
    // Counts over the whole log, so a late answer to window 9 or a second composer's answer would
    // make it 2.
    for (const QString& c : toasts.calls) {
        copies += c.contains("复制成功") ? 1 : 0;
    }
    EXPECT_EQ(copies, 1);
}

TEST_F(PreviewRequestsTest, OnlyAnIdShowsNothingAndAMissingFileSaysSo) {
    request("sendMainCopyImageFromPreview", {{"imageId", "x1"}});
    EXPECT_TRUE(toasts.calls.empty());
    request("sendMainCopyImageFromPreview", {{"imagePath", home->filePath("gone.png")}});
    EXPECT_TRUE(waitUntil([&] { return toastSays("图片复制失败"); }, 15000));
    // Taken in order: the id alone showed nothing before the missing file's toast.
    EXPECT_EQ(toasts.calls.size(), 1u) << toasts.calls.front().toStdString();
}

TEST_F(PreviewRequestsTest, SaveAsWritesWhereTheUserChoseAndCancelStaysSilent) {
    dialogs.answer = home->filePath("saved/copy.png");
    // The target folder is made beforehand, so the save only has to write the file.
    QDir().mkpath(home->filePath("saved"));
    request("sendMainSaveImageAsFromPreview", {{"imagePath", picture}, {"fileName", "a.png"}});
    ASSERT_TRUE(waitUntil([&] { return toastSays("保存成功"); }, 15000));
    QFile a(picture), b(dialogs.answer);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());

    toasts.calls.clear();
    // From here the dialog answers as if the user had cancelled.
    dialogs.answer.clear();
    request("sendMainSaveImageAsFromPreview", {{"imagePath", picture}});
    // A cancel leaves no toast to wait for, so the dialog count is the signal: 1 from the first
    // save, 2 from this one.
    ASSERT_TRUE(waitUntil([&] { return dialogs.shown == 2; }, 15000));
    QCoreApplication::processEvents();  // the cancelled save's last step, if it queued one
    EXPECT_TRUE(toasts.calls.empty());
}
