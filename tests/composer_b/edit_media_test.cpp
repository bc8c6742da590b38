// The inline edit panel's media list as files reach it: dropped on the real panel (the picture
// button runs the same rules), with the refusals and the capacity of 18; a dropped video is kept
// with its first frame and saved as a video; an uploaded tile shows the storage's picture, and a
// tile's tap opens the preview.
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>

#include "composer/composer_fixture.h"
#include "controls/media/media_image_source.h"
#include "controls/media/ui/media_image_widget.h"
#include "editor/rich_document.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/ui_cons.h"
#include "notes/composer/inline_edit/edit_content_controller.h"
#include "notes/composer/inline_edit/ui/edit_content.h"
#include "support/test_support.h"

using namespace vorlen;
using namespace vorlen::test;
using notes::EditContent;
using notes::EditContentController;

namespace {

// Keeps each loader without running it, so a test can run it later with runTask and look at the
// data the preview would have received.
class RecordingPreview final : public editor::ImagePreviewOpener {
public:
    void open(Loader loader) override { loaders.append(std::move(loader)); }
    QList<Loader> loaders;
};

class RecordingPlayer final : public editor::VideoPlayerHost {
public:
    void showVideo(const Media& media) override { shown.append(media); }
    QList<Media> shown;
};

}  // namespace

// Tests first create a real note through the composer with makeNote, then open() puts a new
// controller and panel over it, and drop() or a button click feeds files in. The panel receives
// pointers to the preview, player and image source held here, so those members must outlive it.
class EditMediaTest : public ComposerTest {
public:
    QString file(const QString& name, qint64 size = 64) { return picked(name, size); }
    QString missing() const { return home->filePath("picked/none.png"); }
    // The prefix keeps batches apart: pictures(3, "q") gives q0.png, q1.png and q2.png. A second
    // batch with the same prefix would name the same paths as the first.
    QStringList pictures(int n, const QString& prefix = "p") {
        QStringList out;
        for (int i = 0; i < n; ++i) {
            out.append(picked(prefix + QString::number(i) + ".png"));
        }
        return out;
    }

protected:
    void SetUp() override {
        ComposerTest::SetUp();
        track(*composer);
    }
    // The panel goes first because it was built on a raw pointer to the controller. The controller
    // goes before the base teardown because it was given pointers to the fixture's page and
    // frames.
    void TearDown() override {
        panel.reset();
        edit.reset();
        ComposerTest::TearDown();
    }
    // Returns the note as the page lists it once its upload is done, or a default ContentBean if
    // it is not in the list. The checks are EXPECT, since a gtest ASSERT cannot be used in a
    // function that returns a value.
    ContentBean makeNote(const QString& text, const QStringList& images = {}) {
        if (!images.isEmpty()) {
            EXPECT_TRUE(runTask(composer->mediaController().addMediaFiles(images)).success);
        }
        send(*composer, text);
        EXPECT_TRUE(waitPosted(1));
        // The arrival of the request is not the end of the upload. The stored row has to reach 2,
        // within 3 seconds, before the list is read.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return noteRow(lastCreated()).value("isUploadSuccess").toInt() == 2; }, 3000));
        // Drops the creating request from the record, so that a later waitPosted(1) and
        // accepted.first() refer to the save made from the panel.
        served().accepted.clear();
        for (const ContentBean& n : page->contentList()) {
            if (n.unique_id == lastCreated()) {
                return n;
            }
        }
        return {};
    }
    void open(const ContentBean& note) {
        notes::EditContentDeps deps;
        deps.mainVM = page.get();
        // Reads isOnline at the time of the call, so a test may change it after the panel is open.
        deps.online = [this] { return isOnline; };
        deps.frames = &frames;
        edit = std::make_unique<EditContentController>(deps);
        edit->initData(note);
        notes::EditContentArgs args;
        args.onCancel = [] {};
        // The picture button gets whatever nextPick holds when it is clicked, so set nextPick
        // before the click.
        args.pickPictures = [this] { return nextPick; };
        args.media.imagePreview = &preview;
        args.media.videoPlayer = &player;
        args.images = &images;
        panel = std::make_unique<EditContent>(edit.get(), args);
        panel->resize(640, 360);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }
    /// Drops local files on the panel as a file manager does.
    void drop(const QStringList& paths) {
        // Lives on the stack while both events point to it. This works because sendEvent delivers
        // directly and returns after the handler is done.
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& p : paths) {
            urls.append(QUrl::fromLocalFile(p));
        }
        mime.setUrls(urls);
        const QPoint at = panel->rect().center();
        // A drop follows an enter event in Qt, and a widget accepts the drag there, so the pair is
        // sent in that order.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(panel.get(), &enter);
        QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(panel.get(), &dropped);
        QCoreApplication::processEvents();
    }
    QString lastToast() const { return toasts.calls.empty() ? QString() : toasts.calls.back(); }
    // findChildren also finds hidden widgets, so a count of 0 means the panel has no such tile at
    // all, not that its tiles are out of sight.
    int tiles() const { return int(panel->findChildren<QToolButton*>("editContentTile").size()); }

    QStringList nextPick;
    RecordingPreview preview;
    RecordingPlayer player;
    controls::MediaImageSource images;
    // Declared before the panel, so that member destruction, which runs in reverse order, also
    // removes the panel first.
    std::unique_ptr<EditContentController> edit;
    std::unique_ptr<EditContent> panel;
};

