/*
 * Checks the texts, states and widths that media controls show, then the choice of where a video
 * plays from. Several tests walk a table of inputs and expected results and print the input on a
 * mismatch, so a new rule usually becomes a new row. The video tests get their note with one
 * attachment from videoNote() and change single fields of it. One of them writes real files step
 * by step, and each expected address depends on which files exist at that point.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include "controls/media/media_texts.h"
#include "controls/media/video_address.h"
#include "editor/media_download_state.h"
#include "foundation/data_paths.h"
#include "foundation/date_format_util.h"
#include "support/test_support.h"

namespace vorlen::controls {
namespace {

using namespace media_texts;

TEST(MediaTexts, StatusTexts) {
    struct Case {
        qint64 state;
        std::optional<double> progress;
        bool retry;
        const char* text;
    };
    const Case cases[] = {
        {0, std::nullopt, false, "总结中"},   {1, 37.6, false, "总结中 38%"},
        {1, 0.0, false, "总结中 0%"},         {2, 50.0, false, "查看总结"},
        {3, std::nullopt, false, "总结失败"}, {3, std::nullopt, true, "点击重试"},
        {-1, 40.0, false, "AI总结"},          {9, std::nullopt, true, "AI总结"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseStatusText(c.state, c.progress, c.retry), QString::fromUtf8(c.text)) << c.state;
    }
}

// The two rules differ when a report exists but has no state: linkRowState() then takes the
// attachment's 3, while blockState() gives -1. With no report at all, blockState() does read the
// attachment.
TEST(MediaTexts, ShownStateByControl) {
    Media failed;
    failed.embeddingStatus = 3;
    const AiParseReport withState{"n", 1, 20.0};
    const AiParseReport withoutState{"n", std::nullopt, 20.0};
    // The link row falls back to the attachment when the report carries no state.
    EXPECT_EQ(linkRowState(withoutState, &failed), 3);
    EXPECT_EQ(linkRowState(withState, &failed), 1);
    EXPECT_EQ(linkRowState(std::nullopt, nullptr), -1);
    // The blocks and the voice bars read a stateless report as untouched.
    EXPECT_EQ(blockState(withoutState, &failed), -1);
    EXPECT_EQ(blockState(std::nullopt, &failed), 3);
}

// The two formatters disagree on purpose-built inputs. The video one divides by 1024 and rounds,
// so 1000000 bytes are 976.6, shown as 977KB. The file one divides by 1000, cuts the fraction and
// stops at MB: 999999 gives 999KB, and 3221225472 gives 3221MB instead of 3GB.
TEST(MediaTexts, Sizes) {
    struct Case {
        std::optional<qint64> bytes;
        const char* video;
        const char* file;
    };
    const Case cases[] = {
        {1887437, "2MB", "1MB"},    {1000, "1KB", "1KB"},          {300, "0KB", "0KB"},
        {0, "0KB", "0KB"},          {3221225472, "3GB", "3221MB"}, {1000000, "977KB", "1MB"},
        {999999, "977KB", "999KB"}, {std::nullopt, "未知", "0KB"}, {2500000, "2MB", "2MB"},
    };
    for (const Case& c : cases) {
        // An unknown size stays empty for the video text, which has its own word for it, but
        // becomes 0 for the file text, which takes a plain number. The printed -1 tells that row
        // from the real 0.
        EXPECT_EQ(videoSizeString(c.bytes), QString::fromUtf8(c.video)) << c.bytes.value_or(-1);
        EXPECT_EQ(editor::MediaDownloadState::sizeString(c.bytes.value_or(0)), QString::fromUtf8(c.file))
            << c.bytes.value_or(-1);
    }
}

// Both formats pad minutes and seconds, but the hour differs: 3725 seconds are 1:02:05 for a video
// and 01:02:05 from formatSeconds(). An unknown video length gives an empty text, not 00:00.
TEST(MediaTexts, Durations) {
    EXPECT_EQ(videoDurationString(75), "01:15");
    EXPECT_EQ(videoDurationString(3725), "1:02:05");
    EXPECT_EQ(videoDurationString(0), "00:00");
    EXPECT_EQ(videoDurationString(std::nullopt), "");
    EXPECT_EQ(DateFormatUtil::formatSeconds(40), "00:40");
    EXPECT_EQ(DateFormatUtil::formatSeconds(3725), "01:02:05");
}

// The width stops growing at 0.6 of the base: 40 and 400 seconds both give 300 of 500. Polishing
// adds 20 to the 40 second bar, yet the empty polished bar stays at 220, since the minimum still
// exceeds its sum.
TEST(MediaTexts, VoiceBarWidths) {
    struct Case {
        qint64 seconds;
        bool polished;
        double base, minimum, width;
    };
    const Case cases[] = {
        {0, false, 500, 220, 220}, {0, true, 500, 220, 220},    {40, false, 500, 220, 300},
        {40, true, 500, 220, 320}, {400, false, 500, 220, 300}, {0, false, 600, 240, 240},
        {3, false, 500, 220, 220},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(voiceBarWidth(c.seconds, c.polished, c.base, c.minimum), c.width, 1e-9) << c.seconds;
    }
    EXPECT_GT(voiceWidthFactor(20), 0.3);
    EXPECT_LT(voiceWidthFactor(20), 0.6);
}

// The attribute alone is not enough: a sound type of 2 turns a true flag into false, while a
// missing type passes. The type is cleared again before the last check so that the false flag
// alone decides it.
TEST(MediaTexts, PolishedOnlyForSoundTypeOneOrNone) {
    ContentBean n;
    n.attr = QJsonObject{{"isPolishSuccess", true}};
    EXPECT_TRUE(isPolishSuccess(n));
    n.soundType = 1;
    EXPECT_TRUE(isPolishSuccess(n));
    n.soundType = 2;
    EXPECT_FALSE(isPolishSuccess(n));
    n.soundType.reset();
    n.attr = QJsonObject{{"isPolishSuccess", false}};
    EXPECT_FALSE(isPolishSuccess(n));
}

ContentBean videoNote(const QString& url, const QString& path) {
    Media m;
    m.id = QStringLiteral("v1");
    m.url = url;
    m.path = path;
    ContentBean n;
    n.attachment = MediaList{m};
    return n;
}

TEST(VideoAddress, DirectAddressThenWebUrlThenSigning) {
    EXPECT_EQ(chooseVideoSource(videoNote("https://cdn/x.mp4", "video/x.mp4"), "https://direct/v").playNow,
              "https://direct/v");
    EXPECT_EQ(chooseVideoSource(videoNote("https://cdn/x.mp4", "video/x.mp4"), "").playNow,
              "https://cdn/x.mp4");
    // With neither a direct address nor a web address nor a local copy, nothing can play yet; the
    // attachment's path is handed back as the key to sign.
    const VideoSource sign = chooseVideoSource(videoNote("", "video/missing.mp4"), "");
    EXPECT_TRUE(sign.playNow.isEmpty());
    EXPECT_EQ(sign.objectKey, "video/missing.mp4");
}

// Two videos both named "clip.mp4", neither uploaded: each plays its own file, never a copy left
// under the shared name; an uploaded one plays the copy named by its media id.
TEST(VideoAddress, LocalCopiesAreFoundByMediaIdNotByFileName) {
    test::TempHome home;
    // The file closes when the lambda returns, so its bytes are on disk before the next address is
    // chosen. False covers both a failed open and a short write.
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    const QString first = home.filePath("a/clip.mp4");
    const QString second = home.filePath("b/clip.mp4");
    const QString media = DataPaths::mediaRoot(QString());
    ASSERT_TRUE(write(first, "first") && write(second, "second"));
    ASSERT_TRUE(write(media + "/video/clip.mp4", "first"));
    ContentBean note = videoNote("", second);
    EXPECT_EQ(chooseVideoSource(note, "").playNow, second);
    note.attachment->first().locationPath = second;
    // The key now ends in v1.mp4, but no such file exists in the media folder yet, so the answer
    // must still be the note's own file. Writing that copy below is what switches the answer.
    note.attachment->first().path = QStringLiteral("test/u/block/20240501/v1.mp4");
    EXPECT_EQ(chooseVideoSource(note, "").playNow, second) << "its own copy while the key is unsigned";
    ASSERT_TRUE(write(media + "/video/v1.mp4", "second"));
    EXPECT_EQ(chooseVideoSource(note, "").playNow, media + "/video/v1.mp4");
}

// Only the http and https rows yield a page. Other schemes and the empty address give no value, so
// nothing is handed on to be opened.
TEST(VideoAddress, FallbackPageOnlyForWebAddresses) {
    for (const auto& [page, opened] : std::vector<std::pair<QString, bool>>{{"https://v.example/p", true},
                                                                            {"http://v.example/p", true},
                                                                            {"file:///etc/passwd", false},
                                                                            {"javascript:alert(1)", false},
                                                                            {"", false}}) {
        ContentBean n = videoNote("", "k");
        ResIframeContentModel content;
        content.playUrl = page;
        (*n.attachment)[0].iframeContent = content;
        EXPECT_EQ(fallbackPlayPage(n).has_value(), opened) << page.toStdString();
    }
}

}  // namespace
}  // namespace vorlen::controls
