// The detail view's playback, search, speakers and timeline on the controller: the window's real
// player over a scripted sound output, the local service for the speaker rename.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QSignalSpy>

#include <qcoro/qcorotask.h>

#include "detail/detail_fixture.h"
#include "detail/transcript_text.h"
#include "detail/ui/speaker_timeline_bar.h"
#include "support/scripted_audio_player.h"
#include "voice/audio_play_manager.h"
#include "voice/player_util.h"

namespace vorlen::test {
namespace {

using detail::OriginTextSearchMatch;
namespace tt = detail::transcript_text;

const QString kRename = QStringLiteral("/v1/nls/modify-segment-speaker");

// The id comes last because only the speaker rename needs it. A segment with a userId and no
// userName is an unnamed speaker, shown as 发言人 and the userId.
TranscriptSegment seg(std::optional<qint64> begin, std::optional<qint64> end, QString text,
                      std::optional<QString> userId = {}, std::optional<QString> userName = {},
                      std::optional<qint64> id = {}) {
    TranscriptSegment s;
    s.beginTime = begin;
    s.endTime = end;
    s.text = std::move(text);
    s.userId = std::move(userId);
    s.userName = std::move(userName);
    s.id = id;
    return s;
}

// The service's answer for a finished transcription of file f1, the same id openAudio() scripts it
// under.
QJsonObject transcriptOf(const QList<TranscriptSegment>& segments) {
    QJsonArray list;
    for (const TranscriptSegment& s : segments) {
        list.append(s.toJson());
    }
    return {{"task_id", "f1"}, {"status", 2}, {"original_text", list}};
}

TEST(TranscriptTextTest, SearchFoldsEachCharacterAndNeverOverlaps) {
    const QList<TranscriptSegment> segments{seg(0, 1, "ab Ab"), seg(1, 2, "xaB"), seg(2, 3, "aaaa"),
                                            seg(3, 4, "ABab")};
    // A match is a segment index and an offset in that segment's text, ordered by segment and then
    // by offset. Case is ignored on both sides.
    EXPECT_EQ(tt::findMatches(segments, "AB"),
              (QList<OriginTextSearchMatch>{{0, 0}, {0, 3}, {1, 1}, {3, 0}, {3, 2}}));
    // The scan goes on after the end of a hit: in "aaaa" it takes 0 and 2 and skips 1, and in
    // "aaa" the single letter left cannot match.
    EXPECT_EQ(tt::findMatches(segments, "aa"), (QList<OriginTextSearchMatch>{{2, 0}, {2, 2}}));
    EXPECT_EQ(tt::hitsIn("aaa", "aa"), QList<int>{0});
    // A character whose lower case is longer (İ) keeps its place: every offset is one of the text.
    EXPECT_EQ(tt::hitsIn(QStringLiteral("İab"), "ab"), QList<int>{1});
    EXPECT_TRUE(tt::findMatches(segments, "").isEmpty());
}

// The folded run the controller keeps per transcript: a hit never joins the end of one segment to
// the start of the next (nor runs over a line break of its own into the next), it finds what each
// segment's own scan finds, and a changed copy of the transcript is not taken for the one folded.
TEST(TranscriptTextTest, TheFoldedRunFindsWhatEachSegmentFindsAndNoHitJoinsTwo) {
    // The first two are built to tempt a hit across their border: "xxAB" and "Cab" would join to
    // contain both "abc" and "bca". The empty segment and the line breaks at the edges test that
    // offsets still map to the right segment.
    const QList<TranscriptSegment> segments{seg(0, 1, "xxAB"), seg(1, 2, "Cab\n"), seg(2, 3, ""),
                                            seg(3, 4, "\nABC abc"), seg(4, 5, QStringLiteral("İABC"))};
    const tt::SearchText text(segments);
    // "bca" occurs in no single segment, so its expected list is empty; "\n" and "b\n" show that a
    // line break inside a text can be searched for.
    for (const QString keyword : {QStringLiteral("abc"), QStringLiteral("b\n"), QStringLiteral("\n"),
                                  QStringLiteral("ab"), QStringLiteral("c"), QStringLiteral("bca")}) {
        QList<OriginTextSearchMatch> each;
        for (int i = 0; i < segments.size(); ++i) {
            for (int at : tt::hitsIn(segments[i].text, keyword)) {
                each.append({i, at});
            }
        }
        EXPECT_EQ(text.find(keyword), each) << keyword.toStdString();
    }
    EXPECT_EQ(text.find("abc"), (QList<OriginTextSearchMatch>{{3, 1}, {3, 5}, {4, 1}}));
    EXPECT_TRUE(text.isOf(segments));
    QList<TranscriptSegment> renamed = segments;
    EXPECT_TRUE(text.isOf(renamed)) << "an unchanged copy shares the folded list";
    // Writing to the element detaches the copy from the shared QList, so the original segments
    // stay as they were and only renamed needs folding again.
    renamed[0].text = QStringLiteral("abc");
    EXPECT_FALSE(text.isOf(renamed));
    EXPECT_TRUE(tt::SearchText().find("a").isEmpty());
}

TEST(TranscriptTextTest, TimesAndSpeedsAsTheCardShowsThem) {
    EXPECT_EQ(tt::formatPlayTime(0), "00:00");
    EXPECT_EQ(tt::formatPlayTime(75), "01:15");
    // Whole seconds, with minutes running on past 59: 7325 is 122 × 60 + 5. A negative position
    // reads as zero.
    EXPECT_EQ(tt::formatPlayTime(7325), "122:05");
    EXPECT_EQ(tt::formatPlayTime(-3), "00:00");
    QStringList labels;
    for (const double s : {0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0}) {
        labels.append(tt::formatSpeed(s));
    }
    // Only 2.0 keeps a trailing zero; 1.0 is shown as 1X.
    EXPECT_EQ(labels, QStringList({"0.5X", "0.75X", "1X", "1.25X", "1.5X", "1.75X", "2.0X"}));
}

TEST(TranscriptTextTest, TimelineSplitsEvenlyWithoutTimesAndEndsAtTheLastEnd) {
    const QList<TranscriptSegment> untimed{seg({}, {}, "a"), seg({}, {}, "b"), seg({}, {}, "c"),
                                           seg({}, {}, "d")};
    // The second argument is the recording's length in seconds. With no times in the segments it
    // supplies the total, 100 × 1000 ms, which the four then share equally.
    const qint64 total = tt::timelineTotalMs(untimed, 100);
    EXPECT_EQ(total, 100000);
    const QList<qint64> weights = tt::timelineWeights(untimed, total);
    EXPECT_EQ(weights, QList<qint64>({25000, 25000, 25000, 25000}));
    EXPECT_EQ(tt::millisecondsAtTimelineRatio(untimed, total, weights, 0.5), 50000);
    EXPECT_EQ(tt::millisecondsAtTimelineRatio(untimed, total, weights, 1.0), 100000);

    // A length of 0 leaves the total to the last segment's end. There is a silent gap from 4000 to
    // 6000.
    const QList<TranscriptSegment> timed{seg(0, 4000, "a"), seg(6000, 10000, "b")};
    const qint64 t2 = tt::timelineTotalMs(timed, 0);
    EXPECT_EQ(t2, 10000);
    const QList<qint64> w2 = tt::timelineWeights(timed, t2);
    EXPECT_EQ(tt::millisecondsAtTimelineRatio(timed, t2, w2, 1.0), 10000) << "the last segment's end";
    // The gap takes no width, so each segment fills half the bar. A ratio of 0.75 is the middle of
    // the second: 6000 + 2000 = 8000, where a plain share of the total would give 7500.
    EXPECT_EQ(tt::millisecondsAtTimelineRatio(timed, t2, w2, 0.75), 8000);
    EXPECT_EQ(tt::millisecondsAtTimelineRatio({}, 1, {}, 0.3), 0);
}

TEST(TranscriptTextTest, CopiedTextFollowsTheTwoSwitches) {
    // The second segment has a name and no text. Its heading is still copied, without an empty
    // line below it, and with both switches off it adds nothing. Its 61500 ms are cut to 01:01,
    // not rounded.
    const QList<TranscriptSegment> segments{seg(5000, 6000, "你好", "1"), seg(61500, 62000, "", "2", "张三")};
    EXPECT_EQ(tt::plainText(segments, true, true), "发言人 1 00:05\n你好\n张三 01:01\n");
    EXPECT_EQ(tt::plainText(segments, false, true), "00:05\n你好\n01:01\n");
    EXPECT_EQ(tt::plainText(segments, false, false), "你好\n");
    EXPECT_EQ(tt::plainText(segments, true, false), "发言人 1\n你好\n张三\n");
}

/// A detail controller over the window's real player, its sound output scripted.
class PlaybackTest : public DetailTest {
protected:
    void SetUp() override {
        DetailTest::SetUp();
        auto p = std::make_unique<ScriptedAudioPlayer>();
        // Taken before the move: the player owns the scripted output from then on, and this
        // pointer is good only until the player is reset.
        scripted = p.get();
        player = std::make_unique<PlayerUtil>(std::move(p), registry, nullptr);
    }
    void TearDown() override {
        // The controller holds plain pointers to the player, so it has to go first, and both
        // before the base fixture is torn down.
        logic.reset();
        player.reset();
        DetailTest::TearDown();
    }
    // Opens n1 with a finished recording of the given length in seconds. The length, the path and
    // the transcript answer have to be in place before onInit(), which starts the loading. Given
    // segments, it returns only once the transcript is there; without them nothing is waited for.
    detail::NoteDetailLogic& openAudio(qint64 duration, QList<TranscriptSegment> segments = {}) {
        ContentBean note = detailNote("n1", 2, 2);
        (*note.attachment)[0].duration = duration;
        (*note.attachment)[0].path = QStringLiteral("test/7/file/f1.mp3");
        if (!segments.isEmpty()) {
            state().taskInfo["f1"] = {transcriptOf(segments)};
        }
        detail::NoteDetailDeps d = deps();
        d.audio = player.get();
        d.transport = player.get();
        // The key is taken by value so that it lives in the coroutine's own frame if the caller's
        // string goes away before the task runs.
        d.signUrl = [](QString key) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("https://cdn.invalid/") + key;
        };
        logic = std::make_unique<detail::NoteDetailLogic>(d, note, std::nullopt, "n1");
        logic->onInit();
        if (!segments.isEmpty()) {
            // EXPECT and not ASSERT, because a fatal assertion returns void and this function
            // returns a reference.
            EXPECT_TRUE(waitFor([&] { return logic->transcriptData().has_value(); }));
        }
        return *logic;
    }
    /// Runs the seek debounce.
    void settle() { clock.advance(300); }
    // Waits for at least n starts, then demands exactly n, so a surplus start already recorded
    // fails the test.
    bool waitPlayed(qsizetype n) {
        return waitFor([&] { return scripted->played.size() >= n; }) && scripted->played.size() == n;
    }