// The files come from a plain function pointer, so the lambdas in the table capture nothing and
// get the fixture as an argument. The files are thus created while the test runs, not when the
// static table is built.
struct DropCase {
    const char* name;
    int before;  // pictures already added
    QStringList (*files)(EditMediaTest&);
    // Matched as a part of the last toast, so it can be just the beginning of a message.
    QString refusal;  // empty: accepted
    int after;        // items in the list afterwards
};

class EditMediaDropTable : public EditMediaTest, public ::testing::WithParamInterface<DropCase> {};

// An optional first drop fills the list to `before`, then the files of the case go in as one drop.
// A refused drop must leave the list at its earlier size, with none of its files added.
TEST_P(EditMediaDropTable, DroppedFilesAreValidatedAsAWhole) {
    const DropCase& c = GetParam();
    open(makeNote("note"));
    if (c.before > 0) {
        drop(pictures(c.before, "b"));
        ASSERT_EQ(edit->imagesPath().size(), c.before);
    }
    // Forgets what the preparing drop may have shown, so the check for no toasts covers the second
    // drop alone.
    toasts.calls.clear();
    drop(c.files(*this));
    EXPECT_EQ(edit->imagesPath().size(), c.after);
    if (c.refusal.isEmpty()) {
        // Checked for accepted drops alone: after a refusal, the preparing drop may already have
        // changed the note.
        EXPECT_TRUE(edit->changed());
        EXPECT_TRUE(toasts.calls.empty()) << lastToast().toStdString();
    } else {
        EXPECT_TRUE(lastToast().contains(c.refusal)) << lastToast().toStdString();
    }
}

