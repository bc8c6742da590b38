/*
 * Exercises PlayerUtil with a scripted player in place of real sound, a real DownloadManager and a
 * registry that publishes the state of each audio. A play either starts at once from a local file,
 * or first downloads the object and starts when that ends. The tests watch both ends: what reached
 * the scripted player, and what the registry holds or emits. They also check that a newer play or
 * a stop cancels a start that is still waiting for its download.
 */
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <qcoro/qcorotask.h>

#include "editor/transfer_media_source.h"
#include "support/scripted_audio_player.h"
#include "transfer/download_manager.h"
#include "transfer/transfer_fixture.h"
#include "voice/player_util.h"

using namespace vorlen;
using namespace vorlen::test;

namespace {

class PlayerUtilTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        downloads = std::make_unique<DownloadManager>(tokens.get());
        downloads->setTimeouts(3000, 3000);
        auto p = std::make_unique<ScriptedAudioPlayer>();
        // The player is handed over to PlayerUtil, so this raw pointer is taken before the move
        // and is valid only as long as util lives.
        scripted = p.get();
        util = std::make_unique<PlayerUtil>(std::move(p), registry, downloads.get());
        QObject::connect(&registry, &AudioPlayManager::stateStream,
                         [this](const AudioPlayInfo& i) { records.append(i); });
    }
    void TearDown() override {
        // PlayerUtil holds a plain pointer to the download manager, so it is destroyed first.
        util.reset();
        downloads.reset();
        TransferTest::TearDown();
    }
    /// An audio attachment whose object lies in the storage with `bytes`.
    Media served(const QString& fileId, const QByteArray& bytes) {
        const QString key = "test/7/block/20260101/" + fileId + ".mp3";
        state().objects.insert(key, bytes);
        Media m;
        m.id = fileId;
        m.path = key;
        m.name = fileId + ".mp3";
        // The full size is what lets a partial local copy be told from a whole one.
        m.size = bytes.size();
        return m;
    }
    // Plays with an address whose host cannot resolve, so the bytes have to come from the stored
    // object or from a local copy.
    std::optional<qint64> play(const QString& id, const Media& media, PlayOptions o = {}) {
        return QCoro::waitFor(util->play(id, "audio", std::nullopt, media, "https://cdn.invalid/a.mp3", o));
    }

    AudioPlayManager registry;
    std::unique_ptr<DownloadManager> downloads;
    ScriptedAudioPlayer* scripted = nullptr;
    std::unique_ptr<PlayerUtil> util;
    QList<AudioPlayInfo> records;
};

