/*
 * Checks the parts beneath the recording controller one by one: the SpeechStreamer's queue over a
 * real local socket, the LiveTranscript built from recogniser messages, and the reading of audio
 * files. The streamer tests take the socket down, queue chunks, bring it back and compare what the
 * service received with what was queued. The clock is fake, so drain ticks and chunk ages move
 * only when a test advances it. The transcript tests need neither socket nor service and feed
 * messages straight in.
 */
#include "voice/speech_streamer.h"
#include "models/realtime_show_model.h"
#include "voice/live_transcript.h"
#include "voice_fixture.h"

using namespace vorlen;
using namespace vorlen::test;

namespace {

class StreamerTest : public VoiceTest {
protected:
    void SetUp() override {
        VoiceTest::SetUp();
        // The streamer works on the fixture's stream by reference, so TearDown() has to destroy it
        // before the base class resets that stream.
        streamer = std::make_unique<SpeechStreamer>(*stream, clock.clock);
        streamer->setTask(VoiceTaskModel{QStringLiteral("t-1"), QStringLiteral("wss://x")});
        stream->init("dev-1", streamUrl(), [] { return QStringLiteral("token-ok"); });
        ASSERT_TRUE(connected());
    }
    void TearDown() override {
        streamer.reset();
        VoiceTest::TearDown();
    }
    /// Takes the socket down and keeps it down until `reopen`.
    void dropSocket() {
        // Refusal is switched on before the drop; in the other order a quick reconnect could slip
        // in between.
        st->refuseOpenings = 1000;
        st->dropAll();
        ASSERT_TRUE(waitUntil([&] { return stream->status() != SocketStatus::socketStatusConnected; }));
    }
    void reopen() {
        st->refuseOpenings = 0;
        for (int i = 0; i < 20 && stream->status() != SocketStatus::socketStatusConnected; ++i) {
            // Advancing by the longest backoff makes a pending retry due whatever its current
            // delay. The handshake itself takes real time, hence the wait in each round and up to
            // 20 rounds.
            clock.clock.advance(SocketStreamManagerUtil::kBackoffCapMs);
            waitUntil([&] { return stream->status() == SocketStatus::socketStatusConnected; }, 300);
        }
        ASSERT_EQ(stream->status(), SocketStatus::socketStatusConnected);
    }
    // Tests fill each chunk with one letter, so the first bytes spell the order of arrival. Frames
    // without data add nothing.
    [[nodiscard]] QByteArray firstBytes() const {
        QByteArray out;
        for (const auto& f : framesOf(*st)) {
            out += f.data.left(1);
        }
        return out;
    }
    std::unique_ptr<SpeechStreamer> streamer;
};

TEST_F(StreamerTest, ChunksQueuedWhileDisconnectedGoOutOldestFirstOneATick) {
    dropSocket();
    for (char c : {'a', 'b', 'c'}) {
        streamer->add(QByteArray(3200, c));
    }
    EXPECT_EQ(streamer->queued(), 3);
    EXPECT_TRUE(streamer->draining()) << "the drain timer starts once a second chunk stays queued";
    reopen();
    st->binaryReceived.clear();
    // The clock has not moved since the socket came up, so all three chunks are still queued.
    // Stopping the drain here shows that the next add() starts it again.
    streamer->stopDrain();
    streamer->add(QByteArray(3200, 'd'));  // a new chunk sends the oldest and restarts the drain
    ASSERT_TRUE(waitUntil([&] { return st->binaryReceived.size() == 1; }));
    // add() has already sent 'a'. Each tick sends exactly one more, so the service holds 2, 3 and
    // then 4 frames.
    for (int tick = 0; tick < 3; ++tick) {
        clock.clock.advance(SpeechStreamer::kDrainMs);
        ASSERT_TRUE(waitUntil([&] { return st->binaryReceived.size() == tick + 2; }));
    }
    EXPECT_EQ(firstBytes(), "abcd");
    EXPECT_EQ(streamer->queued(), 0);
    // The queue is already empty, but the timer notices that only on its next tick.
    clock.clock.advance(SpeechStreamer::kDrainMs);
    EXPECT_FALSE(streamer->draining()) << "an empty queue ends the drain";
}

TEST_F(StreamerTest, ChunksOlderThanFiveMinutesAreDroppedWhenTheNextIsQueued) {
    dropSocket();
    streamer->add(QByteArray(3200, 'o'));
    // Age counts in whole minutes: 5 min 59 s is still five, and one second more makes six, which
    // is over the limit. The expiry runs when 'q' is added, so 'o' goes while 'p', one second old,
    // stays.
    clock.clock.advance(5 * 60'000 + 59'000);
    streamer->add(QByteArray(3200, 'p'));
    EXPECT_EQ(streamer->queued(), 2) << "five whole minutes is not older than five";
    clock.clock.advance(1000);
    streamer->add(QByteArray(3200, 'q'));
    EXPECT_EQ(streamer->queued(), 2);
    reopen();
    st->binaryReceived.clear();
    streamer->trySendAudioChunk();
    clock.clock.advance(SpeechStreamer::kDrainMs);
    ASSERT_TRUE(waitUntil([&] { return st->binaryReceived.size() == 2; }));
    EXPECT_EQ(firstBytes(), "pq");
}

TEST_F(StreamerTest, OfflineDropsEveryChunkButSendsTheCloseFrameWithoutATask) {
    streamer->setOffline(true);
    streamer->add(QByteArray(3200, 'a'));
    streamer->add(QByteArray(3200, 'b'));
    EXPECT_EQ(streamer->queued(), 0);
    streamer->sendClose();
    ASSERT_TRUE(waitUntil([&] { return st->binaryReceived.size() == 1; }));
    const auto frames = framesOf(*st);
    EXPECT_EQ(frames.front().action(), 4);
    // SetUp() did set task t-1; being offline overrides it, and both id and address go out as
    // null.
    EXPECT_TRUE(frames.front().request.value("task_id").isNull());
    EXPECT_TRUE(frames.front().request.value("url").isNull());
    EXPECT_TRUE(frames.front().data.isEmpty());
}

TEST_F(StreamerTest, TheCloseFrameIsLostWhileTheSocketIsDown) {
    dropSocket();
    // Unlike a chunk, the close frame is not queued, so the reconnect brings nothing to send.
    streamer->sendClose();
    reopen();
    QCoreApplication::processEvents();
    EXPECT_TRUE(st->binaryReceived.isEmpty());
}

// Builds a recogniser message. With a start time it gets six words of one character, 100 ms apart:
// 1500 gives 1500 to 2000. A result shorter than six leaves the last words empty. A negative time
// leaves the word list unset, which is different from an empty list.
RealtimeSpeechModel message(const char* name, qint64 index, const QString& result, qint64 firstWordMs = -1) {
    RealtimeSpeechModel m;
    m.header.name = QString::fromLatin1(name);
    m.payload.index = index;
    m.payload.result = result;
    if (firstWordMs >= 0) {
        QList<RealTimeWords> words;
        for (int i = 0; i < 6; ++i) {
            RealTimeWords w;
            w.startTime = firstWordMs + i * 100;
            w.text = result.mid(i, 1);
            words << w;
        }
        m.payload.words = words;
    }
    return m;
}

TEST(LiveTranscriptTest, ARestartedRunContinuesAfterTheSentencesShown) {
    LiveTranscript t;
    for (int i = 0; i < 3; ++i) {
        t.analysisText(message("SentenceEnd", i, QStringLiteral("句%1").arg(i), i * 1000),
                       std::chrono::milliseconds(0));
    }
    t.analysisText(message("TranscriptionStarted", 0, {}), std::chrono::milliseconds(0));
    EXPECT_EQ(t.offset(), 3);
    // The new run counts from zero again, so its index 1 lands at 3 + 1 = 4. Entry 3 never
    // arrives, and text() joins the others without a blank line for it.
    t.analysisText(message("SentenceEnd", 1, QStringLiteral("新句")), std::chrono::milliseconds(7000));
    ASSERT_NE(t.entry(4), nullptr);
    EXPECT_EQ(t.entry(4)->startTime, std::chrono::milliseconds(7000)) << "no words: the recording's time";
    EXPECT_EQ(t.text(), "句0\n句1\n句2\n新句");
    EXPECT_EQ(t.textLength(), t.text().size());
}

TEST(LiveTranscriptTest, ASentenceStartsAtItsFirstWordAndKeepsItsPlaceWhenRevised) {
    LiveTranscript t;
    t.analysisText(message("SentenceEnd", 0, "abcdef", 1500), std::chrono::milliseconds(9000));
    t.analysisText(message("TranscriptionResultChanged", 1, "ghijkl", 4000), std::chrono::milliseconds(9000));
    // The revision comes after sentence 1 but keeps index 0, so it replaces the first entry
    // instead of moving to the end. Its start is the first word's 1,500 ms, not the 9,000 passed
    // in.
    t.analysisText(message("TranscriptionResultChanged", 0, "ABCDEF", 1500), std::chrono::milliseconds(9000));
    const auto list = t.showRealtimeList();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].index, 0);
    EXPECT_EQ(list[0].startTime, std::chrono::milliseconds(1500));
    EXPECT_EQ(list[0].model.payload.result, "ABCDEF");
    const auto& words = *list[0].model.payload.words;
    int tentative = 0;
    for (const auto& w : words) {
        tentative += w.isTentative ? 1 : 0;
    }
    EXPECT_EQ(tentative, 4) << "the last four words of a changed result are tentative";
    EXPECT_TRUE(words.back().isTentative);
    EXPECT_FALSE(words.front().isTentative);
}