// The cases sit on both sides of the limits. 9 + 9 = 18 is accepted, while 9 + 10 = 19 is refused
// whole and leaves 9. 20971520 bytes is 20 × 1024 × 1024 and passes; one byte more does not.
const DropCase kDropCases[] = {
    {"nine_and_nine", 9, [](EditMediaTest& t) { return t.pictures(9); }, {}, 18},
    {"nine_and_ten", 9, [](EditMediaTest& t) { return t.pictures(10); }, "最多添加18张图片", 9},
    // A drop takes a video only alone (the drop's own rule, before the list's).
    {"picture_and_video", 0,
     [](EditMediaTest& t) {
         return QStringList{t.file("a.png"), t.file("v.mp4")};
     },
     "不支持类型上传类型", 0},
    {"two_videos", 0,
     [](EditMediaTest& t) {
         return QStringList{t.file("v1.mp4"), t.file("v2.mov")};
     },
     "不支持类型上传类型", 0},
    {"video_after_a_picture", 1, [](EditMediaTest& t) { return QStringList{t.file("v.mp4")}; },
     "已有媒体文件，视频只能单独上传", 1},
    {"exactly_20_mib", 0, [](EditMediaTest& t) { return QStringList{t.file("big.jpg", 20971520)}; }, {}, 1},
    {"one_byte_over", 0, [](EditMediaTest& t) { return QStringList{t.file("big.jpg", 20971521)}; },
     "选择的图片有大于20MB，请重新选择", 0},
    {"gone_file", 0, [](EditMediaTest& t) { return QStringList{t.missing()}; }, "文件不存在: ", 0},
    {"not_media", 0, [](EditMediaTest& t) { return QStringList{t.file("a.txt")}; }, "不支持类型上传类型", 0},
};

// The case name becomes part of the gtest name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Drops, EditMediaDropTable, ::testing::ValuesIn(kDropCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditMediaTest, ThePictureButtonRefusesMixedOrSeveralVideosAndAnyPickWhileAVideoIsListed) {
    open(makeNote("one picture", {picked("one.png")}));
    auto* button = panel->findChild<QToolButton*>("editContentPicture");
    ASSERT_NE(button, nullptr) << "a picture note offers the picture button";
    const struct {
        QStringList files;
        QString refusal;
    } cases[] = {
        {{picked("a.png"), picked("v.mp4")}, "不能同时选择图片和视频，请重新选择"},
        {{picked("v1.mp4"), picked("v2.mov")}, "视频只能上传一个，请重新选择"},
        {{picked("v.mp4")}, "已有媒体文件，视频只能单独上传"},
    };
    // The one uploaded picture stays listed through all three picks. Their refusals differ in
    // text, so a toast left from the previous pick cannot satisfy the next check.
    for (const auto& c : cases) {
        nextPick = c.files;
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(lastToast().contains(c.refusal)) << lastToast().toStdString();
        EXPECT_EQ(edit->imagesPath().size(), 1);
    }
    // The listed picture goes (hidden, marked); a video alone is then taken, and the button
    // only warns while it is listed.
    QTest::mouseClick(panel->findChild<QToolButton*>("editContentRemove"), Qt::LeftButton);
    // liveMediaCount leaves out items marked as removed, which is what lets the video count as
    // alone here although a picture was listed before.
    ASSERT_EQ(edit->liveMediaCount(), 0);
    drop({picked("clip.mp4")});
    ASSERT_TRUE(edit->isVideo());
    nextPick = {picked("b.png")};
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(lastToast().contains(EditContentController::kVideoPicked)) << lastToast().toStdString();
    EXPECT_EQ(edit->liveMediaCount(), 1);
}

TEST_F(EditMediaTest, MarkedItemsTakeNoPlaceAndAPassingPickIsAddedWhole) {
    const ContentBean note = makeNote("two pictures", {picked("u1.png"), picked("u2.png")});
    open(note);
    ASSERT_EQ(tiles(), 2);
    // Both uploaded pictures removed: hidden, kept until the save with action 2.
    edit->removeMediaAt(0);
    // Index 1, not 0 again: removing an uploaded item marks it but leaves it in the list, so the
    // second picture keeps its index.
    edit->removeMediaAt(1);
    EXPECT_EQ(tiles(), 0);
    // With the two marked items counted this would be 2 + 17 = 19 and refused; counted by shown
    // pictures it is 17 and fits.
    drop(pictures(17));
    EXPECT_EQ(edit->liveMediaCount(), 17) << "the check counts the shown pictures; all 17 are added";
    EXPECT_EQ(edit->imagesPath().size(), 19) << "the two marked ones stay for the save";
    EXPECT_FALSE(lastToast().contains(QStringLiteral("最多添加18张图片"))) << lastToast().toStdString();
    // 17 + 1 = 18 reaches the limit exactly and is still accepted.
    drop(pictures(1, "q"));
    EXPECT_EQ(edit->liveMediaCount(), 18);
    // Full now: the next pick fails the check, is not added and says so.
    toasts.calls.clear();
    drop(pictures(1, "r"));
    EXPECT_EQ(edit->liveMediaCount(), 18);
    EXPECT_TRUE(lastToast().contains(QStringLiteral("最多添加18张图片"))) << lastToast().toStdString();
}

