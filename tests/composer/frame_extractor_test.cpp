// The first frame of a picked video, rendered by FFmpeg from real files written here: the picture
// lands under the user's folder with a name of its own, broken or foreign files give a reason.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "notes/composer/ffmpeg_frame_extractor.h"
#include "support/test_support.h"
#include "support/test_video.h"

using namespace vorlen;
using notes::FfmpegFrameExtractor;

namespace {

// Source videos and the user's data folder are separate temporary directories, so anything found
// in the data folder was put there by the extractor.
class FrameExtractorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data.isValid() && sources.isValid());
        // A skip in SetUp also keeps the test body from running, so a machine without FFmpeg
        // reports skips, not failures.
        if (!FfmpegFrameExtractor::available()) {
            GTEST_SKIP() << "FFmpeg's libraries are not installed";
        }
    }
    QString video(const QString& name, int width = 64, int height = 48) {
        const QString path = sources.filePath(name);
        // The clip is given a red and a blue colour, in that order, so a test can tell from a
        // pixel which picture was taken.
        EXPECT_TRUE(test::writeTestVideo(path, width, height, QColor(220, 30, 30), QColor(30, 30, 220)));
        return path;
    }
    // The bytes reach the disk when the local file object closes on return, so the path is ready
    // to be read by the caller.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = sources.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    Result<QString> extract(FfmpegFrameExtractor& frames, const QString& path,
                            const QString& folder = "video") {
        return test::runTask(frames.extractFirstFrame(path, folder));
    }

    QTemporaryDir data;
    QTemporaryDir sources;
    // The folder is asked for through a callback that captures the fixture. Being declared last,
    // the extractor is destroyed before both directories.
    FfmpegFrameExtractor extractor{[this] { return data.path(); }};
};

TEST_F(FrameExtractorTest, TheFirstPictureIsWrittenAsAJpegInTheFolderWithTheAspectKept) {
    const QString clip = video("clip.mp4");
    const Result<QString> frame = extract(extractor, clip, "mp4");
    ASSERT_TRUE(frame.ok()) << frame.error().message.toStdString();
    const QFileInfo info(frame.value());
    EXPECT_EQ(info.absolutePath(), QDir(data.filePath("mp4")).absolutePath());
    EXPECT_TRUE(info.fileName().endsWith(".video_thumb.jpg")) << info.fileName().toStdString();
    QImage image;
    ASSERT_TRUE(image.load(frame.value(), "JPG"));
    // The longer side decides: 300 / 64 = 4.6875, and 48 x 4.6875 = 225.
    EXPECT_EQ(image.size(), QSize(300, 225)) << "64 x 48 fitted into 300 x 300";
    // The middle of a 300 x 225 picture. The bounds are wide because video and JPEG compression
    // both shift colours: red was written as 220 and blue as 30.
    const QColor centre = image.pixelColor(150, 112);
    EXPECT_GT(centre.red(), 150) << "the first picture (red), not a later one (blue)";
    EXPECT_LT(centre.blue(), 100);
    // No copy under the video's own name: another video of that name would be taken for it (the
    // extraction has ended, and nothing copies after it).
    EXPECT_FALSE(QFileInfo::exists(data.filePath("mp4/clip.mp4")));
}

TEST_F(FrameExtractorTest, APortraitVideoKeepsItsHeightAtThreeHundred) {
    const Result<QString> frame = extract(extractor, video("tall.mp4", 48, 96));
    ASSERT_TRUE(frame.ok()) << frame.error().message.toStdString();
    // Here the height decides: 300 / 96 = 3.125, and 48 x 3.125 = 150.
    EXPECT_EQ(QImage(frame.value()).size(), QSize(150, 300));
}

TEST_F(FrameExtractorTest, FramesRenderedAtOnceNeverShareAName) {
    const QString clip = video("clip.mp4");
    // All three are started before the first is waited for, with the same clip and folder, so
    // nothing in the input can tell their names apart.
    auto a = extractor.extractFirstFrame(clip, "video");
    auto b = extractor.extractFirstFrame(clip, "video");
    auto c = extractor.extractFirstFrame(clip, "video");
    const Result<QString> first = test::runTask(std::move(a));
    const Result<QString> second = test::runTask(std::move(b));
    const Result<QString> third = test::runTask(std::move(c));
    ASSERT_TRUE(first.ok() && second.ok() && third.ok());
    EXPECT_EQ(QSet<QString>({first.value(), second.value(), third.value()}).size(), 3);
    for (const QString& path : {first.value(), second.value(), third.value()}) {
        // Distinct names are not enough: each file must also decode, which a picture written over
        // by another run might not.
        EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
    }
}

TEST_F(FrameExtractorTest, TheCoroutineResumesOnTheCallersThread) {
    const QString clip = video("clip.mp4");
    QThread* resumedOn = nullptr;
    // The lambda has a name and lives until runTask() returns, so its reference captures stay
    // valid across the suspension.
    auto run = [&]() -> QCoro::Task<> {
        auto extracting = extractor.extractFirstFrame(clip, "video");
        const Result<QString> frame = co_await std::move(extracting);
        EXPECT_TRUE(frame.ok());
        // Recorded after the co_await, so it names the thread the coroutine was resumed on, not
        // the one that started it.
        resumedOn = QThread::currentThread();
    };
    test::runTask(run());
    EXPECT_EQ(resumedOn, QCoreApplication::instance()->thread());
}