TEST_F(PlayerUtilTest, ALocalPathPlaysDirectlyAndBStopsAOnceWithOneStopCall) {
    const QString a = home->filePath("a.mp3");
    const QString b = home->filePath("b.mp3");
    int stopCalls = 0;
    PlayOptions o;
    // Given in seconds: play answers 30,000 ms for it, while the registry keeps 30.
    o.totalSeconds = 30;
    ASSERT_EQ(QCoro::waitFor(util->play("A", "audio", std::nullopt, Media{}, a, o)), 30'000);
    EXPECT_TRUE(registry.isAudioPlaying("A"));
    EXPECT_EQ(registry.getAudioInfo("A")->totalDuration, 30);
    // Drops what A's own start emitted, so the count below covers only what B's start causes.
    records.clear();
    PlayOptions ob;
    // The callback is passed with B, yet it runs because A is playing and has to give way.
    ob.stopCall = [&] { ++stopCalls; };
    QCoro::waitFor(util->play("B", "audio", std::nullopt, Media{}, b, ob));
    EXPECT_EQ(stopCalls, 1);
    int aStopped = 0;
    for (const auto& r : records) {
        aStopped += r.audioId == "A" && r.playState == AudioPlayState::stopped ? 1 : 0;
    }
    EXPECT_EQ(aStopped, 1) << "A is emitted stopped once";
    EXPECT_FALSE(registry.getAudioInfo("A").has_value()) << "and removed";
    ASSERT_EQ(scripted->played.size(), 2);
    EXPECT_EQ(scripted->played[1].source, b);
    EXPECT_TRUE(scripted->played[1].deviceFile);
    EXPECT_TRUE(registry.isAudioPlaying("B"));
    // The same id again neither stops it nor calls stopCall.
    QCoro::waitFor(util->play("B", "audio", std::nullopt, Media{}, b, ob));
    EXPECT_EQ(stopCalls, 1);
}

TEST_F(PlayerUtilTest, AShortLocalCopyIsDownloadedFirstThenPlayedFromTheCopy) {
    const QByteArray bytes = QByteArray(50'000, '\x5a');
    const Media media = served("f-1", bytes);
    const QString copy = PlayerUtil::localCopyOf(media, "audio");
    QDir().mkpath(QFileInfo(copy).absolutePath());
    QFile shortCopy(copy);
    ASSERT_TRUE(shortCopy.open(QIODevice::WriteOnly));
    // Only 100 of the 50,000 bytes are there, so the file exists but must not be taken for the
    // whole recording.
    shortCopy.write(bytes.left(100));
    shortCopy.close();
    EXPECT_EQ(play("f-1", media), std::nullopt) << "the sound starts when the download ends";
    EXPECT_EQ(registry.getAudioPlayState("f-1"), AudioPlayState::loading);
    EXPECT_EQ(registry.getAudioInfo("f-1")->downloadStatus, DownloadStatus::downloading);
    ASSERT_TRUE(waitUntil([&] { return !scripted->played.isEmpty(); }, 10'000));
    EXPECT_EQ(scripted->played.first().source, copy);
    EXPECT_TRUE(scripted->played.first().deviceFile);
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
    EXPECT_TRUE(registry.isAudioPlaying("f-1"));
    // A whole copy plays at once.
    scripted->played.clear();
    // Ends the running play first, so that the next call is a fresh start of the same id and not a
    // repeat of a playing one.
    util->stop();
    EXPECT_EQ(play("f-1", media), 42'000);
    EXPECT_EQ(scripted->played.size(), 1);
}

TEST_F(PlayerUtilTest, ASupersededOrStoppedPlayNeverPlaysWhenItsDownloadEnds) {
    const Media slow = served("f-2", QByteArray(400'000, '\x11'));
    // A large object in small chunks keeps the download going long enough for the stop to land
    // before it ends.
    state().cdnChunk = 1024;
    play("f-2", slow);
    util->stop();
    // The stop cancels the play but not the download, which still runs to completion; only then
    // could a late start show up.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto t = downloads->taskInMemory("f-2");
            return t && t->status == DownloadStatus::completed;
        },
        20'000));
    // Lets events still queued after the completion run, since a wrong start could come from one
    // of them.
    QCoreApplication::processEvents();
    EXPECT_TRUE(scripted->played.isEmpty()) << "the stop made that call void";

    const Media first = served("f-3", QByteArray(300'000, '\x22'));
    play("f-3", first);
    // The local play takes over while f-3 is loading, so x.mp3 has to remain the only source
    // played, even after f-3 has arrived.
    QCoro::waitFor(util->play("local", "audio", std::nullopt, Media{}, home->filePath("x.mp3")));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto t = downloads->taskInMemory("f-3");
            return t && t->status == DownloadStatus::completed;
        },
        20'000));
    QCoreApplication::processEvents();
    ASSERT_EQ(scripted->played.size(), 1);
    EXPECT_EQ(scripted->played.first().source, home->filePath("x.mp3"));
}

TEST_F(PlayerUtilTest, PauseResumeAndProgressFollowThePlayer) {
    EXPECT_EQ(QCoro::waitFor(util->play("A", "audio", std::nullopt, Media{}, home->filePath("a.mp3"))),
              42'000);
    util->pause();
    EXPECT_EQ(registry.getAudioPlayState("A"), AudioPlayState::paused);
    QCoro::waitFor(util->resume());
    EXPECT_EQ(registry.getAudioPlayState("A"), AudioPlayState::playing);
    QList<qint64> seconds;
    PlayOptions o;
    records.clear();
    // In whole seconds these positions are 0, 0, 1, 1 and 2. A record is emitted only when the
    // second changes, and the first position counts as a change even though it is second 0.
    for (qint64 ms : {100, 900, 1000, 1500, 2100}) {
        Q_EMIT scripted->positionChanged(ms);
    }
    for (const auto& r : records) {
        seconds << r.currentProgress;
    }
    EXPECT_EQ(seconds, (QList<qint64>{0, 1, 2})) << "once per whole second";
    // Reaching the end removes the entry altogether, whereas a pause keeps it with the state
    // paused.
    scripted->finish();
    EXPECT_FALSE(registry.getAudioInfo("A").has_value());
    util->setPlaybackRate(1.5);
    EXPECT_EQ(util->playbackRate(), 1.5);
}

}  // namespace
