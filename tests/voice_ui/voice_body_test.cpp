// The voice note body: its rules, its bar pressed with and without the host's play action, and
// its AI actions pressed on the real view against the local service, the note's row read back
// from the store.
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "db/note_local_data_writer.h"
#include "db/raw_store_access.h"
#include "local_service/routes/recording_summary_state.h"
#include "local_service/routes/request_service_state.h"
#include "models/realtime_show_model.h"
#include "notes/notes_fixture.h"
#include "notes/tasks/ai_summary_manager.h"
#include "notes/tasks/note_tasks.h"
#include "support/fake_clock.h"
#include "support/recording_toast_notifier.h"
#include "support/scripted_audio_player.h"
#include "voice/audio_state_dispatch.h"
#include "voice/player_util.h"
#include "voice/ui/voice_container_widget.h"
#include "voice/voice_body_rules.h"
#include "voice/voice_note_actions.h"

using namespace vorlen;
using namespace vorlen::test;
using voice::ui::VoiceContainerWidget;

namespace {

// Builds a stored voice note. Empty text leaves out both the content and the converted status, and
// no seconds means no attachment, hence no file id. The file id is the note's id plus "_file", so
// a test can tell which of the two a request carried.
ContentBean voiceNote(const QString& uid, const QString& text, std::optional<qint64> seconds = 10) {
    ContentBean n;
    n.unique_id = uid;
    n.id = uid;
    n.userId = QStringLiteral("u1");
    n.type = QStringLiteral("voice");
    n.create_time = 1700000000;
    n.update_time = 1700000000;
    if (!text.isEmpty()) {
        ContentItem item;
        item.insert = text;
        n.content = ContentList{item};
        n.isTranslationText = TransTexting::transTextSuccess;
    }
    if (seconds) {
        Media m;
        m.id = uid + QStringLiteral("_file");
        m.path = QStringLiteral("test/7/voice/") + uid + QStringLiteral(".mp3");
        m.duration = *seconds;
        n.attachment = MediaList{m};
    }
    return n;
}

/// A left click in the middle of `w`, as a person gives it.
void press(QWidget* w) {
    // A failed ASSERT returns from this helper only, so a missing button skips the click and the
    // calling test goes on to its next check.
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

}  // namespace

TEST(VoiceBodyRules, WidthLengthAudioIdAndBarWidthByNote) {
    // The factor rises with the length, from 0.3 at 3 s to 0.6 at 120 s. A note without an
    // attachment has length 0 and falls to 0.2.
    struct Case {
        std::optional<qint64> seconds;
        double factor;
        qint64 length;
    } cases[] = {{10, 0.375, 10}, {120, 0.6, 120}, {3, 0.3, 3}, {std::nullopt, 0.2, 0}};
    for (const Case& c : cases) {
        const ContentBean n = voiceNote("n", "话", c.seconds);
        EXPECT_NEAR(voice_body::widthFactorOf(n), c.factor, 0.005) << c.length;
        EXPECT_EQ(voice_body::lengthOf(n), c.length);
        EXPECT_EQ(voice_body::audioIdOf(n), c.seconds ? "n_file" : "n") << "the file id, else the note's id";
    }
    ContentBean rec = voiceNote("r", "话", 120);
    rec.type = QStringLiteral("audio");
    rec.soundType = 2;
    // 120 s give the factor 0.6, and 0.6 × 620 is 372. With the entrance the unit is 700, and 0.6
    // × 700 is 420. The 20 for a polished note is added after the factor: 372 + 20 = 392.
    EXPECT_EQ(voice_body::barWidth(rec, false), 372);
    EXPECT_EQ(voice_body::barWidth(rec, true), 420) << "80 wider per unit with the summary entrance";
    rec.polish_status = 2;
    EXPECT_EQ(voice_body::barWidth(rec, false), 392) << "20 more once polished";
    EXPECT_EQ(voice_body::badgeAsset(rec), "assets/svg/ic_ai_recording_icon.svg");
    // 100 of 120 s are played, which leaves 20. The progress of 500 set further down would give
    // -380 and has to be held at zero.
    AudioPlayInfo playing{"r_file", std::nullopt, AudioPlayState::playing, 100, 120};
    EXPECT_EQ(voice_body::timeText(120, playing), "00:20") << "the remaining time while it plays";
    playing.currentProgress = 500;
    EXPECT_EQ(voice_body::timeText(120, playing), "00:00") << "never below zero";
    playing.playState = AudioPlayState::paused;
    EXPECT_EQ(voice_body::timeText(120, playing), "02:00") << "the length otherwise";
}

TEST(VoiceBodyRules, TheActionRowBySoundTypeAndState) {
    using voice_body::ActionRow;
    // In these cases status 1 is under way, 2 done and 3 failed, for polish and summary alike.
    // Short voice, with sound type 1 or none, follows the polish status. Types 2 and 3 follow the
    // summary, so a failed polish beside them changes nothing. A text of only a line break counts
    // as no transcript.
    struct Case {
        const char* what;
        std::optional<qint64> soundType;
        std::optional<qint64> polish;
        std::optional<qint64> summary;
        QString text;
        ActionRow row;
    } cases[] = {
        {"short voice, no polish", std::nullopt, std::nullopt, std::nullopt, "话\n", ActionRow::polish},
        {"short voice under way", 1, 1, std::nullopt, "话\n", ActionRow::polishing},
        {"short voice failed", 1, 3, std::nullopt, "话\n", ActionRow::polishFailed},
        {"short voice polished", 1, 2, std::nullopt, "话\n", ActionRow::toggleOnly},
        {"recording, summary failed", 2, 3, 3, "话\n", ActionRow::resummary},
        {"recording, summary done", 3, std::nullopt, 2, "话\n", ActionRow::resummary},
        {"recording summarising", 2, std::nullopt, 1, "话\n", ActionRow::toggleOnly},
        {"real-time speech", 4, std::nullopt, std::nullopt, "话\n", ActionRow::toggleOnly},
        {"no transcript", 1, std::nullopt, std::nullopt, "\n", ActionRow::none},
    };
    for (const Case& c : cases) {
        ContentBean n = voiceNote("n", c.text);
        n.soundType = c.soundType;
        n.polish_status = c.polish;
        n.summaryStatus = c.summary;
        EXPECT_EQ(voice_body::actionRowFor(n), c.row) << c.what;
    }
}

TEST(VoiceBodyRules, ThePolishTextAndTheSummaryBody) {
    // One break is plain, one follows a backslash and one ends the text. The first and the last
    // are removed, the middle one stays.
    ContentBean n = voiceNote("n", QStringLiteral("第一句\n第二句\\\n保留\n"));
    ContentItem image;
    // An image item keeps its JSON in the same `insert` field as text, so the polish text has to
    // leave it out by its type.
    image.insert = QStringLiteral(R"({"image":"a.png"})");
    image.attributes.type = ElementType::image;
    n.content->append(image);
    EXPECT_EQ(voice_body::polishText(n), QStringLiteral("第一句第二句\\\n保留"))
        << "breaks after a backslash stay";
    const QJsonObject polish = *voice_body::polishBody(n);
    // The request names the audio file, not the note, which is why a note without an attachment
    // yields no body at all.
    EXPECT_EQ(polish.value("unique_id").toString(), "n_file");
    EXPECT_EQ(polish.value("category").toInt(), 1);
    EXPECT_FALSE(voice_body::polishBody(voiceNote("bare", "话", std::nullopt))) << "no file id, no polish";

    ContentBean record;
    record.unique_id = QStringLiteral("a1");
    // The second record has no id. It must still appear as an empty string, so the array keeps one
    // entry per appended record.
    n.appendRecords = {record, ContentBean{}};
    const QJsonArray segments{QJsonObject{{"text", "你好"}}};
    const QJsonObject noTask = voice_body::summaryBody(n, segments, std::nullopt);
    EXPECT_EQ(noTask.value("append_unique_ids").toArray(), (QJsonArray{"a1", ""}));
    EXPECT_FALSE(noTask.contains("segments")) << "segments travel only with a stored task";
    // An empty task id is not the same as none: it means a stored task without an id, so the
    // segments are sent while the task_id key is left out.
    const QJsonObject emptyTask = voice_body::summaryBody(n, segments, QString());
    EXPECT_TRUE(emptyTask.contains("segments"));
    EXPECT_FALSE(emptyTask.contains("task_id"));
    EXPECT_EQ(voice_body::summaryBody(n, segments, QStringLiteral("t9")).value("task_id").toString(), "t9");
}

TEST(AudioStateDispatchTest, ARecordReachesOnlyItsAudioIdsListenersUntilTheyGo) {
    AudioPlayManager registry;
    AudioStateDispatch dispatch(registry);
    QStringList heard;
    auto a = dispatch.subscribe("a", [&](const AudioPlayInfo& i) { heard << "a:" + i.audioId; });
    {
        // The returned handle carries the subscription, so leaving this block ends it. Starting b
        // again afterwards must then go unheard, although the registry still records it.
        auto b = dispatch.subscribe("b", [&](const AudioPlayInfo& i) { heard << "b:" + i.audioId; });
        registry.setAudioPlaying("b", std::nullopt, 5);
        EXPECT_EQ(heard, QStringList{"b:b"});
    }
    registry.setAudioPlaying("b", std::nullopt, 5);
    registry.setAudioPlaying("a", std::nullopt, 5);
    // a playing stops b (stored, emitted), then a.
    EXPECT_EQ(heard, (QStringList{"b:b", "a:a"})) << "a gone listener hears nothing";
    // Only the handle of a is still alive; the count shows that b was removed from the dispatch
    // and not merely silenced.
    EXPECT_EQ(dispatch.listeners(), 1);
    EXPECT_FALSE(dispatch.subscribe("", [](const AudioPlayInfo&) {}).active())
        << "an empty id listens to nothing";
}

namespace {

// Joins the real body, actions and tasks to a scripted player and a recording refresh callback. An
// action hands its changed note to `refresh`, which puts it into `note` and gives it back to the
// body, so a press shows on screen as it would in the program.
class VoiceBodyTest : public NotesTest {
protected:
    void SetUp() override {
        NotesTest::SetUp();
        notes::NoteTasksDeps taskDeps;
        taskDeps.store = &AppStorageUtil::store();
        taskDeps.clock = &clock;
        taskDeps.api = &DioManager::getInstance();
        // The actions receive a raw pointer to the tasks, so the tasks are built first and
        // released after them in TearDown.
        tasks = std::make_unique<notes::NoteTasks>(taskDeps);
        VoiceNoteActionsDeps deps;
        deps.tasks = tasks.get();
        deps.refresh = [this](const ContentBean& n) {
            refreshed.append(n);
            // Only the note on screen is replaced, and only while a body exists. `note` is
            // assigned in place, so the address the body was given stays the same.
            if (body && n.unique_id == note.unique_id) {
                note = n;
                body->setNote(&note);
            }
        };
        actions = std::make_unique<VoiceNoteActions>(deps);
        auto p = std::make_unique<ScriptedAudioPlayer>();
        // The pointer is read before ownership passes to PlayerUtil, and may be used only until
        // TearDown resets the player.
        scripted = p.get();
        player = std::make_unique<PlayerUtil>(std::move(p), registry, nullptr);
        playback = std::make_unique<AudioStateDispatch>(registry);
    }
    void TearDown() override {
        // The body goes first because it was given pointers to the player, the dispatch and the
        // actions released below it.
        body.reset();
        playback.reset();
        player.reset();
        actions.reset();
        tasks.reset();
        NotesTest::TearDown();
    }
    /// The note stored as the program stores it, and its body on screen.
    void show(ContentBean n, voice::ui::VoiceBodyInputs inputs = {}) {
        note = std::move(n);
        ContentBean stored = note;
        // The row has to exist before a button is pressed, since the tests read each status change
        // back from it.
        ASSERT_TRUE(
            store().insertNote("TABLE_NOTE_LIST", db::RawStoreAccess::fromJson(stored.toDBJson())).ok());
        voice::ui::VoiceBodyDeps deps;
        deps.playback = playback.get();
        deps.player = player.get();
        deps.actions = actions.get();
        deps.media.showAiAVParse = [] { return true; };
        // Stands in for the signing request: it records the path asked for and answers with a
        // local file name, so playback needs no remote address.
        deps.signUrl = [this](QString path) -> QCoro::Task<std::optional<QString>> {
            signedPaths << path;
            co_return audioDir.filePath(QStringLiteral("local.mp3"));
        };
        deps.openDetail = [this](const ContentBean& n) { opened << n.unique_id.value_or(QString()); };
        body = std::make_unique<VoiceContainerWidget>(&note, deps, std::move(inputs));
        body->resize(600, body->sizeHint().height());
        body->show();
    }
    local::RecordingSummaryState& summaries() { return service->state<local::RecordingSummaryState>(); }