TEST(LiveTranscriptTest, AJumpPastThreeThousandFiresTheLargestStepFirst) {
    LiveTranscript t;
    t.analysisText(message("SentenceEnd", 0, QString(500, 'x')), {});
    EXPECT_EQ(t.takeSceneStep(), std::nullopt);
    // 500 and 2,600 characters with a line break make 3,101, past all three steps at once. Each
    // call hands out one step and uses it up, so none is skipped or repeated.
    t.analysisText(message("SentenceEnd", 1, QString(2600, 'y')), {});
    EXPECT_EQ(t.takeSceneStep(), 3000);
    EXPECT_EQ(t.takeSceneStep(), 1500);
    EXPECT_EQ(t.takeSceneStep(), 800);
    EXPECT_EQ(t.takeSceneStep(), std::nullopt);
}

}  // namespace

namespace {

TEST(FileAudioInputTest, AWavFileGivesItsSamplesAndARawFileItsBytes) {
    QTemporaryDir dir;
    const QByteArray samples = tone(50);
    QByteArray wav = "RIFF";
    // WAV numbers are little-endian whatever the host's byte order.
    auto le32 = [](quint32 v) {
        QByteArray b(4, Qt::Uninitialized);
        qToLittleEndian(v, b.data());
        return b;
    };
    auto le16 = [](quint16 v) {
        QByteArray b(2, Qt::Uninitialized);
        qToLittleEndian(v, b.data());
        return b;
    };
    QByteArray fmt = le16(1) + le16(1) + le32(16000) + le32(32000) + le16(2) + le16(16);
    // The RIFF size counts everything after itself: 4 for WAVE, 8 + 16 for fmt, 8 + 4 for LIST
    // with its pad, 8 + 1,600 for data, 1,648 in all.
    wav += le32(quint32(4 + 8 + fmt.size() + 8 + 4 + 8 + samples.size())) + "WAVE";
    wav += "fmt " + le32(quint32(fmt.size())) + fmt;
    // The stated size is 3 but the chunk takes 4 bytes. A reader that skipped only 3 would miss
    // the data header.
    wav += "LIST" + le32(3) + "abc" + QByteArray(1, '\0');  // an odd chunk is padded
    wav += "data" + le32(quint32(samples.size())) + samples;
    QFile f(dir.filePath("a.wav"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(wav);
    f.close();
    EXPECT_EQ(FileAudioInput::readPcmFile(dir.filePath("a.wav")), samples);
    QFile raw(dir.filePath("a.pcm"));
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(samples);
    raw.close();
    EXPECT_EQ(FileAudioInput::readPcmFile(dir.filePath("a.pcm")), samples);
    EXPECT_EQ(FileAudioInput::readPcmFile(dir.filePath("missing.wav")), std::nullopt);
}

}  // namespace
