/*
 * Drives image, video and file embeds in a real MyQuillEditor and checks what their presenters and
 * overlays do. The fixture puts its own DownloadManager, UploadManager, file opener and
 * usage-point sink into process-wide slots, then takes them out again in TearDown. A test gets an
 * editor from open(), presses at points in the embed's own coordinates or emits taskChanged on the
 * upload manager. It then reads the overlay's view, the presenter's media or the calls stored by
 * recording hosts. Local copies are files under userHome() named by file_id, while remote pictures
 * come from the fixture's service.
 */
#include "editor/embed_catalogue.h"
#include "editor/media_download_state.h"
#include "editor/media_upload_state.h"
#include "editor/rich_document.h"
#include "editor/rich_text_controller.h"
#include "editor/ui/embed_object_handler.h"
#include "editor/ui/media_embed_presenters.h"
#include "editor/ui/media_progress_widget.h"
#include "editor/ui/my_quill_editor.h"
#include "editor/ui/video_embed_builder.h"
#include "editor/usage_points.h"
#include "fake_media_hosts.h"
#include "foundation/ulid.h"
#include "transfer/download_manager.h"
#include "transfer/transfer_database_helper.h"
#include "transfer/transfer_fixture.h"
#include "transfer/upload_manager.h"

#include <QBuffer>
#include <QJsonDocument>

namespace vorlen::test {
namespace {

using editor::MediaOverlayView;
using namespace editor::test;

// Tests give every source its own dimensions, so the size of the loaded picture tells where it
// came from.
QByteArray imageBytes(int w, int h, const char* format = "PNG") {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray bytes;
    // The buffer writes straight into bytes, which is declared first so that it outlives the
    // buffer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format);
    return bytes;
}

/// How the editor of a test stands: its window's hosts, its mode, the card around it.
struct Options {
    // The pointers set in here, like arbiter below, are borrowed from the test.
    editor::MediaHosts hosts;
    bool readOnly = false;
    editor::CardTapArbiter* arbiter = nullptr;
};

class MediaViewsTest : public TransferTest {
protected:
    // Declaration order matters: the controller holds a raw pointer to doc and the editor one to
    // the controller. Members are destroyed in reverse order, so the editor goes first.
    struct Editor {
        std::unique_ptr<editor::RichDocument> doc;
        std::unique_ptr<editor::RichTextController> controller;
        std::unique_ptr<editor::MyQuillEditor> edit;

        // open() inserts the embed at the very start of the document, hence offset 0.
        editor::EmbedPresenter* view() const { return edit->embeds()->presenterAt(edit->document(), 0); }
        // Null when the presenter has no overlay, which is what unusable media data leads to.
        editor::MediaProgressWidget* overlay() const { return editor::mediaOverlayOf(view()); }
        // The cast yields null for a presenter that is not a MediaBlockPresenter, so call this
        // only on an embed known to hold media.
        const Media& media() const { return dynamic_cast<editor::MediaBlockPresenter*>(view())->media(); }
        /// A press at a point of the embed's own coordinates.
        bool press(QPointF local) const {
            // Without a known rectangle the press counts as not taken and false is returned. The
            // result tells whether the embed consumed the press, not whether anything was opened.
            const auto rect = edit->embeds()->lastRect(0, edit->document());
            return rect && edit->embeds()->press(rect->topLeft() + local, edit->document());
        }
    };

    // The base fixture is set up first, before its tokens are handed to both managers.
    void SetUp() override {
        TransferTest::SetUp();
        downloads = std::make_unique<DownloadManager>(tokens.get());
        downloads->setTimeouts(3000, 3000);
        DownloadManager::setInstance(downloads.get());
        uploads = std::make_unique<UploadManager>(tokens.get());
        uploads->setTimeouts(3000, 3000);
        UploadManager::setInstance(uploads.get());
        platform::SystemFileOpener::setInstance(&opener);
        // The sink captures this, so TearDown has to replace it before the fixture goes away.
        editor::EditorUsagePoints::setSink([this](PointActionType t) { points.append(t); });
    }
    // Editors go first because their embeds were given the upload manager's pointer. Each manager
    // is taken out of its global slot before it is destroyed, so the slot does not point at a dead
    // object.
    void TearDown() override {
        editors.clear();
        editor::EditorUsagePoints::setSink({});
        platform::SystemFileOpener::setInstance(nullptr);
        UploadManager::setInstance(nullptr);
        uploads.reset();
        DownloadManager::setInstance(nullptr);
        downloads.reset();
        TransferTest::TearDown();
    }

