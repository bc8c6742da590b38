/*
 * Drives the note image grid, its link row and voice bar, and the editor's picture embed as real
 * widgets, with windows and outside effects recorded. A click travels from a thumbnail through
 * ImagePreviewWindowManager to RecordingWindows, whose operations, creation arguments and frame
 * sizes the tests read. Opening runs asynchronously, so tests wait for "1:show" before looking at
 * the window. Pictures that must load are first put into state().objects under the same key as the
 * attachment's path.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QJsonArray>
#include <QPainter>

#include <tuple>

#include "controls/media/image_preview_window_manager.h"
#include "controls/media/ui/ai_status_widgets.h"
#include "controls/media/ui/media_image_widget.h"
#include "controls/media/ui/note_image_grid.h"
#include "controls/media/ui/video_blocks.h"
#include "controls/media/ui/voice_bars.h"
#include "editor/delta.h"
#include "editor/embed_catalogue.h"
#include "editor/rich_document.h"
#include "editor/rich_text_controller.h"
#include "editor/ui/embed_object_handler.h"
#include "editor/ui/media_embed_presenters.h"
#include "editor/ui/my_quill_editor.h"
#include "local_service/routes/transfer_state.h"
#include "media_fixture.h"
#include "recording_windows.h"

namespace vorlen::controls {
namespace {

using vorlen::test::waitUntil;

Media image(const QString& id, qint64 action = 0) {
    Media m;
    m.id = id;
    m.path = "test/7/image/" + id + ".png";
    m.action = action;
    return m;
}

// Ids are the key followed by the index, without a separator: imageNote("g12", 12) holds g120 to
// g1211, and imageNote("meas", 1) holds meas0.
ContentBean imageNote(const QString& key, int count) {
    ContentBean n;
    n.id = key;
    n.unique_id = key;
    n.type = QStringLiteral("image");
    MediaList media;
    for (int i = 0; i < count; ++i) {
        media.append(image(key + QString::number(i)));
    }
    n.attachment = media;
    return n;
}

class ImageGridTest : public test::MediaBlockTest {
protected:
    void SetUp() override {
        MediaBlockTest::SetUp();
        manager = std::make_unique<ImagePreviewWindowManager>(&windows);
        hosts.preview = manager.get();
        // A coroutine that takes the key by value, so its frame owns the text across a suspension.
        // It captures nothing, since captures would live in the lambda object and not in the
        // frame. The fixed prefix makes the signed address predictable.
        hosts.signUrl = [](QString key) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("https://cdn.test/") + key;
        };
    }
    // The grid gets a pointer to the caller's note, so tests declare the note first and let it
    // outlive the grid. Callbacks in hosts have to be set before this call, which hands them over.
    std::unique_ptr<NoteImageGrid> grid(ContentBean* note, NoteImageGrid::Place place = {}) {
        auto g = std::make_unique<NoteImageGrid>(note, place, hosts, deps);
        g->show();
        return g;
    }
    // Declared before manager, which holds a pointer to it: members are destroyed in reverse
    // order, so the manager goes first.
    test::RecordingWindows windows;
    std::unique_ptr<ImagePreviewWindowManager> manager;
    NoteImageGrid::Hosts hosts;
};

// Twelve pictures give nine thumbnails and a badge with the full count, 12, not the 3 left out.
// Exactly nine need no badge, and an empty note takes no room.
TEST_F(ImageGridTest, NineThumbnailsAtMostTheNinthWithTheCount) {
    ContentBean twelve = imageNote("g12", 12);
    auto a = grid(&twelve);
    EXPECT_EQ(a->thumbnails().size(), 9);
    EXPECT_EQ(a->badgeText(), QStringLiteral("共12张"));
    ContentBean nine = imageNote("g9", 9);
    (*nine.attachment).append(image("removed", 2));  // taken out of the note: not counted
    auto b = grid(&nine);
    EXPECT_EQ(b->thumbnails().size(), 9);
    EXPECT_TRUE(b->badgeText().isEmpty());
    ContentBean none = imageNote("g0", 0);
    auto c = grid(&none);
    EXPECT_EQ(c->sizeHint(), QSize(0, 0));
    // Thumbnails ask the storage for 300-wide renditions under the default key.
    EXPECT_EQ(a->thumbnails().first()->request().effectiveCacheKey(), "g120_300");
}

TEST_F(ImageGridTest, TwoQuickClicksOnOneThumbnailOpenThePreviewOnce) {
    ContentBean n = imageNote("quick", 3);
    auto g = grid(&n, {1, false, false, true});  // in the note detail: the note alone
    MediaImageWidget* second = g->thumbnails().at(1);
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(50, 50));
    // Both clicks came before the first window was made: a second request would have voided it, so
    // its show proves the second click asked for nothing.
    ASSERT_TRUE(waitUntil([&] { return windows.ops.contains("1:show"); }));
    // Gives work still queued a chance to run, so that a second window would be there to be
    // counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(windows.created.size(), 1);
    const QJsonObject args = windows.created.first().second;
    EXPECT_EQ(args.value("currentIndex").toInt(), 1);
    const QJsonArray list = args.value("args2").toArray();
    ASSERT_EQ(list.size(), 3);
    // The list carries the signed form of the attachment's plain path, not the 300-wide rendition
    // that the thumbnail asks for.
    EXPECT_EQ(list.at(1).toObject().value("url").toString(), "https://cdn.test/test/7/image/quick1.png");
    // Each click reports its point, even the second one that opens nothing.
    EXPECT_EQ(points, (QList<PointActionType>{PointActionType::imagePreview, PointActionType::imagePreview}));
}

TEST_F(ImageGridTest, AStoredPictureIsMeasuredOnItsThumbnailBeforeThePreviewOpens) {
    // A 4:3 picture, followed through the sizes below: width 100 gives 100 by 75, and a longer
    // side of 1200 gives 1200 by 900. That is too tall for the window, whose height ends at 864,
    // 0.8 of the screen's 1080, and 864 * 4 / 3 gives the width 1152.
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    state().objects.insert("test/7/image/meas0.png", bytes);
    ContentBean n = imageNote("meas", 1);
    auto g = grid(&n, {1, false, false, true});
    QTest::mouseClick(g->thumbnails().first(), Qt::LeftButton, {}, QPoint(50, 50));
    ASSERT_TRUE(waitUntil([&] { return windows.ops.contains("1:show"); }));
    // 100 by 75 on the thumbnail, 1200 by 900 estimated, on a 1920 by 1080 screen.
    EXPECT_EQ(windows.frames.value(1), QSize(1152, 864));
    // Looks for one instruction among possibly several, because the grid's own thumbnail can ask
    // for its 300-wide rendition too.
    EXPECT_TRUE(state().processed.contains("image/resize,w_100"));
}

TEST_F(ImageGridTest, ShareLayoutStacksPicturesAtTheirNaturalSize) {
    for (const auto& [id, w, h] : {std::tuple{"sh0", 120, 80}, std::tuple{"sh1", 60, 90}}) {
        QImage picture(w, h, QImage::Format_RGB32);
        picture.fill(Qt::green);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        state().objects.insert(QStringLiteral("test/7/image/%1.png").arg(id), bytes);
    }
    ContentBean n = imageNote("sh", 2);
    auto g = grid(&n, {1, true, false, false});
    ASSERT_EQ(g->thumbnails().size(), 2);
    // The layout follows the decoded sizes, so the positions are read after both pictures have
    // loaded.
    ASSERT_TRUE(waitUntil([&] {
        return g->thumbnails().at(0)->state() == MediaImageWidget::State::loaded &&
               g->thumbnails().at(1)->state() == MediaImageWidget::State::loaded;
    }));
    EXPECT_EQ(g->thumbnails().at(0)->geometry(), QRect(0, 10, 120, 80));
    // The first picture starts at 10 and is 80 high, so it ends at 90; a gap of 8 puts the second
    // at 98. Each keeps its own width, 120 and 60.
    EXPECT_EQ(g->thumbnails().at(1)->geometry(), QRect(0, 98, 60, 90));
    // No width is asked for, so the key is the bare file id without a suffix such as _300.
    EXPECT_EQ(g->thumbnails().at(0)->request().effectiveCacheKey(), "sh0");
    EXPECT_TRUE(state().processed.isEmpty());  // full pictures, no resize instruction
}

// A share picture decoded at the share image's ratio lands within a pixel of its own size: the
// share image holds its pixels as they are, not a resampling of them (which also took most of
// the capture's drawing time).
TEST_F(ImageGridTest, ASharePictureAtTheRatioItWasDecodedForIsDrawnPixelForPixel) {
    // 933 = the 311 column at ratio 3; 1244 / 3 is no whole number of rows.
    QImage picture(933, 1244, QImage::Format_RGB32);
    // Neighbouring pixels differ in all three channels almost everywhere, so smoothing or a shift
    // by one pixel shows up. A plain fill would hide both. PNG is lossless, so the stored picture
    // holds exactly these values.
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            picture.setPixel(x, y, qRgb((x * 7 + y) % 256, (x ^ y) % 256, (x * y) % 251));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    state().objects.insert(QStringLiteral("test/7/image/px0.png"), bytes);
    ContentBean n = imageNote("px", 1);
    NoteImageGrid::Place place;
    place.shareLayout = true;
    place.shareWidth = 311;
    auto g = grid(&n, place);
    ASSERT_EQ(g->thumbnails().size(), 1);
    MediaImageWidget* thumb = g->thumbnails().at(0);
    ASSERT_TRUE(waitUntil([&] { return thumb->state() == MediaImageWidget::State::loaded; }));
    // 1244 / 3 is 414.67, rounded up to 415 rows. At ratio 3 the widget therefore covers 1245
    // device rows, one more than the picture has.
    ASSERT_EQ(thumb->size(), QSize(311, 415));

    QImage drawn(g->size() * 3, QImage::Format_RGB32);
    drawn.setDevicePixelRatio(3);
    drawn.fill(Qt::white);
    QPainter painter(&drawn);
    // DrawChildren alone leaves out the grid's own window background, so the thumbnails land on
    // the white fill.
    g->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    // Widget positions are in logical pixels and copy() works in device pixels, hence the factor
    // 3. The cut takes the picture's 1244 rows, not the widget's 1245, and both sides need the
    // same format to compare equal.
    const QImage shown =
        drawn.copy(QRect(thumb->pos() * 3, picture.size())).convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(shown == picture) << "the picture's own pixels";
}

TEST_F(ImageGridTest, RightPressAndSecondaryTapGetTheAttachment) {
    QStringList got;
    hosts.onRightPress = [&] { got.append("press"); };
    hosts.onSecondaryTap = [&](const QString& path, const QString& id) { got.append(path + "|" + id); };
    ContentBean n = imageNote("rp", 1);
    auto g = grid(&n);
    // One simulated click sends a press and a release, and both callbacks answer: the press first,
    // then the tap with path and file id.
    QTest::mouseClick(g->thumbnails().first(), Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(got, (QStringList{"press", "test/7/image/rp0.png|rp0"}));
    EXPECT_TRUE(windows.created.isEmpty());
}

// The source type of the first attachment picks the control: 4 gives a link row and 3 a voice bar.
// The AI entries appear here with aiOffered set, which the fixture's callback reads when asked.
TEST_F(ImageGridTest, LinkMediaShowsItsRowWhenOffered) {
    aiOffered = true;
    ContentBean video = imageNote("lv", 1);
    (*video.attachment)[0].sourceType = 4;
    (*video.attachment)[0].name = QStringLiteral("clip from a link");
    (*video.attachment)[0].duration = 3725;
    auto g = grid(&video);
    ASSERT_NE(g->linkRow(), nullptr);
    // 3725 seconds are 1 * 3600 + 2 * 60 + 5.
    EXPECT_EQ(g->linkRow()->factsText(), "1:02:05");
    ASSERT_NE(g->linkRow()->statusColumn(), nullptr);
    EXPECT_EQ(g->linkRow()->statusColumn()->text(), QStringLiteral("AI总结"));
    // A report without a state falls back to the attachment's in the link row.
    (*video.attachment)[0].embeddingStatus = 2;
    tracker.report("lv", AiParseReport{"lv", std::nullopt, 10.0}, video);
    EXPECT_EQ(g->linkRow()->statusColumn()->text(), QStringLiteral("查看总结"));
    QTest::mouseClick(g->linkRow()->statusColumn(), Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(points, (QList<PointActionType>{PointActionType::clickAiExtractVideoParseLook}));

    ContentBean audio = imageNote("la", 1);
    (*audio.attachment)[0].sourceType = 3;
    auto v = grid(&audio);
    ASSERT_NE(v->voiceBar(), nullptr);
    EXPECT_EQ(v->voiceBar()->barWidth(), 240);
    EXPECT_TRUE(v->voiceBar()->timeText().isEmpty());
    QTest::mouseClick(v->voiceBar(), Qt::LeftButton, {}, QPoint(50, 20));
    // The fixture writes the note id and the start position, so a click on the bar plays this note
    // from 0.
    EXPECT_EQ(plays, (QStringList{"la:0"}));
    // A report for another note leaves the bar's entry unchanged.
    AiStatusControl* entry = v->voiceBar()->summaryEntry();
    QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
    // Stops the test here if the click did not reach the tracker, because calling an empty
    // std::function throws.
    ASSERT_TRUE(tracker.lastUpdate);
    EXPECT_EQ(entry->text(), QStringLiteral("总结中"));  // the tracker stored "submitted"
    tracker.lastUpdate(AiParseReport{"someone-else", 3, 50.0});
    EXPECT_EQ(entry->text(), QStringLiteral("总结中"));
    // State 1 with a progress of 50.0 adds the percentage; the same progress under the other
    // note's id changed nothing.
    tracker.lastUpdate(AiParseReport{"la", 1, 50.0});
    EXPECT_EQ(entry->text(), QStringLiteral("总结中 50%"));
}

TEST_F(ImageGridTest, TheEditorsPictureTapOpensThePreviewWindow) {
    // Uses the grid's window manager and signer, so the editor's preview ends up in the same
    // recorded windows.
    editor::MediaHosts editorHosts;
    editorHosts.imagePreview = manager.get();
    editorHosts.signUrl = hosts.signUrl;
    editor::RichDocument doc(
        editor::Delta()
            .insertEmbed(QJsonObject{
                {editor::embed_kind::kImage,
                 QJsonObject{{"file_id", "ed1"}, {"path", "k/ed1.png"}, {"width", 4000}, {"height", 3000}}}})
            .insert("\n"));
    editor::RichTextController controller(&doc);
    editor::MyQuillEditor edit(&controller);
    editor::installMediaEmbeds(*edit.embeds(), {nullptr, {}, uploads.get(), editorHosts});
    edit.resize(600, 400);
    edit.show();
    // Forces a paint right away, so that the embed at offset 0 has been drawn before its rectangle
    // is asked for.
    edit.grab();
    const auto rect = edit.embeds()->lastRect(0, edit.document());
    ASSERT_TRUE(rect.has_value());
    ASSERT_TRUE(edit.embeds()->press(rect->topLeft() + QPointF(20, 20), edit.document()));
    ASSERT_TRUE(waitUntil([&] { return windows.ops.contains("1:show"); }));
    const QJsonObject args = windows.created.first().second;
    EXPECT_EQ(args.value("args2").toArray().at(0).toObject().value("url").toString(),
              "https://cdn.test/k/ed1.png");
    // This test stores no picture, so the frame follows from the embed's declared 4000 by 3000.
    // That is 4:3 again and ends at the same size as the measured picture above.
    EXPECT_EQ(windows.frames.value(1), QSize(1152, 864));
}

}  // namespace
}  // namespace vorlen::controls
