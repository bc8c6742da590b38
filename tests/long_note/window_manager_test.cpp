// The main window's long-note manager over the real window hub: one window at a time, the
// arguments on the channel only, the calls it hears and drops, the draft calls, the window size.
#include "long_note_fixture.h"

#include <QDialog>

#include "editor/media_hosts.h"
#include "models/media.h"

using namespace vorlen;
using namespace vorlen::test;
using long_note::LongNoteWindowManager;
namespace method = long_note::method;

namespace {

class WindowManagerTest : public LongNoteTest {};

// The main window's player (the audio engine's), as far as the window's calls reach it.
class RecordingPlayback final : public editor::AudioPlayback {
public:
    std::optional<editor::AudioPlayInfo> audioInfo(const QString&) const override { return std::nullopt; }
    void playWithMeta(const QString& audioId, const QString&, const Media&, const QString& address) override {
        // Keeps the id and the address, the two values that show which media was asked for and
        // whether its path went through the signer.
        played.append(audioId + "|" + address);
    }
    void pause() override { ++pauses; }
    void stop() override { ++stops; }
    QStringList played;
    int pauses = 0;
    int stops = 0;
};

class RecordingVideoPage final : public editor::VideoPlayerHost {
public:
    void showVideo(const Media& media) override { shown.append(media.id.value_or(QString())); }
    QStringList shown;
};

class WindowMediaTest : public LongNoteTest {
protected:
    // The hooks are set in the constructor, which gtest runs before SetUp, so they are in place
    // before any window opens.
    WindowMediaTest() {
        audioPlayer = &playback;
        videoPage = &videos;
        // The answer is built around the key, so a test can read from the played address which
        // path was signed. The key is taken by value, so the coroutine owns its copy.
        signer = [](QString key) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("https://signed.example/") + key + QStringLiteral("?sig=1");
        };
    }
    RecordingPlayback playback;
    RecordingVideoPage videos;
};

TEST_F(WindowMediaTest, TheWindowsPlayStopAndVideoCallsReachTheMainWindowsPlayerAndVideoPage) {
    const qint64 id = open();
    Media audio;
    audio.id = "a1";
    audio.type = "audio";
    audio.path = "u7/audio/a1.m4a";
    ASSERT_TRUE(call(id, method::kPlayAudio, {{"requestId", "r1"}, {"media", audio.toJson()}}));
    // The media has a path and no web address, so the path u7/audio/a1.m4a is signed and the
    // signed address is what the player receives.
    EXPECT_EQ(playback.played, QStringList{"a1|https://signed.example/u7/audio/a1.m4a?sig=1"});
    ASSERT_TRUE(call(id, method::kStopAudio, {{"requestId", "r2"}}));
    EXPECT_EQ(playback.stops, 1);

    // An open dialog of the main window stays while the video page shows above it.
    QDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    Media video;
    video.id = "v1";
    video.type = "video";
    video.path = "u7/video/v1.mp4";
    ASSERT_TRUE(call(id, method::kPlayVideo, {{"requestId", "r3"}, {"media", video.toJson()}}));
    EXPECT_EQ(videos.shown, QStringList{"v1"});
    EXPECT_TRUE(dialog.isVisible());
    // A call without its request id is not carried out.
    ASSERT_TRUE(call(id, method::kPlayVideo, {{"media", video.toJson()}}));
    // Still one entry: the second call differs from the first only in lacking a request id.
    EXPECT_EQ(videos.shown.size(), 1);
}