    QTemporaryDir audioDir;
    FakeClock clock;
    RecordingToastNotifier toasts;
    std::unique_ptr<notes::NoteTasks> tasks;
    std::unique_ptr<VoiceNoteActions> actions;
    AudioPlayManager registry;
    ScriptedAudioPlayer* scripted = nullptr;
    std::unique_ptr<PlayerUtil> player;
    std::unique_ptr<AudioStateDispatch> playback;
    ContentBean note;
    std::unique_ptr<VoiceContainerWidget> body;
    QList<ContentBean> refreshed;
    QStringList signedPaths;
    QStringList opened;
};

}  // namespace

TEST_F(VoiceBodyTest, TheBarPlaysThroughTheWindowsPlayerShowsTheRemainingTimeAndASecondTapPauses) {
    show(voiceNote("v1", "一段话\n", 95));
    EXPECT_EQ(body->timeText(), "01:35");
    press(body->bar());
    // The path is signed in a coroutine before the player is called, so playing starts some time
    // after the click and has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scripted->played.isEmpty(); }, 15000));
    EXPECT_EQ(signedPaths, QStringList{"test/7/voice/v1.mp3"}) << "the attachment's path is signed";
    EXPECT_TRUE(scripted->played.first().deviceFile);
    ASSERT_TRUE(body->record().has_value());
    EXPECT_EQ(body->record()->playState, AudioPlayState::playing) << "the body follows the registry";
    registry.updatePlayProgress("v1_file", 30);
    EXPECT_EQ(body->timeText(), "00:12") << "42 s the player reports, less 30 played";
    press(body->bar());
    EXPECT_EQ(scripted->state(), AudioPlayerState::paused);
    EXPECT_EQ(body->record()->playState, AudioPlayState::paused);
    // Once paused, the display returns to the note's own 95 s, not to the 42 s the player
    // reported.
    EXPECT_EQ(body->timeText(), "01:35");
    // Still one entry, so the second tap paused the running audio and did not start it anew.
    EXPECT_EQ(scripted->played.size(), 1);
}

TEST_F(VoiceBodyTest, TheHostsPlayActionTakesTheTapWithTheLengthAndANoteWithoutAudioPlaysNothing) {
    QList<qint64> lengths;
    voice::ui::VoiceBodyInputs inputs;
    inputs.onPlayTap = [&](const ContentBean&, qint64 seconds) { lengths << seconds; };
    show(voiceNote("v2", "话\n", 42), inputs);
    press(body->bar());
    EXPECT_EQ(lengths, QList<qint64>{42});
    EXPECT_TRUE(scripted->played.isEmpty()) << "the host plays, not the body";

    // The old body points at `note`, which show() overwrites, so it is destroyed before the next
    // note is shown.
    body.reset();
    show(voiceNote("v3", "话\n", std::nullopt));
    EXPECT_DOUBLE_EQ(body->widthFactor(), 0.2);
    press(body->bar());
    // Gives a wrongly started playback a turn of the event loop to show itself. The empty list of
    // signed paths proves that the tap stopped even before signing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(scripted->played.isEmpty());
    EXPECT_TRUE(signedPaths.isEmpty());
}

TEST_F(VoiceBodyTest, PolishShowsItsProgressAndARefusalOffersAnotherTry) {
    show(voiceNote("p1", "今天\n开会\n"));
    EXPECT_TRUE(body->shownTexts().contains("AI润色"));
    // The service will refuse the polish. The checks right after the press run before its answer
    // is awaited, so they see the state set by the press itself, both on screen and in the store.
    summaries().polishCode = 500;
    press(body->button("voicePolish"));
    EXPECT_EQ(body->shownTexts(), QStringList{"AI润色中..."}) << "under way at once, no toggle";
    EXPECT_EQ(row("p1").value("polish_status").toInt(), 1);
    press(body->button("voicePolishing"));  // nothing to press while it runs
    ASSERT_TRUE(QTest::qWaitFor([&] { return body->button("voiceRepolish") != nullptr; }, 15000));
    EXPECT_EQ(body->shownTexts(), (QStringList{"润色失败", "重新润色"}));
    EXPECT_EQ(row("p1").value("polish_status").toInt(), 3);
    // One body in total also proves that the press on the running row sent nothing.
    ASSERT_EQ(summaries().polishBodies.size(), 1);
    EXPECT_EQ(summaries().polishBodies.first().value("unique_id").toString(), "p1_file");
    EXPECT_EQ(summaries().polishBodies.first().value("result").toString(), "今天开会");
    EXPECT_TRUE(toasts.calls.empty()) << "a failed polish shows no toast";

    summaries().polishCode = 200;
    press(body->button("voiceRepolish"));
    // The service records the body before its answer has been handled, so the second wait is
    // needed before the final status can be read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return summaries().polishBodies.size() == 2; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !actions->isPolishing("p1"); }, 15000));
    EXPECT_EQ(row("p1").value("polish_status").toInt(), 1) << "accepted: the text arrives with the sync";
    EXPECT_EQ(body->shownTexts(), QStringList{"AI润色中..."});
}

TEST_F(VoiceBodyTest, ASecondPolishOrSummaryWhileItsRequestRunsSendsNothing) {
    show(voiceNote("p2", "话\n"));
    // A QCoro task runs from the call up to its first suspension, so this request is already under
    // way when the second polish is called.
    QCoro::Task<ContentBean> first = actions->polish(note);
    // Even forced: the request that runs is the one answer the note waits for.
    const ContentBean second = QCoro::waitFor(actions->polish(note, true));
    // The second call has returned while the first still runs, so it neither waited for that
    // request nor cleared its mark.
    EXPECT_TRUE(actions->isPolishing("p2"));
    EXPECT_EQ(QCoro::waitFor(std::move(first)).polish_status, 1);
    EXPECT_EQ(summaries().polishBodies.size(), 1);

    QCoro::Task<ContentBean> summarising = actions->summary(note);
    (void)QCoro::waitFor(actions->summary(note));
    (void)QCoro::waitFor(std::move(summarising));
    EXPECT_EQ(summaries().createBodies.size(), 1);
}

TEST_F(VoiceBodyTest, ResummaryFollowsTheTaskToItsEndAndARefusalToastsAndFails) {
    ContentBean rec = voiceNote("r1", "会议纪要\n", 600);
    rec.type = QStringLiteral("audio");
    rec.soundType = 2;
    rec.summaryStatus = 3;
    const RealtimeShowModel segment = [] {
        RealtimeShowModel s;
        s.index = 0;
        s.model.payload.result = QStringLiteral("会议开始");
        return s;
    }();
    // Stores what the request has to pick up: the transcript segments as JSON and the task id. It
    // must be in place before the press, since both are expected in the body sent.
    ASSERT_TRUE(
        db::NoteLocalDataWriter::upsert(
            "r1", {std::nullopt, QString::fromUtf8(QJsonDocument(QJsonArray{segment.toJson()}).toJson()),
                   QStringLiteral(R"({"task_id":"task-7"})")})
            .ok());
    show(rec);
    EXPECT_TRUE(body->shownTexts().contains("重新智能总结"));
    press(body->button("voiceResummary"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !actions->isSummarising("r1"); }, 15000));
    ASSERT_EQ(summaries().createBodies.size(), 1);
    const QJsonObject sent = summaries().createBodies.first();
    EXPECT_EQ(sent.value("task_id").toString(), "task-7");
    // The stored segment keeps its words in payload.result, while the request carries them under
    // "text", so this also checks the conversion.
    EXPECT_EQ(sent.value("segments").toArray().first().toObject().value("text").toString(), "会议开始");
    EXPECT_EQ(row("r1").value("summary_status").toInt(), 1);
    EXPECT_FALSE(body->shownTexts().contains("重新智能总结")) << "hidden while it is processing";
    EXPECT_EQ(tasks->summaries().processingNoteIds(), QStringList{"r1"});
    // The tracker polls until the service reports the summary done.
    for (int i = 0; i < 4 && !tasks->summaries().processingNoteIds().isEmpty(); ++i) {
        // The spy is created before the clock moves, so the signal of this round cannot be missed.
        // Each round advances one polling period, and four rounds are the most the summary may
        // take.
        QSignalSpy polled(&tasks->summaries(), &notes::AiSummaryManager::refreshed);
        clock.advance(notes::AiSummaryManager::kPeriodMs);
        ASSERT_TRUE(polled.wait(15000));
    }
    EXPECT_TRUE(tasks->summaries().processingNoteIds().isEmpty());
    EXPECT_EQ(row("r1").value("summary_status").toInt(), 2);
    EXPECT_EQ(row("r1").value("userId").toString(), "u1") << "the finished note stays the user's";

