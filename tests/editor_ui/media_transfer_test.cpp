/*
 * Runs the media embeds against real download and upload managers, with a test service standing in
 * for the network and files under a test home directory. A picture or file embed is placed in an
 * editor, its presenter is fetched, and the tests follow the download state, upload ring or
 * picture it exposes. Loading and downloading finish later, so results are polled with waitUntil,
 * while upload changes are sent by emitting the manager's signal directly.
 */
#include "editor/embed_catalogue.h"
#include "editor/media_download_state.h"
#include "editor/media_upload_state.h"
#include "editor/rich_document.h"
#include "editor/rich_text_controller.h"
#include "editor/transfer_media_source.h"
#include "editor/ui/embed_object_handler.h"
#include "editor/ui/media_embed_presenters.h"
#include "editor/ui/my_quill_editor.h"
#include "transfer/download_manager.h"
#include "transfer/transfer_database_helper.h"
#include "transfer/transfer_fixture.h"
#include "transfer/upload_manager.h"

#include <QBuffer>
#include <QSignalSpy>

namespace vorlen::test {
namespace {

using editor::MediaDownloadTask;

class MediaTransferTest : public TransferTest {
protected:
    void SetUp() override {
        // The base fixture goes first because both managers are built on its tokens.
        TransferTest::SetUp();
        downloads = std::make_unique<DownloadManager>(tokens.get());
        downloads->setTimeouts(3000, 3000);
        // The embeds are installed without a source in these tests, so they find the managers
        // through the global instances.
        DownloadManager::setInstance(downloads.get());
        uploads = std::make_unique<UploadManager>(tokens.get());
        UploadManager::setInstance(uploads.get());
    }
    void TearDown() override {
        // Each global pointer is cleared before its manager is destroyed, so nothing can reach a
        // dead manager through it. The base fixture goes last because the managers still use its
        // tokens.
        UploadManager::setInstance(nullptr);
        uploads.reset();
        DownloadManager::setInstance(nullptr);
        downloads.reset();
        TransferTest::TearDown();
    }
    /// An editor holding one picture embed with the media views installed.
    std::unique_ptr<editor::MyQuillEditor> pictureEditor(const QJsonObject& media) {
        // The editor returned refers to the document and controller kept in the fixture. Another
        // call replaces both, so an earlier editor must be gone by then.
        doc = std::make_unique<editor::RichDocument>(
            editor::Delta()
                .insertEmbed(editor::Embeds::media(editor::embed_kind::kImage, media))
                .insert("\n"));
        controller = std::make_unique<editor::RichTextController>(doc.get());
        auto edit = std::make_unique<editor::MyQuillEditor>(controller.get());
        editor::installMediaEmbeds(*edit->embeds());
        edit->resize(600, 400);
        edit->show();
        edit->grab();
        return edit;
    }
    static QByteArray png(int w, int h) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        // QImage::save needs a device already open for writing.
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "PNG");
        return bytes;
    }

    std::unique_ptr<DownloadManager> downloads;
    std::unique_ptr<UploadManager> uploads;
    // The controller points to the document, so it is declared after it and destroyed before it.
    std::unique_ptr<editor::RichDocument> doc;
    std::unique_ptr<editor::RichTextController> controller;
};

TEST_F(MediaTransferTest, AFileWithoutLocalCopyShowsZeroAndATapDownloadsIntoTheCopyTheCardUses) {
    const QString key = QStringLiteral("test/7/block/20260101/f9.pdf");
    // The service hands out these bytes under the same key that the embed carries as its path.
    state().objects.insert(key, pattern(120000));
    editor::RichDocument doc(
        editor::Delta()
            .insertEmbed(editor::Embeds::media(
                editor::embed_kind::kFile,
                QJsonObject{{"file_id", "f9"}, {"name", "报告.pdf"}, {"path", key}, {"size", 120000}}))
            .insert("\n"));
    editor::RichTextController controller(&doc);
    editor::MyQuillEditor edit(&controller);
    editor::installMediaEmbeds(*edit.embeds());
    edit.resize(500, 200);
    edit.show();
    edit.grab();
    auto* state = editor::mediaDownloadStateOf(edit.embeds()->presenterAt(edit.document(), 0));
    ASSERT_NE(state, nullptr);
    // The stored task is looked up asynchronously, so there may be no task yet right after
    // painting.
    ASSERT_TRUE(waitUntil([&] { return state->task().has_value(); }));
    EXPECT_TRUE(state->showsRing());
    EXPECT_EQ(state->task()->ratio(), 0.0);
    EXPECT_EQ(state->task()->status, MediaDownloadTask::Status::Waiting);
    EXPECT_FALSE(downloads->getTaskById("f9").has_value());  // a draft until the tap

    const auto rect = edit.embeds()->lastRect(0, edit.document());
    ASSERT_TRUE(rect.has_value());
    EXPECT_TRUE(edit.embeds()->press(rect->topLeft() + QPointF(30, 30), edit.document()));
    ASSERT_TRUE(waitUntil([&] { return state->task()->status == MediaDownloadTask::Status::Completed; }));
    EXPECT_FALSE(state->showsRing());
    EXPECT_EQ(state->task()->progress, 120000);
    // The local name follows the file id and the extension, not the title 报告.pdf shown to the
    // user.
    const QString local = userHome() + "/file/f9.pdf";
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), pattern(120000));
    EXPECT_EQ(downloads->getTaskById("f9")->status, DownloadStatus::completed);
    // The card now finds its copy complete.
    EXPECT_TRUE(editor::TransferMediaSource::localComplete("/file/f9.pdf", 120000));
    state->tap();
    EXPECT_TRUE(state->localComplete());
}