TEST_F(EditMediaTest, ADroppedVideoIsKeptWithItsFrameAndSavedAsAVideo) {
    open(makeNote("clip"));
    drop({picked("movie.mp4", 2048)});
    ASSERT_EQ(edit->imagesPath().size(), 1);
    const Media video = edit->imagesPath().first();
    // value_or turns an absent frame path into an empty string, which fails the check instead of
    // being dereferenced.
    EXPECT_TRUE(video.locationThumbPath.value_or(QString()).endsWith(".frame.png"));
    EXPECT_TRUE(edit->isVideo());
    EXPECT_FALSE(panel->mediaStrip()->isVisible()) << "a text note shows no strip";
    QTest::mouseClick(panel->findChild<QToolButton*>("editContentSave"), Qt::LeftButton);
    ASSERT_TRUE(waitPosted(1));
    // The first accepted request is the save, because makeNote cleared the one that created the
    // note.
    const QJsonObject body = served().accepted.first().json;
    EXPECT_EQ(body.value("type").toInt(), UICons::getBlockTypeInt("textAndVideo"));
    ASSERT_EQ(body.value("attachment").toArray().size(), 1);
    // A newly added item is sent with action 1, unlike a removed one, which goes out with 2.
    EXPECT_EQ(body.value("attachment").toArray().first().toObject().value("action").toInt(), 1);
}

TEST_F(EditMediaTest, DropsOnARecordingsPanelAreRefused) {
    ContentBean note = makeNote("voice");
    // The note was created as plain text. Only this local copy becomes a recording, and it must do
    // so before open() hands it to the controller.
    note.type = "voice";
    open(note);
    drop({picked("a.png")});
    EXPECT_TRUE(edit->imagesPath().isEmpty());
    EXPECT_FALSE(edit->changed());
}

TEST_F(EditMediaTest, UploadedTilesShowTheStoragesPictureAndATapOpensThePreview) {
    const ContentBean note = makeNote("pictures", {picked("r1.png"), picked("r2.png")});
    open(note);
    const auto remote = panel->findChildren<controls::MediaImageWidget*>("editContentRemoteImage");
    ASSERT_EQ(remote.size(), 2) << "uploaded items are drawn from the storage";
    EXPECT_EQ(remote.first()->request().instruction().value_or(QString()), "image/resize,w_200");
    // Waits for the load to end in either way, since a failed load also leaves the loading state.
    // The test does not claim that the picture arrived.
    EXPECT_TRUE(waitUntil(
        [&] {
            return remote.first()->state() != controls::MediaImageWidget::State::loading &&
                   remote.first()->state() != controls::MediaImageWidget::State::empty;
        },
        15000));
    const auto tileButtons = panel->findChildren<QToolButton*>("editContentTile");
    // Taps the second tile, so the index of 1 in the loaded data shows that the tapped item is
    // passed on and not just the first.
    QTest::mouseClick(tileButtons.at(1), Qt::LeftButton);
    ASSERT_EQ(preview.loaders.size(), 1);
    // The opener got a loader rather than the media, so the data exists only after this run.
    const std::optional<editor::ImagePreviewData> data = runTask(preview.loaders.first()());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->index, 1);
    EXPECT_EQ(data->media.size(), 2);
    EXPECT_TRUE(player.shown.isEmpty());
    // tileProcess depends on the type string passed in, so the video variant is checked without a
    // video note.
    EXPECT_EQ(EditContent::tileProcess("textAndVideo"), "video/snapshot,t_1000,m_fast,ar_auto");
}
