// Voice playback from the list through the shared player.
#include "notes_fixture.h"

#include "editor/media_hosts.h"

using namespace vorlen;
using editor::AudioPlayInfo;
using editor::AudioPlayState;

namespace {

/// The shared player until the audio engine lands: keeps the records it is told about.
class FakePlayer final : public editor::AudioPlayback {
public:
    // An id the player was never told to play gives nullopt, so a test can tell an unknown
    // recording from one that is paused.
    std::optional<AudioPlayInfo> audioInfo(const QString& id) const override {
        return records.contains(id) ? std::optional(records.value(id)) : std::nullopt;
    }
    void playWithMeta(const QString& id, const QString&, const Media&, const QString& address) override {
        // Id and address go into one string, so a single comparison checks both the recording that
        // was asked for and the signed address it was given.
        played.append(id + "|" + address);
        records.insert(id, AudioPlayInfo{id, AudioPlayState::playing, 0, 0});
    }
    void pause() override {
        ++pauses;
        // The loop takes references so the change lands in the stored records; a record that isn't
        // playing keeps its state.
        for (auto& r : records) {
            if (r.state == AudioPlayState::playing) {
                r.state = AudioPlayState::paused;
            }
        }
    }
    QHash<QString, AudioPlayInfo> records;
    QStringList played;
    int pauses = 0;
};

// Both %1 marks take the file id and %2 the seconds: voice("f1", 65) gives path voice/f1.mp3 with
// a file_duration of 65.
QString voice(const QString& fileId, int seconds) {
    return QStringLiteral(R"([{"file_id":"%1","path":"voice/%1.mp3","file_duration":%2}])")
        .arg(fileId)
        .arg(seconds);
}

class PlaybackTest : public test::NotesTest {
protected:
    void SetUp() override {
        NotesTest::SetUp();
        notes::ContentControllerDeps deps;
        deps.api = &DioManager::getInstance();
        deps.online = [this] { return isOnline; };
        deps.audio = &player;
        // The path is taken by value because a coroutine keeps its own copy of it, while a
        // reference could outlive the caller's string.
        deps.signUrl = [](QString path) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("https://oss.example/") + path + QStringLiteral("?sig=1");
        };
        // Read through the fixture at each call, so a test can switch batch mode after the
        // controller is built.
        deps.batchMode = [this] { return batch; };
        deps.reloadDelayMs = 0;
        controller = std::make_unique<notes::ContentController>(deps);
        storeNote("v1", 1700000001, {{"type", "3"}, {"attachment", voice("f1", 65)}});
        storeNote("v2", 1700000002, {{"type", "3"}, {"attachment", voice("f2", 3700)}});
        storeNote("text", 1700000003);
        controller->getPagedNoteData();
        ASSERT_EQ(controller->contentList().size(), 3);
    }
    // Returns a copy of the note as listed now; call it again after each step, since an earlier
    // copy doesn't follow the list.
    ContentBean shown(const QString& uid) {
        for (const auto& n : controller->contentList()) {
            if (n.unique_id == uid) {
                return n;
            }
        }
        return {};
    }
    void play(const QString& uid) { test::runTask(controller->playVoice(shown(uid))); }
    FakePlayer player;
    bool batch = false;
};

}  // namespace

TEST_F(PlaybackTest, AStartedRecordingCountsDownFromItsDurationAndTheStopClearsIt) {
    play("v1");
    EXPECT_EQ(player.played, QStringList{"f1|https://oss.example/voice/f1.mp3?sig=1"});
    EXPECT_TRUE(shown("v1").isPlay);
    // No state report has come from the player yet, so this is the attachment's full duration: 65
    // s is 1 min 5 s.
    EXPECT_EQ(controller->cardPlayingTime(), "01:05");

    controller->onAudioStateChanged(AudioPlayInfo{"f1", AudioPlayState::playing, 20, 65});
    // Time left, not time played: 65 - 20 = 45 s.
    EXPECT_EQ(controller->cardPlayingTime(), "00:45");
    controller->onAudioStateChanged(AudioPlayInfo{"f1", AudioPlayState::stopped, 0, 65});
    EXPECT_FALSE(shown("v1").isPlay);
    EXPECT_EQ(controller->cardPlayingTime(), "00:00:00");
}

TEST_F(PlaybackTest, PlayingASecondNoteReleasesTheFirstAndPressingAgainPauses) {
    play("v1");
    play("v2");
    EXPECT_FALSE(shown("v1").isPlay);
    EXPECT_TRUE(shown("v2").isPlay);
    // 3700 s is 1 h 1 min 40 s; the hours part appears here but not for the 65 s recording.
    EXPECT_EQ(controller->cardPlayingTime(), "01:01:40");

    play("v2");
    // Exactly one pause: the switch from v1 to v2 didn't call it, only the second press on v2 did.
    EXPECT_EQ(player.pauses, 1);
    EXPECT_FALSE(shown("v2").isPlay);
    play("v2");
    EXPECT_EQ(player.played.size(), 3) << "a paused note resumes through a new play request";
}

TEST_F(PlaybackTest, PlaybackStartedElsewhereShowsOnTheListedCard) {
    controller->onAudioStateChanged(AudioPlayInfo{"f2", AudioPlayState::playing, 100, 3700});
    EXPECT_TRUE(shown("v2").isPlay);
    EXPECT_EQ(controller->cardPlayingTime(), "01:00:00");
    controller->onAudioStateChanged(AudioPlayInfo{"f2", AudioPlayState::paused, 130, 3700});
    EXPECT_FALSE(shown("v2").isPlay);
    // 3700 - 130 = 3570 s, or 59 min 30 s. A pause keeps the time left on show, where a stop
    // resets it.
    EXPECT_EQ(controller->cardPlayingTime(), "59:30");
}

TEST_F(PlaybackTest, NothingPlaysInBatchModeOrWithoutARecording) {
    // v1 does have a recording, so batch mode alone holds it back; the text note is then tried
    // with batch mode off.
    batch = true;
    play("v1");
    batch = false;
    play("text");
    EXPECT_TRUE(player.played.isEmpty());
    EXPECT_FALSE(controller->playingNote().has_value());
}