    /// An editor holding one media embed of `kind`, shown.
    Editor& open(const QString& kind, const QJsonValue& data, const Options& o = {}) {
        // Built from the inside out, document, controller, then editor, since each takes a raw
        // pointer to the one before.
        auto e = std::make_unique<Editor>();
        e->doc = std::make_unique<editor::RichDocument>(
            editor::Delta().insertEmbed(QJsonObject{{kind, data}}).insert("\n"));
        e->controller = std::make_unique<editor::RichTextController>(e->doc.get());
        e->controller->setReadOnly(o.readOnly);
        e->edit = std::make_unique<editor::MyQuillEditor>(e->controller.get());
        // The arbiter and the hosts are in place before the editor is first shown and rendered, so
        // the embed's first build already sees them.
        e->edit->embeds()->environment().arbiter = o.arbiter;
        editor::installMediaEmbeds(*e->edit->embeds(), {nullptr, {}, uploads.get(), o.hosts});
        e->edit->resize(600, 400);
        e->edit->show();
        // Renders the widget synchronously, so the embed has been laid out and painted before a
        // test asks for its rectangle.
        e->edit->grab();
        // Moving the unique_ptr leaves the Editor at its heap address, so references returned
        // earlier stay valid when the vector grows.
        editors.push_back(std::move(e));
        return *editors.back();
    }
    // Embed data may arrive as a JSON string or as an object. This gives the string form, and the
    // tests use both.
    static QString text(const QJsonObject& o) {
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
    // Counts the snapshot requests the service has received so far. A view that finds its cover
    // locally must leave the number unchanged.
    int snapshotRequests() const {
        int n = 0;
        for (const auto& r : service->requests()) {
            // The conditional binds looser than &&, so 1 is added only when both the path and the
            // query match.
            n += r.path.startsWith("/cdn/") && r.rawQuery.contains("snapshot") ? 1 : 0;
        }
        return n;
    }
    // For example, uploadTask("u1", "image", 2000) has the path "/image/u1.bin" and the url
    // "test/7/block/20260101/u1.bin". Status and progress keep their defaults, and callers set
    // what they need.
    UploadTask uploadTask(const QString& id, const QString& folder, qint64 size) const {
        UploadTask t;
        t.id = id;
        t.url = "test/7/block/20260101/" + id + ".bin";
        t.path = "/" + folder + "/" + id + ".bin";
        t.total = size;
        t.blockTypeName = folder;
        return t;
    }

    std::unique_ptr<DownloadManager> downloads;
    std::unique_ptr<UploadManager> uploads;
    RecordingFileOpener opener;
    // Usage points in the order they were reported, so tests can check both number and kind.
    QList<PointActionType> points;
    std::vector<std::unique_ptr<Editor>> editors;
};

// Opens the same video twice, before and after a cover file exists on disk. The 64x32 picture can
// only be the storage's and the 10x20 one only the local file, and the request count confirms it.
TEST_F(MediaViewsTest, AVideoWithoutWidthIsASquareOf200AndItsCoverComesFromStorageUntilALocalCoverExists) {
    const QString key = "test/7/video/20260101/v1.mp4";
    state().objects.insert(key, imageBytes(64, 32));  // the storage's frame of the video
    const QJsonObject video{{"file_id", "v1"}, {"name", "旅行.片段.mp4"}, {"path", key}, {"size", 5000}};
    auto& remote = open(editor::embed_kind::kVideo, text(video));
    EXPECT_EQ(remote.view()->size(600), QSizeF(200, 200));
    // The cover arrives asynchronously, so the picture is null until the request has been
    // answered.
    ASSERT_TRUE(waitUntil([&] { return !editor::pictureOf(remote.view()).isNull(); }));
    EXPECT_EQ(editor::pictureOf(remote.view()).size(), QSize(64, 32));
    EXPECT_EQ(snapshotRequests(), 1);
    EXPECT_EQ(remote.overlay()->view(), MediaOverlayView::playButton);  // no local copy yet

    EXPECT_EQ(editor::videoCoverRelativePath(*Media::fromJson(video).optional()), "/video/v1.jpg");
    // Written only now, so the first embed had no local cover to find. The name comes from the
    // file_id, not from the video's name, which itself contains a dot.
    writeFile(userHome() + "/video/v1.jpg", imageBytes(10, 20, "JPG"));
    auto& local = open(editor::embed_kind::kVideo, video);
    ASSERT_TRUE(waitUntil([&] { return !editor::pictureOf(local.view()).isNull(); }));
    EXPECT_EQ(editor::pictureOf(local.view()).size(), QSize(10, 20));
    // Still the one request from the first embed: the local cover was used without asking the
    // storage.
    EXPECT_EQ(snapshotRequests(), 1);

    // Width is capped at 320 and aspect is width over height: 1000x500 gives 320 and 2, while
    // 150x300 keeps 150 and gives 0.5. With the height missing or zero the aspect is 1, so 640x0
    // gives 320 and 1.
    const struct {
        std::optional<qint64> w, h;
        double width, aspect;
    } sizes[] = {{1000, 500, 320, 2}, {100, std::nullopt, 100, 1}, {150, 300, 150, 0.5}, {640, 0, 320, 1}};
    for (const auto& s : sizes) {
        const auto b = editor::videoBlockSize(s.w, s.h);
        EXPECT_EQ(b.width, s.width);
        EXPECT_EQ(b.aspect, s.aspect);
    }
}

// Covers three kinds of unusable data: a string that is not JSON, a path that is a number, and a
// video lacking its name. Such an embed takes no room and has no overlay, so media() must not be
// called on it.
TEST_F(MediaViewsTest, BadMediaDataAndAVideoWithoutNameGiveAnEmptyBox) {
    const std::pair<QString, QJsonValue> cases[] = {
        {editor::embed_kind::kImage, "{not json"},
        {editor::embed_kind::kFile, QJsonObject{{"file_id", "f1"}, {"path", 42}}},
        {editor::embed_kind::kVideo, QJsonObject{{"file_id", "v1"}}},
    };
    for (const auto& [kind, data] : cases) {
        auto& e = open(kind, data);
        EXPECT_EQ(e.view()->size(600), QSizeF(0, 0)) << kind.toStdString();
        EXPECT_EQ(e.overlay(), nullptr);
    }
}

// Follows one video from local file through a running upload to completion. The taskChanged
// signals are emitted by hand, so no transfer takes place.
TEST_F(MediaViewsTest, AnUploadFinishingInTheLongNoteWindowHandsTheMediaOverAndTheVideoShowsItsPlayButton) {
    // 300 bytes, the same as the embed's size field, which is what makes the local copy count as
    // complete below.
    writeFile(userHome() + "/video/v2.mp4", pattern(300));
    FakeLongNote longNote;
    Options o;
    o.hosts.longNote = &longNote;
    auto& e =
        open(editor::embed_kind::kVideo,
             text({{"file_id", "v2"}, {"name", "片段.mp4"}, {"path", "/home/x/v2.mp4"}, {"size", 300}}), o);
    ASSERT_TRUE(e.overlay()->localComplete());
    EXPECT_EQ(e.overlay()->view(), MediaOverlayView::playButton);

    // The task carries the embed's file_id, and that ties its signals to this overlay.
    UploadTask t = uploadTask("v2", "video", 300);
    t.url = "test/7/video/20260101/v2.mp4";
    t.status = UploadStatus::uploading;
    t.progress = 120;
    Q_EMIT uploads->taskChanged(t);
    // A running upload takes precedence over the play button, although the local copy is still
    // complete.
    EXPECT_EQ(e.overlay()->view(), MediaOverlayView::uploadRing);
    // Progress alone hands nothing over; the long-note host is told on completion.
    EXPECT_TRUE(longNote.uploaded.isEmpty());

    Q_EMIT uploads->taskChanged(t.copyWith({.progress = 300, .status = UploadStatus::completed}));
    EXPECT_EQ(e.overlay()->view(), MediaOverlayView::playButton);
    // On completion the embed's local path gives way to the task's storage key and action becomes
    // 1. The long-note host receives media with that same path.
    EXPECT_EQ(e.media().path, t.url);
    EXPECT_EQ(e.media().action, 1);
    ASSERT_EQ(longNote.uploaded.size(), 1);
    EXPECT_EQ(longNote.uploaded[0].path, t.url);
    EXPECT_EQ(longNote.uploaded[0].id, "v2");
}

// Both editors get the same embed and the same long-note host, so the read-only flag alone decides
// whether the saved copy is taken over.
TEST_F(MediaViewsTest, TheLongNoteWindowsUploadedCopyReplacesTheEmbedDataInWritableEditorsOnly) {
    FakeLongNote longNote;
    Media saved;
    saved.id = "i5";
    saved.path = "test/7/image/20260101/i5.png";
    saved.action = 1;
    // Stored under the id that the embed carries as file_id.
    longNote.saved.insert("i5", saved);
    const QJsonObject media{{"file_id", "i5"}, {"path", "/home/x/i5.png"}, {"action", 0}};
    Options writable;
    writable.hosts.longNote = &longNote;
    EXPECT_EQ(open(editor::embed_kind::kImage, media, writable).media().path, saved.path);
    // Copies the writable options, long-note host included, and changes nothing but the mode.
    Options readOnly = writable;
    readOnly.readOnly = true;
    EXPECT_EQ(open(editor::embed_kind::kImage, media, readOnly).media().path, "/home/x/i5.png");
}

// Each row presses the ring once and compares the status. A paused task resumes if it has no
// noteId, or if it has one and the long-note host is present; in the main window a note's task
// stays paused. A running task is paused by a tap in a writable editor and left alone in a
// read-only one.
TEST_F(MediaViewsTest, UploadRingTapsFollowTheTaskTheWindowAndTheEditorMode) {
    const struct {
        const char* name;
        QString kind;
        UploadStatus status;
        std::optional<QString> noteId;
        bool longNoteWindow;
        bool readOnly;
        UploadStatus after;
    } cases[] = {
        {"note task, main window", editor::embed_kind::kImage, UploadStatus::paused, "n1", false, false,
         UploadStatus::paused},
        {"note task, long-note window", editor::embed_kind::kImage, UploadStatus::paused, "n1", true, false,
         UploadStatus::uploading},
        {"own task, main window", editor::embed_kind::kFile, UploadStatus::paused, std::nullopt, false, false,
         UploadStatus::uploading},
        {"uploading, read-only", editor::embed_kind::kImage, UploadStatus::uploading, std::nullopt, false,
         true, UploadStatus::uploading},
        {"uploading, writable", editor::embed_kind::kFile, UploadStatus::uploading, std::nullopt, false,
         false, UploadStatus::paused},
    };
    FakeLongNote longNote;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh id per row, u1 to u5, keeps the tasks of earlier rows from matching this embed.
        const QString id = QStringLiteral("u%1").arg(++n);
        // The folder follows from the embed kind, so the file, the task's path and its block type
        // name agree.
        const QString folder = editor::MediaProgressWidget::blockTypeName(c.kind);
        const qint64 size = 2000;
        writeFile(userHome() + "/" + folder + "/" + id + ".bin", pattern(size));
        UploadTask t = uploadTask(id, folder, size);
        t.noteId = c.noteId;
        // Appends never answer: a running upload stays running until it is paused.
        service->setBehaviour("/oss/vorlen-local/" + t.url, local::Behaviour{.never = true});
        // A running row needs a real transfer, so the task goes through the manager. A paused row
        // is written straight to the database, which starts nothing. Either way the task exists
        // before the editor opens, because the ring is expected at once.
        if (c.status == UploadStatus::uploading) {
            uploads->addTask(t);
        } else {
            UploadDatabaseHelper::instance().upsertTask(t.copyWith({.status = c.status}).toJson());
        }
        Options o;
        o.hosts.longNote = c.longNoteWindow ? &longNote : nullptr;
        o.readOnly = c.readOnly;
        // The 100x100 dimensions put the picture's centre at (50, 50), the point pressed below for
        // images.
        auto& e = open(c.kind,
                       QJsonObject{{"file_id", id},
                                   {"name", id + ".bin"},
                                   {"size", size},
                                   {"width", 100},
                                   {"height", 100},
                                   {"path", "/elsewhere/" + id + ".bin"}},
                       o);
        ASSERT_EQ(e.overlay()->view(), MediaOverlayView::uploadRing);
        // Checks the starting status, so that a row expecting no change cannot pass on a wrong
        // start.
        ASSERT_EQ(e.overlay()->upload()->task()->status, c.status);
        // The ring stands at the picture's centre, and over the file card's icon.
        EXPECT_TRUE(e.press(c.kind == editor::embed_kind::kImage ? QPointF(50, 50) : QPointF(36, 36)));
        EXPECT_EQ(e.overlay()->upload()->task()->status, c.after);
        // The stalled upload would otherwise still be running when the next row, or TearDown,
        // begins.
        uploads->pauseTask(id);
        ASSERT_TRUE(waitUntil([&] { return !uploads->isRunning(id); }));
    }
}

// Compares two ways to play a video: a sub-window sends an event to window 0, while the main
// window gives the local file to its own player.
TEST_F(MediaViewsTest, TheSubWindowsPlayButtonSendsOnePlayVideoEventPerTapWithAFreshRequestId) {
    RecordingWindowCalls calls;
    Options o;
    // A non-zero id makes this a sub-window.
    o.hosts.windowId = 2;
    o.hosts.windowCalls = &calls;
    o.hosts.signUrl = [](const QString& key) -> QCoro::Task<std::optional<QString>> {
        // A coroutine frame stores a reference parameter as a reference, so the key is copied
        // before it is used.
        const QString k = key;
        co_return QStringLiteral("https://cdn.test/") + k;
    };
    // Without a width the video is a 200x200 square, so its play button is centred on (100, 100)
    // and (20, 20) misses it.
    auto& e = open(editor::embed_kind::kVideo,
                   QJsonObject{{"file_id", "v3"}, {"name", "a.mp4"}, {"path", "k/v3.mp4"}, {"size", 9}}, o);
    EXPECT_TRUE(e.press({20, 20}));  // beside the play button: kept from the card, nothing else
    EXPECT_TRUE(calls.calls.isEmpty());
    EXPECT_TRUE(e.press({100, 100}));
    EXPECT_TRUE(e.press({100, 100}));
    // Signing the address is a coroutine, so the calls may arrive after press() has returned.
    ASSERT_TRUE(waitUntil([&] { return calls.calls.size() == 2; }));
    QStringList ids;
    for (const auto& call : calls.calls) {
        EXPECT_EQ(call.windowId, 0);
        EXPECT_EQ(call.method, "playVideoEvent");
        // The event travels as JSON text and has to be parsed before its fields can be checked.
        const QJsonObject sent = QJsonDocument::fromJson(call.jsonText.toUtf8()).object();
        ids.append(sent.value("requestId").toString());
        EXPECT_TRUE(Ulid::isValid(ids.last()));
        EXPECT_EQ(sent.value("media").toObject().value("file_id").toString(), "v3");
        EXPECT_EQ(sent.value("media").toObject().value("url").toString(), "https://cdn.test/k/v3.mp4");
    }
    EXPECT_NE(ids[0], ids[1]);
    // Playing a video is reported as imagePreview, once per tap on the button. The press beside it
    // adds no point.
    EXPECT_EQ(points, (QList<PointActionType>{PointActionType::imagePreview, PointActionType::imagePreview}));

    // The main window plays the local copy itself.
    writeFile(userHome() + "/video/v4.mp4", pattern(9));
    RecordingVideoPlayer player;
    Options main;
    main.hosts.videoPlayer = &player;
    auto& m =
        open(editor::embed_kind::kVideo,
             QJsonObject{{"file_id", "v4"}, {"name", "b.mp4"}, {"path", "k/v4.mp4"}, {"size", 9}}, main);
    EXPECT_TRUE(m.press({100, 100}));
    ASSERT_EQ(player.shown.size(), 1);
    // The player gets the path on disk, not the storage key "k/v4.mp4".
    EXPECT_EQ(player.shown[0].url, userHome() + "/video/v4.mp4");
}

// The preview host stores the loader it is given, and the test runs it later to see which address
// it resolves to.
TEST_F(MediaViewsTest, APictureTapOpensThePreviewWithTheSignedAddressElseTheMediasOwnUrl) {
    RecordingImagePreview preview;
    Options o;
    o.hosts.imagePreview = &preview;
    const QString key = "test/7/image/20260101/i7.png";
    auto& signedByStorage = open(
        editor::embed_kind::kImage,
        QJsonObject{
            {"file_id", "i7"}, {"path", key}, {"url", "https://own/i7.png"}, {"width", 800}, {"height", 600}},
        o);
    // No signer was set in the hosts, so the address is expected from the fixture's service.
    EXPECT_TRUE(signedByStorage.press({30, 30}));
    ASSERT_EQ(preview.loaders.size(), 1);
    const auto data = runTask(preview.loaders[0]());
    ASSERT_TRUE(data.has_value());
    ASSERT_EQ(data->media.size(), 1);
    EXPECT_TRUE(data->media[0].url->startsWith(service->baseUrl() + "/cdn/"))
        << data->media[0].url->toStdString();
    EXPECT_TRUE(data->media[0].url->contains(key));
    EXPECT_EQ(data->index, 0);
    EXPECT_EQ(data->imageSize, QSize(800, 600));

    // This signer answers with nothing, which forces the fallback to the media's own url. Changing
    // o here concerns the editors opened from now on.
    o.hosts.signUrl = [](const QString&) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    auto& unsigned_ = open(editor::embed_kind::kImage,
                           QJsonObject{{"file_id", "i8"}, {"path", key}, {"url", "https://own/i8.png"}}, o);
    EXPECT_TRUE(unsigned_.press({30, 30}));
    ASSERT_EQ(preview.loaders.size(), 2);
    const auto fallback = runTask(preview.loaders[1]());
    EXPECT_EQ(fallback->media[0].url, "https://own/i8.png");
    // Without width and height in the data the preview is given no size, rather than a zero one.
    EXPECT_EQ(fallback->imageSize, std::nullopt);

    // Inside a card whose clicks are locked nothing opens.
    FixedArbiter locked(false);
    // The press is still consumed and returns true, but the loader count stays at 2.
    o.arbiter = &locked;
    EXPECT_TRUE(
        open(editor::embed_kind::kImage, QJsonObject{{"file_id", "i9"}, {"path", key}}, o).press({30, 30}));
    EXPECT_EQ(preview.loaders.size(), 2);
}

// Writes a local copy for each name, taps the card and checks whether the file is opened or shown
// in its folder.
TEST_F(MediaViewsTest, AFileCardTapOpensTheLocalCopyByItsExtension) {
    // The extension is compared without regard to case, as NOTES.TXT shows. The newer .xlsx and
    // .pptx and a name with no extension are revealed instead of opened.
    const struct {
        QString name;
        QString call;
    } cases[] = {
        {"报告.pdf", "open"},  {"NOTES.TXT", "open"},   {"deck.ppt", "open"}, {"x.wps", "open"},
        {"old.excel", "open"}, {"表格.xlsx", "reveal"}, {"a.pptx", "reveal"}, {"README", "reveal"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString id = QStringLiteral("f%1").arg(++n);
        // Takes everything from the last dot on, with its case kept: NOTES.TXT becomes f2.TXT on
        // disk, and README becomes plain f8.
        const QString ext = c.name.contains('.') ? c.name.mid(c.name.lastIndexOf('.')) : QString();
        const QString local = userHome() + "/file/" + id + ext;
        writeFile(local, pattern(10));
        opener.calls.clear();
        auto& e = open(editor::embed_kind::kFile,
                       QJsonObject{{"file_id", id}, {"name", c.name}, {"path", "k/" + id}, {"size", 10}});
        // A point on the card well to the right of its icon, so the progress ring is not hit.
        EXPECT_TRUE(e.press({300, 36}));
        EXPECT_EQ(opener.calls, QStringList{c.call + "|" + local}) << c.name.toStdString();
    }
    // One usage point per tap, eight in all, whether the file was opened or revealed.
    EXPECT_EQ(points.size(), n);
    EXPECT_EQ(points.last(), PointActionType::filePreview);

    // No local copy: the card does nothing (the download ring fetches it); a locked card neither.
    opener.calls.clear();
    EXPECT_TRUE(
        open(editor::embed_kind::kFile, QJsonObject{{"file_id", "g1"}, {"name", "a.pdf"}, {"size", 3}})
            .press({300, 36}));
    // f1.pdf is still on disk from the loop, so the locked arbiter is what keeps it from opening
    // here.
    FixedArbiter locked(false);
    Options o;
    o.arbiter = &locked;
    EXPECT_TRUE(
        open(editor::embed_kind::kFile, QJsonObject{{"file_id", "f1"}, {"name", "报告.pdf"}, {"size", 10}}, o)
            .press({300, 36}));
    EXPECT_TRUE(opener.calls.isEmpty());
}

}  // namespace
}  // namespace vorlen::test
