/*
 * Drives a SoundRecordController through whole recordings, with audio from memory, a fake clock
 * and a local service in the server's place. make() wires the controller to the fixture's socket,
 * HTTP client and host, begin() brings it to capture, and run() moves the audio on. Results are
 * read at the far ends: frames and requests the service received, recordings handed to the host,
 * dialogs and toasts. Capture follows the fake clock while the socket runs in real time, so tests
 * first call run() and then waitUntil() for what has to cross the network.
 */
#include <QFile>

#include <QScopeGuard>
#include <QSignalSpy>
#include "foundation/local_log.h"

#include <qcoro/qcorotask.h>

#include "foundation/remote_log/ali_log_manager.h"
#include "local_service/routes/request_service_state.h"
#include "local_service/routes/server_state.h"
#include "voice/sound_record_controller.h"
#include "voice/speech_streamer.h"
#include "voice_fixture.h"

using namespace vorlen;
using namespace vorlen::test;

namespace {

class RecordingTest : public VoiceTest {
protected:
    /// A controller over a microphone that plays `pcm`; `mic` keeps a view of it.
    std::unique_ptr<SoundRecordController> make(QByteArray pcm, bool online = true) {
        auto input = microphone(std::move(pcm));
        // A plain view taken before ownership moves on. It is valid only while the input lives,
        // and the next make() overwrites it.
        mic = input.get();
        // The factory has to move a unique_ptr out, but a lambda that captured one directly could
        // not be copied along with the deps. The shared holder keeps it copyable. The input can be
        // taken once; a second call would yield null.
        auto holder = std::make_shared<std::unique_ptr<AudioInput>>(std::move(input));
        SoundRecordDeps deps;
        deps.audioInput = [holder] { return std::move(*holder); };
        // From here on the controller borrows fixture members by address. The tests keep it in a
        // local variable, so it is gone before TearDown() resets the stream and the client.
        deps.stream = stream.get();
        deps.dio = dio.get();
        deps.clock = &clock.clock;
        deps.host = &host;
        deps.documentsFolder = dir.path();
        deps.deviceId = "dev-1";
        deps.streamUrl = streamUrl();
        deps.token = [] { return QStringLiteral("token-ok"); };
        deps.online = [online] { return online; };
        return std::make_unique<SoundRecordController>(deps);
    }
    /// init() up to capture with the socket connected.
    void begin(SoundRecordController& c) {
        // The assertions below leave only begin() when they fail; the calling test carries on
        // after them.
        QCoro::waitFor(c.init());
        ASSERT_TRUE(connected());
        ASSERT_TRUE(c.isRecording());
    }
    std::optional<ContentBean> finish(SoundRecordController& c) { return QCoro::waitFor(c.complete()); }
    [[nodiscard]] std::vector<ReceivedFrame> audioFrames() const {
        std::vector<ReceivedFrame> out;
        // The received bytes are decoded anew on each call, so a waitUntil() that polls this sees
        // frames as they arrive. Action 1 marks audio, and the close frame carries 4.
        for (auto& f : framesOf(*st)) {
            if (f.action() == 1) {
                out.push_back(f);
            }
        }
        return out;
    }