    // Declared before the player, which is built on it, and therefore destroyed after it.
    AudioPlayManager registry;
    ScriptedAudioPlayer* scripted = nullptr;
    std::unique_ptr<PlayerUtil> player;
};

TEST_F(PlaybackTest, SeeksClampToTheDurationAndABurstSeeksOnceToTheLast) {
    detail::NoteDetailLogic& l = openAudio(100);
    // 120 s is held to the length of 100 s, hence the 100000 ms below.
    l.seekToSecond(120);
    settle();
    ASSERT_TRUE(waitPlayed(1));
    EXPECT_EQ(scripted->played.front().positionMs, 100000) << "past the end lands on the end";
    EXPECT_EQ(scripted->played.front().source, "https://cdn.invalid/test/7/file/f1.mp3");

    player->pause();
    // The calls come 100 ms apart, too close for the debounce to run out, so each replaces the
    // target before it. Only the last counts: 0.5 of 100 s is 50.
    for (const double f : {0.1, 0.2, 0.3, 0.4, 0.5}) {
        l.seekToProgress(f);
        clock.advance(100);
    }
    EXPECT_TRUE(l.isSeekPending());
    settle();
    EXPECT_FALSE(l.isSeekPending());
    EXPECT_EQ(scripted->played.size(), 1) << "a paused audio seeks in place";
    EXPECT_EQ(registry.getAudioInfo("f1")->currentProgress, 50);
    EXPECT_EQ(registry.getAudioInfo("f1")->playState, AudioPlayState::paused) << "and stays paused";
}

TEST_F(PlaybackTest, NothingPlaysWithoutADuration) {
    detail::NoteDetailLogic& l = openAudio(0);
    // All three ways to move the position are tried. None may even leave a seek pending, which is
    // checked before the clock moves on.
    l.seekToSecond(10);
    l.seekRelativeSeconds(15);
    l.playFromTimestamp(3);
    EXPECT_FALSE(l.isSeekPending());
    clock.advance(1000);
    EXPECT_TRUE(scripted->played.isEmpty());
}

TEST_F(PlaybackTest, StepsBackClampAtZeroAndAStartedSeekIgnoresEarlierReports) {
    detail::NoteDetailLogic& l = openAudio(100);
    l.playFromTimestamp(90);
    settle();
    // Nothing was playing yet, so the seek becomes a start at the target, once the debounce has
    // run.
    ASSERT_TRUE(waitPlayed(1));
    EXPECT_EQ(scripted->played.front().positionMs, 90000);
    // The player starts from 0 before it reaches 90: the shown position stays put.
    for (const qint64 ms : {0, 1000, 45000, 89000}) {
        Q_EMIT scripted->positionChanged(ms);
    }
    EXPECT_NE(l.currentPlaySeconds(), 45);
    EXPECT_NE(l.currentPlaySeconds(), 89);
    // 91 s is past the target of 90, so the seek counts as done and reports are followed again,
    // even the one that goes back to 10.
    Q_EMIT scripted->positionChanged(91000);
    EXPECT_EQ(l.currentPlaySeconds(), 91);
    Q_EMIT scripted->positionChanged(10000);
    EXPECT_EQ(l.currentPlaySeconds(), 10) << "the pending target is gone once reached";

    // 10 − 15 is below the start and is held at 0.
    l.seekRelativeSeconds(-15);
    settle();
    EXPECT_EQ(registry.getAudioInfo("f1")->currentProgress, 0);
    Q_EMIT scripted->positionChanged(95000);
    // The second step comes before the first has settled and builds on its target: 95 + 15 is held
    // at 100, and 100 + 15 is held there again.
    l.seekRelativeSeconds(15);
    l.seekRelativeSeconds(15);
    settle();
    EXPECT_EQ(registry.getAudioInfo("f1")->currentProgress, 100) << "two steps from 95 still end at 100";
}

TEST_F(PlaybackTest, SpeedGoesToThePlayerAndPlayStartsFromItsRate) {
    detail::NoteDetailLogic& l = openAudio(100);
    QSignalSpy speeds(&l, &detail::NoteDetailLogic::playbackSpeedChanged);
    // The rate reaches the output although nothing has been played yet.
    l.setPlaybackSpeed(1.5);
    EXPECT_EQ(scripted->rate, 1.5);
    // Changed on the player behind the controller's back. The first play must take over 0.75 and
    // not put back the 1.5 it had set itself.
    player->setRate(0.75);
    // waitFor runs the event loop until the coroutine is done, so the state can be checked right
    // after. The three toggles start, pause and resume.
    QCoro::waitFor(l.togglePlayPause());
    EXPECT_EQ(l.playbackSpeed(), 0.75) << "a page starts from the player's rate";
    ASSERT_EQ(scripted->played.size(), 1);
    EXPECT_EQ(scripted->rate, 0.75);
    QCoro::waitFor(l.togglePlayPause());
    EXPECT_TRUE(l.isAudioPaused());
    QCoro::waitFor(l.togglePlayPause());
    EXPECT_EQ(scripted->played.size(), 1) << "a paused audio resumes";
    EXPECT_TRUE(l.isPlaying());
    EXPECT_GE(speeds.count(), 2);
}

TEST_F(PlaybackTest, SearchWrapsClearsAHidingFilterAndEndsOnAnEmptySubmit) {
    detail::NoteDetailLogic& l = openAudio(
        100, {seg(0, 1000, "ab one", "1"), seg(1000, 2000, "two AB", "2"), seg(2000, 3000, "aB", "1")});
    QList<int> scrolled;
    l.scrollToSegmentHandler = [&](int i) { scrolled.append(i); };
    // For a speaker without a name the key is the label shown, not the userId.
    l.setSelectedSpeakerKey(QStringLiteral("发言人 1"));
    EXPECT_EQ(l.visibleTranscriptSegmentIndices(), QList<int>({0, 2}));
    // The first hit is in segment 0, which the filter shows, so the filter may stay until the next
    // hit lands in hidden segment 1.
    l.performSearch("Ab");
    EXPECT_EQ(l.getCurrentMatchInfo(), "1/3");
    l.goToNextMatch();
    EXPECT_EQ(l.getCurrentMatchInfo(), "2/3");
    EXPECT_FALSE(l.selectedSpeakerKey().has_value()) << "the hit in speaker 2's segment clears the filter";
    l.goToNextMatch();
    l.goToNextMatch();
    EXPECT_EQ(l.getCurrentMatchInfo(), "1/3");
    l.goToPreviousMatch();
    EXPECT_EQ(l.getCurrentMatchInfo(), "3/3");
    // Scrolling is deferred, so the calls are awaited. There is one for each move: the search to
    // 0, next to 1 and 2, next again wrapping to 0, and previous wrapping back to 2.
    ASSERT_TRUE(waitFor([&] { return scrolled.size() == 5; }));
    EXPECT_EQ(scrolled, QList<int>({0, 1, 2, 0, 2}));

    toasts.calls.clear();
    l.performSearch("zz");
    // A search without hits stays active at 0/0 and raises a toast; it takes an empty submit to
    // end it.
    EXPECT_TRUE(l.isSearchActive());
    EXPECT_EQ(l.getCurrentMatchInfo(), "0/0");
    EXPECT_NE(std::find_if(toasts.calls.cbegin(), toasts.calls.cend(),
                           [](const QString& c) { return c.contains("未找到搜索词"); }),
              toasts.calls.cend());
    QSignalSpy reset(&l, &detail::NoteDetailLogic::searchFieldReset);
    l.performSearch("");
    EXPECT_FALSE(l.isSearchActive());
    ASSERT_EQ(reset.count(), 1);
    EXPECT_TRUE(reset.front().front().toBool()) << "an empty submit unfocuses the field";
}

TEST_F(PlaybackTest, ChapterJumpClearsTheFilterAndFlashesAfterItsPause) {
    detail::NoteDetailLogic& l =
        openAudio(100, {seg(0, 1000, "a", "1"), seg(5000, 6000, "b", "2"), seg(9000, 9500, "c", "2")});
    QList<int> scrolled;
    l.scrollToSegmentHandler = [&](int i) { scrolled.append(i); };
    l.setSelectedSpeakerKey(QStringLiteral("发言人 1"));
    // The chapter runs from 4000 to 8000. Segment 0 ends before it, so the target is segment 1,
    // which belongs to the speaker the filter hides; the filter has to go or there would be
    // nothing to scroll to.
    l.scrollToChapter(ChapterDataItem{4000, 8000, "b", ""});
    EXPECT_FALSE(l.selectedSpeakerKey().has_value());
    EXPECT_FALSE(l.highlightChapterSegment());
    // The highlight waits 300 ms after the jump and is gone 1500 ms later.
    clock.advance(300);
    EXPECT_TRUE(l.highlightChapterSegment());
    clock.advance(1500);
    EXPECT_FALSE(l.highlightChapterSegment());
    l.scrollToChapter(ChapterDataItem{20000, 30000, "late", ""});
    ASSERT_TRUE(waitFor([&] { return scrolled.size() == 2; }));
    EXPECT_EQ(scrolled, QList<int>({1, 2})) << "a chapter after the last segment goes to the last";
}

TEST_F(PlaybackTest, RenamingAnUnnamedSpeakerForAllSendsSortedKeysAndRenamesOnlyThatSpeaker) {
    detail::NoteDetailLogic& l = openAudio(100, {seg(0, 1, "a", "1", {}, 1), seg(1, 2, "b", "2", {}, 2),
                                                 seg(2, 3, "c", "2", {}, 3), seg(3, 4, "d", "3", {}, 4)});
    // A copy, not a reference, since the rename changes the controller's segments.
    const TranscriptSegment second = l.currentTranscriptSegments()[1];
    EXPECT_EQ(l.countSameSpeaker(second), 2);
    EXPECT_TRUE(QCoro::waitFor(l.updateSpeakerName(second, "  王五  ", true)));
    ASSERT_EQ(asked(kRename), 1);
    const QByteArray body = service->requestsTo(kRename).front().body;
    // For all segments of a speaker the request carries no segment id. The name is trimmed, and
    // the original name is null because this speaker had none.
    EXPECT_EQ(body, R"({"file_id":"f1","origin_speaker_name":null,"speaker_name":"王五"})");
    QStringList names;
    for (const TranscriptSegment& s : l.currentTranscriptSegments()) {
        names.append(s.speakerInfo());
    }
    // Speakers 1 and 3 have a null name too, yet keep their labels: which segments change locally
    // depends on the speaker, not on the original name alone.
    EXPECT_EQ(names, QStringList({"发言人 1", "王五", "王五", "发言人 3"}));

    EXPECT_TRUE(QCoro::waitFor(l.updateSpeakerName(l.currentTranscriptSegments()[0], "李四", false)));
    // Renaming a single segment adds that segment's id to the request.
    EXPECT_EQ(service->requestsTo(kRename).back().body,
              R"({"file_id":"f1","id":1,"origin_speaker_name":null,"speaker_name":"李四"})");

    // The refusal stays set to the end of the test. The request is still sent, so it is the third;
    // the blank name after it adds no fourth.
    state().speakerRenameCode = 500;
    toasts.calls.clear();
    EXPECT_FALSE(QCoro::waitFor(l.updateSpeakerName(l.currentTranscriptSegments()[3], "赵六", true)));
    EXPECT_EQ(l.currentTranscriptSegments()[3].speakerInfo(), "发言人 3") << "a refusal changes nothing";
    EXPECT_NE(std::find_if(toasts.calls.cbegin(), toasts.calls.cend(),
                           [](const QString& c) { return c.contains("修改失败，请稍后重试"); }),
              toasts.calls.cend());
    toasts.calls.clear();
    EXPECT_FALSE(QCoro::waitFor(l.updateSpeakerName(l.currentTranscriptSegments()[3], "   ", true)));
    EXPECT_EQ(asked(kRename), 3) << "a blank name is refused before any request";
    EXPECT_NE(std::find_if(toasts.calls.cbegin(), toasts.calls.cend(),
                           [](const QString& c) { return c.contains("请输入发言人名称"); }),
              toasts.calls.cend());
}

TEST_F(PlaybackTest, SpeakerColoursFollowTheNamesAndTheTimelineSwitchClearsTheFilter) {
    QList<TranscriptSegment> segments;
    for (int i = 1; i <= 9; ++i) {
        segments.append(
            seg(i * 1000, i * 1000 + 500, "t", QString::number(i), QStringLiteral("人%1").arg(i)));
    }
    detail::NoteDetailLogic& l = openAudio(100, segments);
    EXPECT_EQ(l.getSpeakerColor("人1")->bgColor, tt::speakerPalette()[0]);
    // With more speakers than colours two of them share one, so a colour does not identify a
    // speaker.
    EXPECT_EQ(l.getSpeakerColor("人9")->bgColor, tt::speakerPalette()[0]) << "the ninth wraps";
    EXPECT_FALSE(l.getSpeakerColor("nobody").has_value());
    l.setSelectedSpeakerKey(QStringLiteral("人3"));
    // 人3 is the third segment, index 2.
    EXPECT_EQ(l.visibleTranscriptSegmentIndices(), QList<int>{2});
    l.setShowSpeakerTimeline(false);
    // Hiding the timeline drops the filter at once and shows all nine segments; showing it again
    // does not restore the old selection.
    EXPECT_EQ(l.visibleTranscriptSegmentIndices().size(), 9);
    l.setShowSpeakerTimeline(true);
    EXPECT_FALSE(l.selectedSpeakerKey().has_value()) << "it comes back with 全部";
}

TEST_F(PlaybackTest, TheTimelineDrawsEachSpeakersShareInItsColourAndGreysTheUnselected) {
    // 甲 holds the first 60 s, 乙 the last 40 s: their shares of a 500 px bar, and 200 alternating
    // one-second turns of both in the middle, each column then blending the two colours.
    QList<TranscriptSegment> segments{seg(0, 30000, "a", "1", QStringLiteral("甲")),
                                      seg(30000, 60000, "b", "1", QStringLiteral("甲"))};
    for (int i = 0; i < 200; ++i) {
        // Each turn lasts 100 ms and a pixel of the 500 px bar stands for 200 ms, so a column in
        // the middle covers one turn of each speaker.
        segments.append(seg(60000 + i * 100, 60000 + (i + 1) * 100, "c", QString::number(i % 2 + 1),
                            i % 2 ? QStringLiteral("乙") : QStringLiteral("甲")));
    }
    segments.append(seg(80000, 100000, "d", "2", QStringLiteral("乙")));
    detail::NoteDetailLogic& l = openAudio(100, segments);
    detail::ui::SpeakerTimelineBar bar(&l);
    bar.resize(500, 10);
    // fromRgb ignores any alpha in the stored value, so the expected colour is opaque.
    const QColor first = QColor::fromRgb(l.getSpeakerColor("甲")->bgColor);
    const QColor second = QColor::fromRgb(l.getSpeakerColor("乙")->bgColor);
    // Grabs the bar anew on each call, so a later check sees the state after rebuild(). Column 100
    // is 20 s, 350 is 70 s and 450 is 90 s.
    const auto at = [&](int x) { return bar.grab().toImage().pixelColor(x, 5); };
    EXPECT_EQ(at(100), first);
    EXPECT_EQ(at(450), second);
    const QColor mixed = at(350);
    EXPECT_NE(mixed, first);
    EXPECT_NE(mixed, second);
    // The mean of the two colours, with 2 levels left for rounding.
    EXPECT_NEAR(mixed.red(), (first.red() + second.red()) / 2, 2) << "both turns at once";
    l.setSelectedSpeakerKey(QStringLiteral("乙"));
    bar.rebuild();
    EXPECT_EQ(at(100), QColor(0xE3, 0xE4, 0xE5)) << "another speaker greys";
    EXPECT_EQ(at(450), second);
    // Selecting a speaker changes colours only. Half of the bar is still 50 s, inside a greyed
    // segment.
    EXPECT_EQ(bar.millisecondsAt(0.5), 50000) << "the tap's time keeps the shares";
}

}  // namespace
}  // namespace vorlen::test