    summaries().createCode = 40001;
    summaries().createMessage = QStringLiteral("今日次数已用完");
    // Resummary is offered for a finished or failed summary but not for one in progress, so the
    // body is given status 2 before its button is pressed again.
    note.summaryStatus = 2;
    body->setNote(&note);
    press(body->button("voiceResummary"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !actions->isSummarising("r1"); }, 15000));
    // The refusal moves the note from done to failed, which offers the same button for another
    // try.
    EXPECT_EQ(row("r1").value("summary_status").toInt(), 3);
    ASSERT_FALSE(toasts.calls.empty());
    EXPECT_TRUE(toasts.calls.back().startsWith("toast|今日次数已用完")) << toasts.calls.back().toStdString();
}

TEST_F(VoiceBodyTest, ASafetyBoxNoteShowsNoRowsAndTheToggleHidesTheTranscript) {
    // The failed conversion would normally bring up the retry row, as the next note shows with the
    // same status. Here the vault mark alone has to suppress it.
    ContentBean vault = voiceNote("b1", "", 20);
    vault.isVault = 1;
    vault.isTranslationText = TransTexting::transTextFail;
    show(vault);
    EXPECT_TRUE(body->shownTexts().isEmpty()) << "no conversion row, no actions";
    body.reset();

    QList<bool> told;
    voice::ui::VoiceBodyInputs inputs;
    inputs.onShowTextChanged = [&](bool shown) { told << shown; };
    ContentBean failed = voiceNote("f1", "", 20);
    failed.isTranslationText = TransTexting::transTextFail;
    int retries = 0;
    inputs.onRetryTransText = [&] { ++retries; };
    // `inputs` is passed by copy, so the same callbacks serve the later note as well.
    show(failed, inputs);
    EXPECT_EQ(body->shownTexts(), (QStringList{"转换失败", "重新转换"}));
    press(body->button("voiceRetryTrans"));
    EXPECT_EQ(retries, 1);
    body.reset();

    show(voiceNote("t1", "话\n"), inputs);
    EXPECT_TRUE(body->showsTranscript());
    press(body->button("voiceToggleText"));
    EXPECT_FALSE(body->showsTranscript());
    EXPECT_TRUE(body->shownTexts().contains("查看文字"));
    press(body->button("voiceToggleText"));
    // One call per press with the new state: hidden after the first, shown after the second. The
    // initial display reports nothing.
    EXPECT_EQ(told, (QList<bool>{false, true}));
    EXPECT_TRUE(body->shownTexts().contains("隐藏文字"));
}