    FakeRecordingHost host;
    FileAudioInput* mic = nullptr;
};

TEST_F(RecordingTest, TenSecondsStreamHundredChunksThenOneCloseFrameAndEndTheTask) {
    // Declared before the controller so that the lines checked at the end cover its whole life,
    // from construction to the handover.
    LogCapture logs;
    // Ten seconds at 32 bytes a millisecond are 320,000 bytes, which is 100 chunks of 3,200.
    const QByteArray pcm = tone(10'000);
    st->sentences = {"今天开会", "讨论预算", "下周再议"};
    st->framesPerSentence = 30;
    auto c = make(pcm);
    begin(*c);
    // The extra 200 ms take the clock past the end of the audio, so the last chunk does not depend
    // on the exact tick.
    run(10'200);
    ASSERT_TRUE(waitUntil([&] { return audioFrames().size() >= 100; }));
    const auto saved = finish(*c);
    ASSERT_TRUE(saved.has_value());
    ASSERT_TRUE(waitUntil([&] { return !nls->stoppedTaskIds.isEmpty(); }));

    // The task request carries the recording's file id and the recording's parameters.
    ASSERT_EQ(nls->createBodies.size(), 1);
    const QJsonObject body = nls->createBodies.first();
    EXPECT_EQ(body.value("unique_id").toString(), c->fileId());
    EXPECT_EQ(body.value("feature_type").toInt(), 3);
    EXPECT_EQ(body.value("diarization_enabled").toBool(), true);
    EXPECT_EQ(body.value("speaker_count").toInt(), 2);

    const auto frames = framesOf(*st);
    const auto audio = audioFrames();
    EXPECT_EQ(audio.size(), 100u);
    qint64 total = 0;
    for (const auto& f : audio) {
        EXPECT_EQ(f.event, "transfer");
        EXPECT_TRUE(f.requestId.startsWith("transfer"));
        EXPECT_GE(f.data.size(), 3200);
        EXPECT_EQ(f.request.value("task_id").toString(), "nls-task-1");
        EXPECT_EQ(f.request.value("sample_rate").toInt(), 16000);
        total += f.data.size();
    }
    // With 100 frames of at least 3,200 bytes each, a total of 320,000 leaves no room for a larger
    // one: nothing is lost, repeated or merged.
    EXPECT_EQ(total, pcm.size());
    ASSERT_EQ(frames.back().action(), 4);
    EXPECT_TRUE(frames.back().data.isEmpty());
    EXPECT_EQ(st->closeFrames, 1);
    EXPECT_EQ(nls->stoppedTaskIds, QList<QString>{"nls-task-1"});

    // The host gets the files, the duration and the transcript the recogniser sent.
    ASSERT_EQ(host.finished.size(), 1u);
    const FinishedRecording& f = host.finished.front();
    // The duration follows the audio, not the clock, which has moved 10,200 ms by now.
    EXPECT_EQ(f.duration, std::chrono::milliseconds(10'000));
    EXPECT_EQ(f.task->taskId, "nls-task-1");
    EXPECT_FALSE(f.offline);
    EXPECT_TRUE(f.mp3Path.endsWith(c->fileId() + ".mp3"));
    QFile copy(f.pcmPath);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), pcm) << "the PCM copy is the recording, byte for byte";
    // Only a lower bound, as the encoded size is not fixed: 30,000 bytes over ten seconds is 24
    // kbit/s.
    EXPECT_GT(QFileInfo(f.mp3Path).size(), 30'000);
    ASSERT_TRUE(waitUntil([&] { return c->transcript().size() == 3; }));
    // Logs carry codes and sizes: never what was said, never the task's address.
    for (const auto& line : logs.lines()) {
        for (const char* secret : {"今天开会", "讨论预算", "下周再议", "nls.invalid"}) {
            EXPECT_FALSE(line.text.contains(QString::fromUtf8(secret))) << line.text.toStdString();
        }
    }
}

TEST_F(RecordingTest, PacketsAreCutIntoChunksOfAtLeastAHundredMilliseconds) {
    auto c = make(tone(3000));
    // 100 ms of audio is 3,200 bytes. The 3,000 byte packet falls short and is held; the next 400
    // make 3,400, and the whole buffer goes out rather than an even 3,200.
    mic->setPacketSizes({3000, 400});
    mic->setIntervalMs(100);
    begin(*c);
    // Ten packets give five chunks, or 17,000 of the 96,000 bytes, so no short packet from the end
    // of the audio upsets the sizes. Waiting for four leaves one chunk of slack.
    run(1000);
    ASSERT_TRUE(waitUntil([&] { return audioFrames().size() >= 4; }));
    for (const auto& f : audioFrames()) {
        EXPECT_EQ(f.data.size(), 3400) << "3,000 + 400 bytes make one chunk";
    }
}

TEST_F(RecordingTest, ATaskAnswerWithItsDataAsJsonTextIsAcceptedLikeAnObject) {
    nls->dataAsText = true;
    auto c = make(tone(2000));
    begin(*c);
    ASSERT_TRUE(c->task().has_value());
    EXPECT_EQ(c->task()->taskId, "nls-task-1");
    EXPECT_FALSE(c->offline());
}

// One way the service can turn a task request down, with the toast expected. The optionals are
// assigned to the service as they are, so an empty one also clears what the case before it had
// set.
struct RefusedTask {
    const char* name;
    std::optional<int> code;
    std::optional<QString> message;
    std::optional<QJsonValue> data;
    QString toast;
};

TEST_F(RecordingTest, ARefusedTaskRecordsOfflineWithTheServersMessage) {
    // Code 429 shows the fixed busy text even though the server sent its own. Code 500 shows the
    // server's message, or the busy text when there is none. An answer without an error code still
    // counts as refused if its data is the number 7 instead of an object.
    const RefusedTask cases[] = {
        {"busy", 429, QStringLiteral("请求太多"), std::nullopt, QStringLiteral("服务繁忙，请稍后重试")},
        {"message", 500, QStringLiteral("额度已用完"), std::nullopt, QStringLiteral("额度已用完")},
        {"no message", 500, std::nullopt, std::nullopt, QStringLiteral("服务繁忙，请稍后重试")},
        {"data not an object", std::nullopt, std::nullopt, QJsonValue(7),
         QStringLiteral("服务繁忙，请稍后重试")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        nls->refuseCode = k.code;
        nls->refuseMessage = k.message;
        nls->dataOverride = k.data;
        // The cases share one service and one toast recorder, so leftovers would break the counts
        // below. The host's list is not cleared, which is why the check further down reads back().
        st->binaryReceived.clear();
        toasts.calls.clear();
        auto c = make(tone(3000));
        QCoro::waitFor(c->init());
        EXPECT_TRUE(c->offline());
        EXPECT_TRUE(c->isRecording()) << "the recording goes on without a task";
        EXPECT_TRUE(hasCall(toasts, k.toast));
        ASSERT_TRUE(connected());
        // Long enough for complete() to accept: the short recording test sees 1,900 ms refused.
        run(2500);
        EXPECT_TRUE(audioFrames().empty()) << "offline: no chunk is sent";
        ASSERT_TRUE(finish(*c).has_value());
        EXPECT_TRUE(host.finished.back().offline);
        ASSERT_TRUE(waitUntil([&] { return st->closeFrames > 0; }));
        const auto frames = framesOf(*st);
        ASSERT_EQ(frames.size(), 1u) << "only the close frame";
        EXPECT_TRUE(frames.front().request.value("task_id").isNull());
        // The next case starts another controller on the same stream, so this one is closed first.
        c->onClose();
        st->closeFrames = 0;
    }
}

TEST_F(RecordingTest, OfflineAtStartAsksForNoTaskAndSendsOnlyTheCloseFrame) {
    auto c = make(tone(3000), false);
    QCoro::waitFor(c->init());
    EXPECT_TRUE(c->offline());
    ASSERT_TRUE(connected());
    run(3000);
    ASSERT_TRUE(finish(*c).has_value());
    ASSERT_TRUE(waitUntil([&] { return st->closeFrames == 1; }));
    EXPECT_TRUE(nls->createBodies.isEmpty());
    EXPECT_EQ(framesOf(*st).size(), 1u);
    // No task was created, so there is none to stop.
    EXPECT_TRUE(service->requestsTo("/v1/nls/stop-nls-task").empty());
}

TEST_F(RecordingTest, TheServersStopCodeToastsAndHandsTheRecordingOver) {
    st->injectCode = 400013;
    st->injectMessage = QStringLiteral("转写时长已用完");
    // 25 chunks are 2.5 s of sound, which run(3000) passes with 7 s of tone still unplayed. The
    // handover below therefore comes from the server's code, as the test never calls complete()
    // and the input has not ended.
    st->injectAfterFrames = 25;
    auto c = make(tone(10'000));
    begin(*c);
    run(3000);
    ASSERT_TRUE(waitUntil([&] { return host.finished.size() == 1; }));
    EXPECT_TRUE(hasCall(toasts, "转写时长已用完"));
    EXPECT_TRUE(c->completed());
    EXPECT_FALSE(c->isRecording());
}

TEST_F(RecordingTest, TooShortARecordingIsRefusedAndCaptureGoesOn) {
    auto c = make(tone(5000));
    begin(*c);
    run(1900);
    EXPECT_FALSE(finish(*c).has_value());
    EXPECT_TRUE(hasCall(toasts, "说话时间太短了"));
    EXPECT_TRUE(c->isRecording());
    EXPECT_FALSE(c->completed());
    run(500);
    // 1,900 and 500 ms add up to 2,400, with 100 ms of slack. The refused attempt has not reset
    // the count, so the second finish succeeds.
    EXPECT_GE(c->totalRecordDuration(), std::chrono::milliseconds(2300));
    EXPECT_TRUE(finish(*c).has_value());
}

TEST_F(RecordingTest, AllZeroAudioStopsAtTenSecondsWithoutANote) {
    auto c = make(QByteArray(32000 * 12, '\0'));
    begin(*c);
    // 9.8 s is still quiet and 10.2 s is not, which pins the stop to ten seconds within 200 ms
    // either way.
    run(9800);
    EXPECT_EQ(dialogs.count("未检测到声音"), 0);
    run(400);
    ASSERT_EQ(dialogs.count("未检测到声音"), 1);
    EXPECT_TRUE(dialogs.shown.back().content.startsWith("可能是以下原因造成的：\n- 麦克风被其他应用占用"));
    EXPECT_TRUE(host.finished.empty()) << "silence is never saved";
    EXPECT_EQ(host.destroyed, 1);
    EXPECT_EQ(host.pageClosed, 1);
    EXPECT_TRUE(c->completed());
}

TEST_F(RecordingTest, OneNonZeroByteDisablesTheSilenceStop) {
    QByteArray pcm(32000 * 12, '\0');
    // Byte 96,000 is the low half of the sample at 3 s, so the sample's value is 1, the smallest
    // that is not zero. The check looks for exact zeros, not for a low level.
    pcm[32000 * 3] = 1;
    auto c = make(pcm);
    begin(*c);
    run(12'000);
    EXPECT_EQ(dialogs.count("未检测到声音"), 0);
    EXPECT_FALSE(c->completed());
}

TEST_F(RecordingTest, TheWatchdogWarnsAfterFiveSilentSecondsThenBacksOff) {
    auto c = make(tone(1000));  // one second of audio, then the device stalls
    begin(*c);
    const QString title = QStringLiteral("提示");
    auto warnings = [&] { return c->watchdogDialogCount(); };
    run(1000 + 4000);
    EXPECT_EQ(warnings(), 0) << "under 5 s without audio";
    run(3000);
    ASSERT_EQ(warnings(), 1);
    EXPECT_EQ(dialogs.shown.back().content, "检测到音频输入异常，请检查麦克风或系统状态。");
    EXPECT_EQ(dialogs.shown.back().title, title);
    EXPECT_FALSE(dialogs.shown.back().barrierDismissible);
    dialogs.pressLast();
    // The clock stands at 8 s and the first warning came after 5 s. This run ends at 64 s and the
    // next at 68 s, so the second warning must fall between them. The later pairs bracket theirs
    // likewise, at 664 to 668 s and 2,464 to 2,468 s.
    run(56'000);
    EXPECT_EQ(warnings(), 1) << "the second waits 60 s";
    run(4000);
    ASSERT_EQ(warnings(), 2);
    dialogs.pressLast();
    run(596'000);
    EXPECT_EQ(warnings(), 2) << "the third waits 600 s";
    run(4000, 1000);
    ASSERT_EQ(warnings(), 3);
    dialogs.pressLast();
    // Steps of 2 s need 898 rounds where the default 100 ms would need 17,960.
    run(1'796'000, 2000);
    EXPECT_EQ(warnings(), 3) << "later ones wait 1,800 s";
    run(4000, 1000);
    EXPECT_EQ(warnings(), 4);
    // One packet resets the schedule: the next silence warns at once again.
    dialogs.pressLast();
    mic->appendPcm(tone(100));
    mic->setStalled(true);
    mic->setStalled(false);
    run(200);
    run(8000);
    // The count went from 4 back to 1, so it belongs to the current silence and is no running
    // total.
    EXPECT_EQ(warnings(), 1);
}

TEST_F(RecordingTest, AUserPauseIsNotAnInterruptionButALatePausedEventIs) {
    AliLogManager::setTrackingBase(service->baseUrl());
    // The tracking base is static and would outlive the test; the guard restores it even when an
    // assertion returns early.
    const auto restore = qScopeGuard([] { AliLogManager::setTrackingBase(QString()); });
    const auto stopsReported = [&] {
        int n = 0;
        for (const QByteArray& q : service->state<local::ServerState>().usageTrackQueries) {
            n += q.contains("event_id=0043") ? 1 : 0;
        }
        return n;
    };
    auto c = make(tone(20'000));
    begin(*c);
    run(3000);
    // The task is kept, not waited for. The fake clock moves only when the test advances it, so a
    // delay inside the pause could not end under QCoro::waitFor.
    auto pause = c->pauseRecorder();
    run(600);
    ASSERT_TRUE(pause.isReady());
    EXPECT_FALSE(c->isRecording());
    EXPECT_TRUE(host.finished.empty()) << "the user's own pause event is not a forced pause";
    EXPECT_EQ(dialogs.count("提示"), 0);
    c->resumeRecorder();
    EXPECT_TRUE(c->isRecording());
    run(3000);
    // The system pauses the capture more than 2 s after the user's pause.
    mic->forcePause();
    ASSERT_TRUE(waitUntil([&] { return host.finished.size() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return dialogs.count("提示") == 1; }));
    EXPECT_EQ(dialogs.shown.back().content, "录音已因系统状态变化自动停止，请重新点击开始录制。");
    EXPECT_EQ(dialogs.shown.back().rightText, "知道了");
    EXPECT_EQ(host.destroyed, 1);
    // Three seconds before the pause and three after it make 6,000 ms, less 100 ms of slack.
    EXPECT_GE(host.finished.front().duration, std::chrono::milliseconds(5900));
    EXPECT_TRUE(waitUntil([&] { return stopsReported() == 1; })) << "the automatic stop is reported once";
}

TEST_F(RecordingTest, AChangedDeviceListRestartsCaptureEvenWhilePaused) {
    auto c = make(tone(20'000));
    begin(*c);
    run(2000);
    auto pause = c->pauseRecorder();
    run(600);
    ASSERT_FALSE(c->isRecording());
    mic->setDevices(QList<AudioInputDevice>{{"usb-1", "USB microphone"}});
    run(2100);
    // The first start was init()'s, the second the restart. The growing duration below shows that
    // audio really flows again, beyond what the isRecording() flag says.
    EXPECT_EQ(mic->startCount(), 2);
    EXPECT_TRUE(c->isRecording()) << "the restarted recorder captures again";
    const auto before = c->totalRecordDuration();
    run(1000);
    EXPECT_GT(c->totalRecordDuration(), before);
}

TEST_F(RecordingTest, TheSceneIsAskedOnceEachPastEightHundredFifteenHundredAndThreeThousand) {
    // Eight sentences of 450 characters: the text passes 800, 1,500 and 3,000 on the way.
    for (int i = 0; i < 8; ++i) {
        st->sentences << QString(450, QChar(u'音' + i));
    }
    // Joined by line breaks, the text has 901 characters after two sentences, 1,803 after four and
    // 3,156 after seven, so each threshold is crossed by a different sentence.
    st->framesPerSentence = 2;
    auto c = make(tone(4000));
    begin(*c);
    run(4000);
    ASSERT_TRUE(waitUntil([&] { return c->transcript().size() == 8; }));
    // The answer needs both clocks: run() lets fake delays expire, and the short wait gives the
    // real request time to come back.
    for (int i = 0; i < 100 && !c->scene(); ++i) {
        run(100);
        waitUntil([&] { return c->scene().has_value(); }, 50);
    }
    ASSERT_TRUE(c->scene().has_value());
    const QString path = "/v1/summary/recognize-recording-scene";
    ASSERT_TRUE(waitUntil([&] { return service->requestsTo(path).size() >= 3; }));
    // One more second gives a surplus request the chance to show before the exact count is
    // checked.
    run(1000);
    const auto asks = service->requestsTo(path);
    ASSERT_EQ(asks.size(), 3u);
    EXPECT_EQ(asks.front().jsonBody().value("block_unique_id").toString(), c->noteId());
    EXPECT_EQ(c->scene()->id, service->state<local::RequestServiceState>().scene.value("id").toInteger());
}

TEST_F(RecordingTest, ALateCloseLeavesANewerOwnersHandlerAndSocketAlone) {
    auto c = make(tone(3000));
    begin(*c);
    int newer = 0;
    // The address of the counter doubles as the owner's identity. Registering the same event again
    // takes it from the controller, whose onClose() must then notice that it is no longer the
    // owner.
    stream->addPermanentSubscribe(
        "sync_transfer", [&](const SendResponseModel&) { ++newer; }, &newer);
    c->onClose();
    EXPECT_TRUE(stream->ownsSubscribe("sync_transfer", &newer));
    EXPECT_EQ(stream->status(), SocketStatus::socketStatusConnected);
}

TEST_F(RecordingTest, ARejectedTokenOnTheSpeechSocketLeavesTheRecordingListening) {
    st->injectCode = 401;
    st->injectMessage = QStringLiteral("token invalid");
    st->injectAfterFrames = 3;
    auto c = make(tone(5000));
    begin(*c);
    run(600);
    ASSERT_TRUE(waitUntil([&] { return st->audioFrames >= 3; }));
    ASSERT_TRUE(waitUntil([&] { return stream->status() != SocketStatus::socketStatusConnected; }));
    EXPECT_TRUE(stream->ownsSubscribe("sync_transfer", c.get())) << "registered again after the 401";
}

}  // namespace