TEST_F(WindowManagerTest, OpensOneWindowWithItsArgumentsOnTheChannelOnly) {
    ContentBean note;
    note.unique_id = QStringLiteral("n-long");
    note.id = note.unique_id;
    // The fourth argument is the create time. The note, the time and the window type are all read
    // back below from the arguments the window received.
    const qint64 id = open({note, std::nullopt, false, 1700000000});
    ASSERT_GT(id, 0);
    EXPECT_TRUE(manager->isOpen());
    EXPECT_EQ(windows->lastArguments.value("windowType").toString(), "longNoteInput");
    EXPECT_EQ(windows->lastArguments.value("note").toObject().value("unique_id").toString(), "n-long");
    EXPECT_EQ(windows->lastArguments.value("createTime").toInteger(), 1700000000);
    EXPECT_EQ(windows->lastArguments.value("textScale").toString(), "1");

    // What a started process would get on its command line: the id and the window type only.
    WindowHub::Prepared prepared = hub->prepareWindow(windows->lastArguments);
    // The check looks at every name and value of the environment joined into one text, so the
    // note's id would be found wherever it was put.
    EXPECT_FALSE(prepared.environment.toStringList().join(' ').contains("n-long"));

    // The first open may already have shown the window, so the raise is measured against this
    // count and not against zero.
    const int showsBefore = int(windows->ops.count("show"));
    runTask(manager->newLongNoteWindow({}));
    EXPECT_EQ(windows->created, 1) << "a second open opens nothing";
    EXPECT_EQ(manager->note()->unique_id, "n-long") << "and leaves the open window's note";
    EXPECT_TRUE(toastSaid(LongNoteWindowManager::kOneAtATime));
    // The manager's clock is moved by hand to one millisecond before the delay ends, then by that
    // last millisecond. This pins the raise to the exact delay without a real wait.
    managerClock.advance(LongNoteWindowManager::kRaiseDelayMs - 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(windows->ops.count("show"), showsBefore) << "not before a second";
    managerClock.advance(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return windows->ops.count("show") > showsBefore; }, 15000))
        << "the open window is raised after a second";
}

// The stored width is raised to at least 625 and the stored height is cut to the height of the
// display. A display narrower than 625, or none at all, makes the stored size irrelevant and gives
// 900 by 800.
TEST_F(WindowManagerTest, SizesTheWindowInLogicalPixelsFromTheStoredSize) {
    struct Case {
        const char* name;
        QSizeF screen;
        std::optional<double> width, height;
        QSizeF expected;
    };
    // In the first case 400 becomes 625 while 700 fits and stays; in the second 3000 is cut to
    // 1080. In the fourth the display is 600 wide, under 625, so the stored 700 by 700 is not
    // used.
    const QList<Case> cases{
        {"narrow stored width", {1920, 1080}, 400, 700, {625, 700}},
        {"tall stored height", {1920, 1080}, 1000, 3000, {1000, 1080}},
        {"nothing stored", {1920, 1080}, std::nullopt, std::nullopt, {900, 800}},
        {"display under the minimum", {600, 1080}, 700, 700, {900, 800}},
        {"no display", {}, 700, 700, {900, 800}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LongNoteWindowManager::windowSize(c.screen, c.width, c.height), c.expected) << c.name;
    }
    // The same rules are now checked through a real open: 400 by 3000 on a 1920 by 1080 display
    // must give a frame of 625 by 1080.
    kv->setValue(long_note::kWidthKey, 400.0);
    kv->setValue(long_note::kHeightKey, 3000.0);
    windows->screen = QSizeF(1920, 1080);
    open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return windows->frame == QSize(625, 1080); }, 3000)) << "no × ratio";
}