// Whatever the file holds, the answer is a reason, never a crash or a picture.
TEST_F(FrameExtractorTest, FilesWithoutAReadableVideoGiveAReasonAndNoPicture) {
    QFile whole(video("whole.mp4"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    // The bytes of a complete video; the shortened cases below are cut from them.
    const QByteArray bytes = whole.readAll();
    QByteArray noise(64 * 1024, '\0');
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    QRandomGenerator rng(7);
    for (char& ch : noise) {
        ch = char(rng.bounded(256));
    }
    QImage png(32, 32, QImage::Format_RGB32);
    png.fill(Qt::green);
    const QString picture = sources.filePath("picture.mp4");
    ASSERT_TRUE(png.save(picture, "PNG"));
    // A large file of zeros: the reading stops at its limits, not at the end of the file.
    const QString zeros = sources.filePath("zeros.mp4");
    {
        QFile f(zeros);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Sets the length to 2^30 bytes without the test writing them itself.
        ASSERT_TRUE(f.resize(qint64(1) << 30));
    }
    const struct {
        const char* name;
        QString path;
    } cases[] = {
        {"a path that does not exist", sources.filePath("gone.mp4")},
        {"a folder", sources.path()},
        {"an empty file", file("empty.mp4", {})},
        {"random bytes", file("noise.mp4", noise)},
        {"the first kilobyte of a video", file("cut.mp4", bytes.left(1024))},
        {"a video missing its last half", file("half.mp4", bytes.left(bytes.size() / 2))},
        {"a picture named like a video", picture},
        {"a gigabyte of zeros", zeros},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<QString> frame = extract(extractor, c.path);
        EXPECT_FALSE(frame.ok());
        EXPECT_FALSE(frame.error().message.isEmpty());
    }
    // "video" is the default folder of extract(), so a picture from any case above would be here.
    // A folder that was never created lists as empty too.
    const QStringList written = QDir(data.filePath("video")).entryList({"*.video_thumb.jpg"}, QDir::Files);
    EXPECT_TRUE(written.isEmpty()) << written.join(", ").toStdString();
}

TEST_F(FrameExtractorTest, AFolderNameThatLeavesTheDataFolderIsRefused) {
    const QString clip = video("clip.mp4");
    // Parent steps, both kinds of separator and an empty name: the folder has to be one plain
    // name.
    for (const QString& folder :
         {QString("../out"), QString(".."), QString("a/b"), QString("a\\b"), QString()}) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_FALSE(extract(extractor, clip, folder).ok());
    }
    // "../out" seen from the data folder would be a sibling of it, so that is where an escape
    // would show.
    EXPECT_FALSE(QFileInfo::exists(QDir(data.path()).filePath("../out")));
}

// A playlist or a concatenation script named like a video is not followed to the files it names.
TEST_F(FrameExtractorTest, AListOfOtherFilesNamedLikeAVideoIsNotFollowed) {
    const QString clip = video("clip.mp4");
    // Both lists name a clip that exists and can be read. Following either would therefore produce
    // a picture, and a failure cannot be blamed on a missing target.
    const QByteArray playlist =
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1.0,\nfile:" +
        QFile::encodeName(clip) + "\n#EXT-X-ENDLIST\n";
    const QByteArray script = "ffconcat version 1.0\nfile '" + QFile::encodeName(clip) + "'\n";
    for (const auto& [name, bytes] : {std::pair{"list.mp4", playlist}, std::pair{"script.mkv", script}}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(extract(extractor, file(name, bytes)).ok());
    }
}

}  // namespace

namespace {

// Unlike extractFirstFrame(), extractFrameTo() gets the full target path and returns it unchanged.
// The box is 500 instead of 300: 500 / 64 = 7.8125, and 48 x 7.8125 = 375; the portrait case swaps
// the sides.
TEST_F(FrameExtractorTest, AThumbnailAtAGivenPathFitsIntoFiveHundredSquare) {
    struct Case {
        int width;
        int height;
        QSize written;
    };
    const Case cases[] = {{64, 48, {500, 375}}, {48, 64, {375, 500}}};
    for (const Case& c : cases) {
        const QString clip = video(QStringLiteral("clip%1.mp4").arg(c.width), c.width, c.height);
        // The width in the name keeps the two cases apart, "clip64" and "clip48", so the second
        // cannot pass on the first one's file. The test does not create "user/video" itself.
        const QString target = data.filePath(QStringLiteral("user/video/clip%1.jpg").arg(c.width));
        const Result<QString> written = test::runTask(extractor.extractFrameTo(clip, target));
        ASSERT_TRUE(written.ok()) << written.error().message.toStdString();
        EXPECT_EQ(written.value(), target);
        const QImage picture(target, "JPG");
        EXPECT_EQ(picture.size(), c.written);
        EXPECT_GT(qRed(picture.pixel(10, 10)), 150) << "the first picture, red";
        // No partial file may stay beside the finished picture.
        EXPECT_FALSE(QFileInfo::exists(target + ".part"));
    }
    // No video: nothing written.
    const QString missing = data.filePath("user/video/none.jpg");
    // The cases above already wrote into this folder, so the absent picture is due to the missing
    // video and not to a missing folder.
    EXPECT_FALSE(test::runTask(extractor.extractFrameTo(sources.filePath("none.mp4"), missing)).ok());
    EXPECT_FALSE(QFileInfo::exists(missing));
}

}  // namespace