TEST_F(MediaTransferTest, TasksTranslateBothWaysAndALeftOverRunIsStoredPaused) {
    DownloadTask stored;
    stored.id = "v1";
    stored.url = "k/v1.mp4";
    stored.path = "/video/v1.mp4";
    stored.status = DownloadStatus::downloading;
    stored.progress = 10;
    stored.total = 100;
    stored.blockTypeName = "video";
    // Writing the row straight to the database imitates a run that ended in the middle of a
    // download, with no transfer active in the manager.
    DownloadDatabaseHelper::instance().upsertTask(stored.toJson());
    editor::TransferMediaSource source(downloads.get());
    const auto shown = runTask(source.storedTask("v1"));
    ASSERT_TRUE(shown.has_value());
    // Comparing the text of the converted task with the original checks both directions at once: a
    // field lost on the way, such as the block type, would show as a difference.
    EXPECT_EQ(editor::TransferMediaSource::toDownload(*shown).toString(), stored.toString());
    editor::MediaDownloadState media(&source, {"v1", "k/v1.mp4", 100, "/video/v1.mp4", "video"},
                                     [] { return false; });
    runTask(media.init());
    EXPECT_EQ(media.task()->status, MediaDownloadTask::Status::Paused);
    // Read through the manager rather than the media state, so the pause is known to have reached
    // the stored task.
    EXPECT_EQ(downloads->getTaskById("v1")->status, DownloadStatus::paused);
}

TEST_F(MediaTransferTest, PictureWidthsFollowTheMediaWidthAndTheStyleShare) {
    const struct {
        QJsonObject media;
        QSizeF size;
    } cases[] = {
        {{{"file_id", "w1"}, {"width", 1000}, {"height", 500}, {"style", "width: 50%;"}}, {160, 80}},
        {{{"file_id", "w2"}, {"width", 1000}, {"height", 500}}, {600, 160}},  // the block takes the line
        {{{"file_id", "w3"}, {"width", 100}, {"height", 100}}, {600, 100}},
    };
    for (const auto& c : cases) {
        // The editor lives for one pass only, so it is gone before the next call replaces its
        // document and controller.
        auto edit = pictureEditor(c.media);
        auto* view = edit->embeds()->presenterAt(edit->document(), 0);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->size(600), c.size) << c.media.value("file_id").toString().toStdString();
    }
}

TEST_F(MediaTransferTest, ALocalPictureShowsItsOwnAspectAndTheUploadRingFollowsTheQueue) {
    const QByteArray bytes = png(100, 50);
    // Written before the editor exists, so the view can use the local copy and needs no request
    // for a signed address.
    writeFile(userHome() + "/image/i1.png", bytes);
    auto edit = pictureEditor(
        {{"file_id", "i1"}, {"name", "a.png"}, {"path", "k/i1.png"}, {"size", bytes.size()}, {"width", 100}});
    auto* view = edit->embeds()->presenterAt(edit->document(), 0);
    ASSERT_TRUE(waitUntil([&] { return !editor::pictureOf(view).isNull(); }));
    // The embed gives a width of 100 but no height, so the 50 comes from the decoded 100 by 50
    // image.
    EXPECT_EQ(view->size(600), QSizeF(600, 50));
    EXPECT_TRUE(service->requestsTo("/v1/file/get-sts-token").empty());  // no address needed

    auto* upload = editor::mediaUploadStateOf(view);
    ASSERT_NE(upload, nullptr);
    EXPECT_FALSE(upload->showsRing());
    QSignalSpy uploaded(upload, &editor::MediaUploadState::uploaded);
    UploadTask t;
    t.id = "i1";
    t.url = "test/7/block/20260101/i1.png";
    t.status = UploadStatus::uploading;
    t.progress = 50;
    t.total = 100;
    // No upload runs here; the signal alone drives the ring, and 50 of 100 gives the ratio 0.5.
    Q_EMIT uploads->taskChanged(t);
    EXPECT_TRUE(upload->showsRing());
    EXPECT_DOUBLE_EQ(upload->ratio(), 0.5);
    t.id = "other";
    // A change for another file must be ignored: if the id were not compared, the ratio would
    // become 0.99.
    Q_EMIT uploads->taskChanged(t.copyWith({.progress = 99}));
    EXPECT_DOUBLE_EQ(upload->ratio(), 0.5);
    t.id = "i1";
    // copyWith leaves t as it was, so its url can still be compared with the one the signal
    // carries.
    Q_EMIT uploads->taskChanged(t.copyWith({.progress = 100, .status = UploadStatus::completed}));
    EXPECT_FALSE(upload->showsRing());
    ASSERT_EQ(uploaded.size(), 1);
    EXPECT_EQ(uploaded[0][0].toString(), t.url);
}

TEST_F(MediaTransferTest, APictureWithoutLocalCopyLoadsTheSignedRendition) {
    const QString key = QStringLiteral("test/7/block/20260101/i2.png");
    state().objects.insert(key, png(64, 32));
    // No file is written under the home directory for i2, so the picture can only come from the
    // service.
    auto edit = pictureEditor({{"file_id", "i2"}, {"name", "b.png"}, {"path", key}, {"size", 999}});
    auto* view = edit->embeds()->presenterAt(edit->document(), 0);
    ASSERT_TRUE(waitUntil([&] { return !editor::pictureOf(view).isNull(); }));
    EXPECT_EQ(editor::pictureOf(view).size(), QSize(64, 32));
    bool rendition = false;
    for (const auto& r : service->requests()) {
        // The size check above can't tell a rendition from the original, since the service returns
        // the stored 64 by 32 image. The request itself is inspected for a resize parameter
        // instead.
        rendition = rendition || (r.path.startsWith("/cdn/") && r.rawQuery.contains("resize"));
    }
    EXPECT_TRUE(rendition);
}

}  // namespace
}  // namespace vorlen::test
