/*
 * Drives the video block of a note through its thumbnail, its preview click, its upload overlay
 * and its AI row. Each test prepares a note and the fixture's shared state (stored objects, CDN
 * status, upload tasks, the AI offer) first, then builds the block. Loading and task lookup finish
 * later, so the tests wait for them before judging the result. Previews end in a recording host,
 * which keeps only media ids.
 */
#include <gtest/gtest.h>

#include <QBuffer>

#include "controls/media/ui/ai_status_widgets.h"
#include "controls/media/ui/media_image_widget.h"
#include "controls/media/ui/video_blocks.h"
#include "local_service/routes/transfer_state.h"
#include "media_fixture.h"
#include "transfer/transfer_database_helper.h"

namespace vorlen::controls {
namespace {

using vorlen::test::waitUntil;

QByteArray png(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkRed);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

/// The main window's video page (built in this folder; the block only hands the note over).
class RecordingVideoHost final : public editor::VideoPlayerHost {
public:
    void showVideo(const Media& media) override { shown.append(media.id.value_or(QString())); }
    QStringList shown;
};

// Size and duration are chosen for the row's facts text: 1887437 bytes are about 1.8 MB, shown as
// "2MB", and 75 seconds are shown as "01:15". Id, name and path all derive from `id`, so one
// argument tells notes apart.
ContentBean videoNote(const QString& id, UploadStatusType status = UploadStatusType::uploadSuccess) {
    Media m;
    m.id = id;
    m.name = id + ".mp4";
    m.path = "test/7/video/" + id + ".mp4";
    m.url = "https://cdn.example/" + id + ".mp4";
    m.size = 1887437;
    m.duration = 75;
    ContentBean n;
    n.id = "note-" + id;
    n.unique_id = "uq-" + id;
    n.type = QStringLiteral("video");
    n.attachment = MediaList{m};
    n.isUploadSuccess = status;
    return n;
}

class VideoBlockTest : public test::MediaBlockTest {
protected:
    void SetUp() override {
        MediaBlockTest::SetUp();
        // Set before a test calls block(), which passes `deps` to the widget's constructor.
        deps.videoPlayer = &host;
    }
    // The widget gets the note by pointer. Tests declare the note first, so it is destroyed after
    // the widget.
    std::unique_ptr<VideoContainerWidget> block(ContentBean* note) {
        auto w = std::make_unique<VideoContainerWidget>(note, deps, [this] { secondaryTaps++; });
        w->show();
        return w;
    }
    void clickThumbnail(VideoContainerWidget& w, Qt::MouseButton button = Qt::LeftButton) {
        QWidget* t = w.thumbnail();
        QTest::mouseClick(t, button, {}, QPoint(8, 8));
    }
    RecordingVideoHost host;
    int secondaryTaps = 0;
};

TEST_F(VideoBlockTest, NoAttachmentShowsNothing) {
    ContentBean n = videoNote("none");
    n.attachment = MediaList{};
    auto w = block(&n);
    EXPECT_TRUE(w->noMedia());
    EXPECT_EQ(w->sizeHint(), QSize(0, 0));
}

TEST_F(VideoBlockTest, UploadedVideoShowsTheSnapshotWithAPlayMarkAndOpensThePage) {
    ContentBean n = videoNote("v1");
    // Stored under the media's own path before the block exists, so the picture is there when the
    // block asks for it.
    state().objects.insert(n.attachment->first().path.value(), png(640, 360));
    auto w = block(&n);
    ASSERT_EQ(w->thumbnail()->source(), VideoThumbnail::Source::remote);
    EXPECT_EQ(w->thumbnail()->overlay()->view(), VideoUploadOverlay::View::playMark);
    MediaImageWidget* picture = w->thumbnail()->remote();
    ASSERT_TRUE(waitUntil([&] { return picture->state() == MediaImageWidget::State::loaded; }));
    EXPECT_EQ(state().processed, (QStringList{"video/snapshot,t_1000,m_fast,ar_auto"}));
    // The 640x360 picture keeps its shape: at a width of 160 the height is 160 * 360 / 640 = 90.
    EXPECT_EQ(w->thumbnail()->size(), QSize(160, 90));
    clickThumbnail(*w);
    EXPECT_EQ(host.shown, (QStringList{"v1"}));
    // One left click reports exactly one point.
    EXPECT_EQ(points, (QList<PointActionType>{PointActionType::imagePreview}));
    // A right click calls the secondary tap and opens nothing.
    clickThumbnail(*w, Qt::RightButton);
    EXPECT_EQ(secondaryTaps, 1);
    EXPECT_EQ(host.shown.size(), 1);
}

TEST_F(VideoBlockTest, AFailedSnapshotRefusesThePreviewWithAToast) {
    ContentBean n = videoNote("v2");
    state().cdnStatus = 404;
    auto w = block(&n);
    MediaImageWidget* picture = w->thumbnail()->remote();
    ASSERT_TRUE(waitUntil([&] { return picture->state() == MediaImageWidget::State::failed; }));
    // A snapshot that failed to load marks the whole video as bad, so openPreview() stops before
    // the host and shows a toast instead.
    EXPECT_FALSE(w->videoOk());
    w->openPreview();
    EXPECT_TRUE(host.shown.isEmpty());
    ASSERT_FALSE(toasts.calls.empty());
    EXPECT_TRUE(toasts.calls.back().contains(QStringLiteral("视频出错")));
}

TEST_F(VideoBlockTest, AnUndecodableLocalThumbnailShowsTheFailurePictureAndStillOpens) {
    ContentBean n = videoNote("v7");
    (*n.attachment)[0].locationThumbPath = writeFile(home->path() + "/thumbs/v7.jpg", "not a picture");
    auto w = block(&n);
    EXPECT_EQ(w->thumbnail()->source(), VideoThumbnail::Source::localFailed);
    // Unlike a failed remote snapshot, a local thumbnail that can't be decoded says nothing
    // against the video, so the click still reaches the host.
    EXPECT_TRUE(w->videoOk());
    clickThumbnail(*w);
    EXPECT_EQ(host.shown, (QStringList{"v7"}));
    EXPECT_TRUE(state().processed.isEmpty());  // no snapshot asked for
}

TEST_F(VideoBlockTest, WaitingUploadShowsTheRingOnlyWithATask) {
    ContentBean bare = videoNote("v3", UploadStatusType::notUpload);
    auto without = block(&bare);
    // The overlay would also be empty while the lookup is still running, so the check has to wait
    // for its end.
    ASSERT_TRUE(waitUntil([&] { return !without->model().uploadBindingPending(); }));  // found no task
    EXPECT_EQ(without->thumbnail()->overlay()->view(), VideoUploadOverlay::View::none);

    UploadTask t;
    // The task carries the media id as its id and the media path as its url, the values
    // videoNote("v4") produces.
    t.id = "v4";
    t.url = "test/7/video/v4.mp4";
    t.path = "/video/v4.mp4";
    t.total = 100;
    // A task in error still gets the ring: having a task is what counts here, not its progress.
    t.status = UploadStatus::error;
    t.blockTypeName = "video";
    UploadDatabaseHelper::instance().upsertTask(t.toJson());
    ContentBean withTask = videoNote("v4", UploadStatusType::uploading);
    auto with = block(&withTask);
    ASSERT_TRUE(waitUntil([&] { return with->model().uploadTask().has_value(); }));
    EXPECT_EQ(with->thumbnail()->overlay()->view(), VideoUploadOverlay::View::ring);
}

TEST_F(VideoBlockTest, TranscribableVideoIsTheVideoNoteRowWhenOffered) {
    ContentBean n = videoNote("v5");
    auto plain = block(&n);
    // The offer is still off when this block is built, so it has no row; the next block, built
    // from the same note after the switch, has one.
    EXPECT_EQ(plain->row(), nullptr);
    aiOffered = true;
    auto w = block(&n);
    ASSERT_NE(w->row(), nullptr);
    EXPECT_EQ(w->row()->nameText(), "v5.mp4");
    EXPECT_EQ(w->row()->factsText(), "2MB  01:15");
    ASSERT_NE(w->row()->statusColumn(), nullptr);
    EXPECT_EQ(w->row()->statusColumn()->text(), QStringLiteral("AI总结"));
    QTest::mouseClick(w->row()->statusColumn(), Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(tracker.clicks, (QStringList{"note-v5"}));
    EXPECT_EQ(points, (QList<PointActionType>{PointActionType::clickAiVideoParse}));
    // Status 1 for the same note id turns the label to "in progress" on the existing row, with no
    // new block built.
    tracker.report("note-v5", AiParseReport{"note-v5", 1, std::nullopt}, n);
    EXPECT_EQ(w->row()->statusColumn()->text(), QStringLiteral("总结中"));
    EXPECT_TRUE(w->row()->statusColumn()->spins());
    // Archived: no status column.
    ContentBean archived = videoNote("v6");
    archived.archiveStatus = NoteArchiveStatus::ARCHIVE;
    auto a = block(&archived);
    ASSERT_NE(a->row(), nullptr);
    EXPECT_EQ(a->row()->statusColumn(), nullptr);
}

// The list hands its blocks another note object at every re-layout: the row holds the thumbnail,
// and both go once.
TEST_F(VideoBlockTest, TheVideoNoteRowIsRebuiltForTheNextNoteWithoutACrash) {
    aiOffered = true;
    ContentBean first = videoNote("v7");
    ContentBean second = videoNote("v8");
    auto w = block(&first);
    ASSERT_NE(w->row(), nullptr);
    w->setNote(&second);
    ASSERT_NE(w->row(), nullptr);
    EXPECT_EQ(w->row()->nameText(), "v8.mp4");
    // Going back to the first note shows that its row is built anew from the note, after the
    // earlier row and thumbnail were given up.
    w->setNote(&first);
    EXPECT_EQ(w->row()->nameText(), "v7.mp4");
}

}  // namespace
}  // namespace vorlen::controls