TEST_F(WindowManagerTest, DraftCallsAreTakenOnceByRequestIdAndOnlyFromTheOpenWindow) {
    const qint64 id = open();
    const auto d = draftOf("u7", text("first"));
    ASSERT_TRUE(call(id, method::kInsertDraft, draftCall("r1", d)));
    // Same request id but a different text and a later time, so a second write would show in the
    // content and not only in the row count.
    ASSERT_TRUE(call(id, method::kInsertDraft, draftCall("r1", d.copyWith(text("again"), {}, 2000))));
    EXPECT_EQ(draftRows("u7"), 1);
    EXPECT_EQ(drafts->getByNoteId("u7")->content, text("first")) << "the repeated call was dropped";

    ASSERT_TRUE(call(id, method::kUpdateDraft, draftCall("", d.copyWith(text("no id"), {}, 3000))));
    EXPECT_EQ(drafts->getByNoteId("u7")->content, text("first")) << "a call without requestId does nothing";

    // The request id is new and the call comes from the right window. What stops it is the note
    // key, which is not the one this window was opened for.
    ASSERT_TRUE(call(id, method::kUpdateDraft, draftCall("r2", draftOf("someone-else", text("x")))));
    EXPECT_EQ(draftRows("someone-else"), 0) << "a window writes only its own note's draft";

    // Another window on the same hub is not the long-note window.
    const WindowHub::Prepared other = hub->prepareWindow({});
    // The stranger joins with an id and an environment the hub itself prepared, so it connects
    // like any other window. Being on the hub is not enough to write drafts.
    WindowHubClient stranger(other.id, other.environment);
    ASSERT_TRUE(stranger.connectToHub().ok());
    stranger.send(0, method::kUpdateDraft,
                  long_note::jsonText(draftCall("r3", d.copyWith(text("spoof"), {}, 4000))));
    ASSERT_TRUE(call(id, method::kUpdateDraft, draftCall("r4", d.copyWith(text("mine"), {}, 5000))));
    EXPECT_EQ(drafts->getByNoteId("u7")->content, text("mine"));
}

TEST_F(WindowManagerTest, HandledRequestIdsTrimToTheNewestHalfAtAHundred) {
    const qint64 id = open();
    // The ids are "0" to "99". The hundredth call reaches the limit and the list is cut to its
    // newest half, "50" to "99".
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(call(id, method::kStopAudio, QJsonObject{{"requestId", QString::number(i)}}));
    }
    EXPECT_EQ(manager->handledRequestCount(), 50);
    const auto d = draftOf("u7", text("old id again"));
    // Uses "0", which a stop call had already used. The handled ids are one list for all methods,
    // so without the cut this insert would be dropped as a repeat.
    ASSERT_TRUE(call(id, method::kInsertDraft, draftCall("0", d)));
    EXPECT_EQ(draftRows("u7"), 1) << "an id older than the last 50 is accepted again";
}

TEST_F(WindowManagerTest, SavesTheWindowSizeAndForgetsTheWindowWhenItGoes) {
    const qint64 id = open();
    // The half pixel is deliberate: sizes are stored as doubles, and rounding to whole pixels
    // would fail the check below.
    ASSERT_TRUE(call(id, method::kSaveWindowSize,
                     QJsonObject{{"width", 1000.5}, {"height", 700}, {"requestId", "1"}}));
    EXPECT_EQ(kv->value(long_note::kWidthKey).toDouble(), 1000.5);
    EXPECT_EQ(kv->value(long_note::kHeightKey).toDouble(), 700);

    QSignalSpy closed(manager.get(), &LongNoteWindowManager::isOpenChanged);
    // Deleting the client drops its connection without any closing call, as when the window's
    // process ends by itself. The manager has to notice this on its own.
    delete windows->client(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isOpen(); }, 5000));
    // The list must hold exactly one entry, so stopping the dictation twice for the same window
    // would fail as well.
    EXPECT_EQ(dictationStopped, QList<qint64>{id}) << "its dictation ends with it";
    open();
    EXPECT_EQ(windows->created, 2) << "a new window opens once the old one is gone";
}

TEST_F(WindowManagerTest, SignOutClosesTheWindow) {
    const qint64 id = open();
    runTask(manager->onLogout());
    // There is no polling here, unlike in the other tests: by the time the sign-out task finishes,
    // the window must already be closed and gone from the hub.
    EXPECT_FALSE(manager->isOpen());
    EXPECT_FALSE(hub->getAllSubWindowIds().contains(id));
}

}  // namespace
