// Picking media for the composer: the refusals with their messages, on real files.
#include "composer_fixture.h"
#include "notes/composer/smart_media_controller.h"

using namespace vorlen;
using namespace vorlen::test;
using notes::MediaType;
using notes::SmartMediaController;

// Most tests drive a selection controller of their own, apart from the composer's, but with the
// same fake frame renderer. A test can thus fail the rendering or read which folder was asked for.
class MediaSelectionTest : public ComposerTest {
protected:
    // Gives a file an exact length without building its content in memory. The folder is made
    // first, since QFile does not create missing parents.
    QString sized(const QString& name, qint64 size) {
        const QString path = home->filePath("picked/" + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        return path;
    }
    // Names are distinct within one call but repeat between calls: each call starts again at
    // "i0.png".
    QStringList images(int n) {
        QStringList out;
        for (int i = 0; i < n; ++i) {
            out << picked(QStringLiteral("i%1.png").arg(i), 16);
        }
        return out;
    }
    notes::MediaAddResult add(const QStringList& files) { return runTask(media.addMediaFiles(files)); }
    SmartMediaController media{&frames};
};

TEST_F(MediaSelectionTest, OnePickIsCheckedWithTheExactMessage) {
    struct Case {
        const char* name;
        QStringList files;
        QString message;  // empty: accepted
    };
    const QString bigPng = sized("big.png", 25LL * 1024 * 1024);
    const QString bigMp4 = sized("big.mp4", 25LL * 1024 * 1024);
    // 20 x 1024 x 1024 = 20971520, so this file sits exactly on the limit and the next one is a
    // single byte over it.
    const QString limit = sized("limit.jpg", 20971520);
    const QString over = sized("over.jpg", 20971521);
    const QString pdf = picked("doc.pdf");
    // Without a dot there is no extension to name, and the message then carries the whole path in
    // lower case, not just the file name.
    const QString noDot = picked("README");
    const QString upper = picked("SHOT.PNG");
    const QString clip = picked("a.mp4");
    const QString clip2 = picked("b.mov");
    const Case cases[] = {
        {"empty", {}, "文件列表为空"},
        {"missing", {home->filePath("picked/gone.png")}, "文件不存在: " + home->filePath("picked/gone.png")},
        {"png_25mb", {bigPng}, "选择的图片有大于20MB，请重新选择"},
        {"mp4_25mb", {bigMp4}, ""},
        {"exactly_20mib", {limit}, ""},
        {"one_byte_more", {over}, "选择的图片有大于20MB，请重新选择"},
        {"pdf", {pdf}, "不支持的文件格式: pdf"},
        {"no_dot", {noDot}, "不支持的文件格式: " + noDot.toLower()},
        {"uppercase_png", {upper}, ""},
        {"image_and_video", {upper, clip}, "不能同时选择图片和视频，请重新选择"},
        {"two_videos", {clip, clip2}, "视频只能上传一个，请重新选择"},
        {"nineteen_images", images(19), "最多添加18张图片"},
        {"eighteen_images", images(18), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Accepted cases leave their files selected, which would change the answer for the next
        // case.
        media.clearAllMedia();
        const auto result = add(c.files);
        // An empty message stands for acceptance, so the one field gives both expectations.
        EXPECT_EQ(result.success, c.message.isEmpty());
        EXPECT_EQ(result.message, c.message);
        if (!result.success) {
            EXPECT_TRUE(media.isEmpty()) << "a refusal changes nothing";
        }
    }
}

TEST_F(MediaSelectionTest, PicksAddUpToEighteenAndNeverMixWithAVideo) {
    ASSERT_TRUE(add(images(17)).success);
    // 17 + 1 = 18 is still allowed; the next picture would be the nineteenth.
    EXPECT_TRUE(add({picked("one-more.png")}).success);
    EXPECT_EQ(media.paths().size(), 18);
    EXPECT_EQ(add({picked("too-many.png")}).message, "最多添加18张图片");
    EXPECT_EQ(media.paths().size(), 18);
    // The selection is full here, yet the answer is about mixing and not about the count: for a
    // video, existing media is the reason given.
    EXPECT_EQ(add({picked("late.mp4")}).message, "已有媒体文件，视频只能单独上传");

    media.clearAllMedia();
    const QString clip = picked("solo.mp4");
    const auto video = add({clip});
    ASSERT_TRUE(video.success);
    EXPECT_EQ(video.mediaType, MediaType::video);
    EXPECT_TRUE(media.hasVideo());
    EXPECT_EQ(media.videoSourcePath(), clip);
    // The path comes from the fake renderer, which appends ".frame.png" to the video's path. The
    // video itself is kept apart, in videoSourcePath().
    EXPECT_EQ(media.paths(), QStringList{clip + ".frame.png"}) << "the strip shows the first frame";
    EXPECT_EQ(frames.calls.last(), "mp4") << "the frame lands in the extension's folder";
    EXPECT_EQ(add({picked("second.mp4")}).message, "已有媒体文件，视频只能单独上传");
    EXPECT_EQ(add({picked("photo.png")}).message, "已上传视频，请先发送或删除视频后再选择其他文件");

    const auto snapshot = media.getMediaSnapshot();
    media.clearAllMedia();
    EXPECT_EQ(snapshot.paths.size(), 1) << "the snapshot is a copy";
    EXPECT_TRUE(media.getMediaSnapshot().isEmpty());
    EXPECT_FALSE(media.mediaType().has_value());
    EXPECT_FALSE(media.hasVideo());
}

TEST_F(MediaSelectionTest, AFailedFirstFrameRefusesTheVideo) {
    frames.fail = true;
    // "broken" is the fake renderer's own error text, passed on behind the controller's prefix.
    EXPECT_EQ(add({picked("broken.mp4")}).message, "处理视频文件时出错: broken");
    EXPECT_TRUE(media.isEmpty());
    EXPECT_FALSE(media.hasVideo());
}

TEST_F(MediaSelectionTest, RemovingChecksTheIndexAndResetsWhenTheLastGoes) {
    ASSERT_TRUE(add(images(3)).success);
    const QStringList before = media.paths();
    EXPECT_FALSE(media.removeMediaAt(-1));
    // With three pictures the valid indexes are 0 to 2, so 3 is the first one past the end.
    EXPECT_FALSE(media.removeMediaAt(3));
    EXPECT_TRUE(media.removeMediaAt(1));
    EXPECT_EQ(media.paths(), (QStringList{before[0], before[2]}));
    EXPECT_EQ(media.mediaType(), MediaType::image);

    media.clearAllMedia();
    ASSERT_TRUE(add({picked("v.mkv")}).success);
    // A video fills one place in the strip, so removing its frame must also forget the video and
    // its source path.
    EXPECT_TRUE(media.removeMediaAt(0));
    EXPECT_FALSE(media.hasVideo());
    EXPECT_TRUE(media.videoSourcePath().isEmpty());
    EXPECT_TRUE(add({picked("after.png")}).success) << "pictures may follow a removed video";
}

TEST_F(MediaSelectionTest, ThePickerMarksAVideoAndShowsARefusal) {
    const QString clip = picked("pick.mp4");
    // This goes through the composer's own selection; the fixture's controller plays no part.
    ASSERT_TRUE(runTask(composer->selectPicAndVideo({clip})).success);
    EXPECT_TRUE(composer->videoPicked());
    EXPECT_EQ(composer->videoPath(), clip);
    // Emptied so that the single toast counted below can only come from the refusal.
    toasts.calls.clear();
    EXPECT_FALSE(runTask(composer->selectPicAndVideo({picked("x.png")})).success);
    // Fatal on purpose: front() on an empty container would be undefined.
    ASSERT_EQ(toasts.calls.size(), 1u);
    EXPECT_TRUE(toasts.calls.front().contains("已上传视频，请先发送或删除视频后再选择其他文件"));
}
