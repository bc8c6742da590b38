/*
 * Drives the realtime dictation session and the controller above it against scripted stream and
 * task services, with a fake clock that moves when a test asks for it. The fixture wires a session
 * to its own stream, clock and microphone, and controllers receive such sessions through a
 * factory, so both groups of tests share one wiring. Starts and stops are coroutine tasks: a test
 * launches one, moves the clock until it is ready, then checks its result and what the services
 * received. All controllers of a test share one manager, whose slot admits a single recording
 * field.
 */
#include <QSignalSpy>

#include <qcoro/qcorotask.h>

#include "voice/desktop_realtime_voice_input_session.h"
#include "voice/realtime_voice_input_controller.h"
#include "voice/realtime_voice_input_manager.h"
#include "voice_fixture.h"

using namespace vorlen;
using namespace vorlen::test;

namespace {

/// PCM whose every sample is `value`: its level is value / 32768 · 10 exactly.
QByteArray level(qint16 value, qint64 ms) {
    // 32 bytes per millisecond are 16 two-byte samples, so 100 ms make 3200 bytes, the size of a
    // full audio frame in the tests below. The buffer may start uninitialized because the loop
    // writes each byte of it.
    QByteArray out(ms * 32, Qt::Uninitialized);
    for (qsizetype i = 0; i < out.size(); i += 2) {
        qToLittleEndian(value, out.data() + i);
    }
    return out;
}

QByteArray sentenceEnd(int index, const QString& text) {
    return QJsonDocument(QJsonObject{{"header", QJsonObject{{"name", "SentenceEnd"}}},
                                     {"payload", QJsonObject{{"index", index}, {"result", text}}}})
        .toJson(QJsonDocument::Compact);
}

class VoiceInputTest : public VoiceTest {
protected:
    DesktopVoiceInputDeps sessionDeps(QByteArray pcm) {
        DesktopVoiceInputDeps d;
        d.stream = stream.get();
        d.dio = dio.get();
        d.clock = &clock.clock;
        auto* self = this;
        // The samples are captured by value, so the factory can run after the caller's array is
        // gone. The packet test reads mics.back() before start(), so it depends on the session
        // calling this while it is constructed.
        d.audioInput = [self, pcm] {
            auto input = self->microphone(pcm);
            // The raw pointer must be taken before the move below, which leaves `input` null. The
            // session owns the microphone from then on, so the entry is good only while that
            // session keeps it.
            self->mics.push_back(input.get());
            return std::unique_ptr<AudioInput>(std::move(input));
        };
        d.online = [this] { return online; };
        d.recordingActive = [this] { return recordingActive; };
        d.deviceId = "dev-1";
        d.streamUrl = streamUrl();
        d.token = [] { return QStringLiteral("token-ok"); };
        return d;
    }
    std::unique_ptr<DesktopRealtimeVoiceInputSession> session(QByteArray pcm = tone(10'000)) {
        return std::make_unique<DesktopRealtimeVoiceInputSession>(sessionDeps(std::move(pcm)));
    }
    std::unique_ptr<RealtimeVoiceInputController> field(QByteArray pcm = tone(60'000)) {
        RealtimeVoiceInputOptions o;
        o.onTranscript = [this](const QString& t) { placed.push_back(t); };
        o.onErrorMessage = [this](const QString& m) { messages.push_back(m); };
        o.manager = &manager;
        o.clock = &clock.clock;
        // Counts each session made, which lets a test prove that repeated stops did not create
        // another. The explicit return type converts the concrete session pointer to the interface
        // pointer that the option expects.
        o.sessionFactory = [this, pcm]() -> std::unique_ptr<RealtimeVoiceInputSession> {
            ++sessions;
            return session(pcm);
        };
        return std::make_unique<RealtimeVoiceInputController>(o);
    }
    /// Awaits `task` while the fake clock moves on in 100 ms steps (at most `maxMs`).
    template <class T>
    T settle(QCoro::Task<T>& task, qint64 maxMs = 20'000) {
        // Two kinds of time pass in each round: the fake clock fires timers, and the short real
        // wait lets replies from the local services arrive. A task that is already ready moves no
        // clock, and the default limit allows 200 rounds.
        for (qint64 t = 0; t < maxMs && !task.isReady(); t += 100) {
            run(100);
            waitUntil([&] { return task.isReady(); }, 20);
        }
        // EXPECT rather than ASSERT, because the fatal macros return without a value and cannot be
        // used in a function that returns T.
        EXPECT_TRUE(task.isReady());
        return QCoro::waitFor(task);
    }
    // Keeps the order of framesOf(). The tests use action 1 for audio and see action 4 as the
    // closing frame.
    [[nodiscard]] std::vector<ReceivedFrame> frames(int action) const {
        std::vector<ReceivedFrame> out;
        for (auto& f : framesOf(*st)) {
            if (f.action() == action) {
                out.push_back(f);
            }
        }
        return out;
    }

    RealtimeVoiceInputManager manager;
    std::vector<FileAudioInput*> mics;
    std::vector<QString> placed;
    std::vector<QString> messages;
    int sessions = 0;
    bool online = true;
    bool recordingActive = false;
};

// ---- the session ----

TEST_F(VoiceInputTest, WithoutAGreetingTheStartGivesUpAfterEightSeconds) {
    st->omitGreeting = true;
    auto s = session();
    auto start = s->start();
    // 7900 ms stays just under the limit and 200 more make 8100, so the eight seconds are
    // bracketed from both sides.
    run(7900);
    EXPECT_FALSE(start.isReady());
    run(200);
    ASSERT_TRUE(start.isReady());
    const VoiceInputStart r = QCoro::waitFor(start);
    EXPECT_EQ(r.kind, VoiceInputStart::Kind::failed);
    EXPECT_EQ(r.message, "实时转写服务连接超时，请稍后重试");
    // The task is created only after the greeting, so giving up here leaves none behind that would
    // need stopping.
    EXPECT_TRUE(nls->createBodies.isEmpty());
    EXPECT_EQ(stream->status(), SocketStatus::socketStatusClosed) << "the socket is closed for good";
}

TEST_F(VoiceInputTest, AStopDuringTheConnectionWaitCancelsAtOnceWithoutATask) {
    st->omitGreeting = true;
    auto s = session();
    auto start = s->start();
    run(1000);
    auto stop = s->stop();
    // No clock step or event loop turn lies between stop() and this check, so the stop itself has
    // to finish the waiting start.
    ASSERT_TRUE(start.isReady());
    EXPECT_EQ(QCoro::waitFor(start).kind, VoiceInputStart::Kind::cancelled);
    EXPECT_EQ(settle(stop).transcript, QString());
    EXPECT_TRUE(nls->createBodies.isEmpty());
    EXPECT_TRUE(service->requestsTo("/v1/nls/stop-nls-task").empty());
    EXPECT_EQ(stream->status(), SocketStatus::socketStatusClosed);
}

TEST_F(VoiceInputTest, PacketsAreJoinedIntoFramesAndTheRemainderGoesBeforeTheClose) {
    st->sentences = {"你好", "世界"};
    st->framesPerSentence = 1;
    auto s = session(tone(300).left(7400));
    // The sizes add up to the 7400 bytes: four times 1600 fill two frames of 3200, and 1000 bytes
    // stay below a full frame. They are set before start() so that the first packet already
    // follows them.
    mics.back()->setPacketSizes({1600, 1600, 1600, 1600, 1000});
    auto start = s->start();
    ASSERT_EQ(settle(start).kind, VoiceInputStart::Kind::started);
    run(300);
    auto stop = s->stop();
    const VoiceInputStop r = settle(stop);
    EXPECT_EQ(r.transcript, "你好世界");
    const auto audio = frames(1);
    ASSERT_EQ(audio.size(), 3u);
    EXPECT_EQ(audio[0].data.size(), 3200) << "1600 + 1600 make one frame";
    EXPECT_EQ(audio[1].data.size(), 3200);
    EXPECT_EQ(audio[2].data.size(), 1000) << "the remainder is flushed at stop";
    const auto all = framesOf(*st);
    EXPECT_EQ(all.back().action(), 4) << "after the remainder";
    EXPECT_EQ(audio[0].request.value("task_id").toString(), "nls-task-1");
    const QJsonObject body = nls->createBodies.first();
    // The fallbacks true and -1 differ from the expected values, so a body that lacks either key
    // fails instead of passing by default.
    EXPECT_EQ(body.value("diarization_enabled").toBool(true), false);
    EXPECT_EQ(body.value("speaker_count").toInt(-1), 0);
    EXPECT_EQ(nls->stoppedTaskIds, QList<QString>{"nls-task-1"});
    EXPECT_EQ(stream->status(), SocketStatus::socketStatusClosed);
}

TEST_F(VoiceInputTest, ALostSocketIsReportedOnceAndTheStopStillEndsTheTask) {
    auto s = session();
    QSignalSpy failures(s.get(), &RealtimeVoiceInputSession::failed);
    auto start = s->start();
    ASSERT_EQ(settle(start).kind, VoiceInputStart::Kind::started);
    run(500);
    // Openings are refused before the drop, otherwise a quick reconnect could succeed and no loss
    // would be reported. The 3 s that follow show that further failed attempts raise no second
    // signal.
    st->refuseOpenings = 1000;
    st->dropAll();
    ASSERT_TRUE(waitUntil([&] { return failures.size() == 1; }));
    run(3000);
    EXPECT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.first().first().toString(), "实时转写连接已断开，请重试");
    const int closesBefore = st->closeFrames;
    auto stop = s->stop();
    settle(stop);
    EXPECT_EQ(st->closeFrames, closesBefore) << "no close frame without a socket";
    // The task is stopped over HTTP and does not need the socket, so it must be ended even after
    // the connection is lost.
    EXPECT_EQ(nls->stoppedTaskIds.size(), 1);
}

struct Refusal {
    const char* name;
    std::function<void()> arrange;
    QString message;
};

TEST_F(VoiceInputTest, StartsThatCannotDictateSayWhy) {
    const Refusal cases[] = {
        {"recording", [this] { recordingActive = true; }, "录音总结进行中，暂不可使用语音输入"},
        {"offline", [this] { online = false; }, "当前网络不可用，无法实时转写"},
        {"task refused",
         [this] {
             nls->refuseCode = 500;
             nls->refuseMessage = "额度不足";
         },
         "额度不足"},
        {"task refused silently",
         [this] {
             nls->refuseCode = 500;
             // With no message from the service, the session has to fall back to its own text. The
             // case before shows the service's text passed on unchanged.
             nls->refuseMessage.reset();
         },
         "创建实时转写任务失败"},
        {"task data", [this] { nls->dataOverride = QJsonValue("not json"); }, "实时转写任务数据异常"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The cases share one fixture, so each condition is undone before the next is arranged.
        // The refusal message needs no reset here because both refusing cases set it themselves.
        recordingActive = false;
        online = true;
        nls->refuseCode.reset();
        nls->dataOverride.reset();
        k.arrange();
        auto s = session();
        auto start = s->start();
        const VoiceInputStart r = settle(start);
        EXPECT_EQ(r.kind, VoiceInputStart::Kind::failed);
        EXPECT_EQ(r.message, k.message);
        EXPECT_FALSE(s->recording());
    }
}

TEST_F(VoiceInputTest, AServerErrorCodeReachesTheSessionsErrorsButCodeTwoHundredDoesNot) {
    auto s = session();
    QSignalSpy failures(s.get(), &RealtimeVoiceInputSession::failed);
    auto start = s->start();
    ASSERT_EQ(settle(start).kind, VoiceInputStart::Kind::started);
    // Code 200 goes out ahead of the 500. When the single failure then carries the text of the
    // 500, the earlier message is known to have been passed over.
    st->respond("r", "sync_transfer", 200, "ok", "");
    st->respond("r", "sync_transfer", 500, "识别服务异常", "");
    ASSERT_TRUE(waitUntil([&] { return failures.size() == 1; }));
    EXPECT_EQ(failures.first().first().toString(), "识别服务异常");
    st->respond("r", "sync_transfer", 100, "", "{broken");
    ASSERT_TRUE(waitUntil([&] { return failures.size() == 2; }));
    // Only the prefix is compared, as the parser's own description follows it. That a second
    // failure arrives at all shows the first error did not end the session.
    EXPECT_TRUE(failures.last().first().toString().startsWith("实时转写结果解析失败："));
    auto stop = s->stop();
    settle(stop);
}

// ---- the controller ----

TEST_F(VoiceInputTest, ASecondFieldIsRefusedWhileTheFirstRecordsAndWhileItStops) {
    auto a = field();
    auto b = field();
    auto startA = a->start();
    ASSERT_TRUE(settle(startA));
    EXPECT_EQ(a->state(), RealtimeVoiceInputState::recording);
    auto startB = b->start();
    EXPECT_FALSE(settle(startB));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.back(), "其他输入框正在语音输入，请先结束后再试");
    st->completeOnClose = false;  // the stop waits for its last words
    auto stopA = a->stop();
    EXPECT_EQ(a->state(), RealtimeVoiceInputState::idle) << "idle at once";
    auto startB2 = b->start();
    // A limit of 100 allows one clock step, so the pending stop is not driven to its end before
    // the refusal is checked. The first field is idle by now, but its session still holds the
    // slot, hence a different message.
    EXPECT_FALSE(settle(startB2, 100));
    EXPECT_EQ(messages.back(), "录音正在准备中，请稍后");
    settle(stopA);
    EXPECT_EQ(manager.holder(), nullptr);
    auto startB3 = b->start();
    EXPECT_TRUE(settle(startB3)) << "the slot is free once the first session is disposed";
    auto stopB = b->stop();
    settle(stopB);
}

TEST_F(VoiceInputTest, StopWhilePreparingEndsIdleWithoutAMessage) {
    st->omitGreeting = true;
    auto a = field();
    QSignalSpy states(a.get(), &RealtimeVoiceInputController::stateChanged);
    auto start = a->start();
    run(500);
    EXPECT_EQ(a->state(), RealtimeVoiceInputState::preparing);
    auto stop = a->stop();
    settle(stop);
    EXPECT_FALSE(settle(start));
    EXPECT_EQ(a->state(), RealtimeVoiceInputState::idle);
    // A start cancelled by its own field returns false like a failed one, but it is no error and
    // so reports nothing.
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(manager.holder(), nullptr);
    EXPECT_TRUE(nls->createBodies.isEmpty());
}

TEST_F(VoiceInputTest, ARepeatedTextDoesNotKeepTheDictationAlive) {
    auto a = field();
    auto start = a->start();
    ASSERT_TRUE(settle(start));
    run(1000);
    st->respond("r", "sync_transfer", 100, "", QString::fromUtf8(sentenceEnd(0, "同一句")));
    ASSERT_TRUE(waitUntil([&] { return a->transcript() == "同一句"; }));
    // Two repeats 10 s apart plus the 9 s below make 29 s since the text last changed, and 1.5 s
    // more make 30.5. Had a repeat counted as speech, only 10.5 s would have passed and the
    // dictation would still be running.
    for (int i = 0; i < 2; ++i) {
        run(10'000, 500);
        st->respond("r", "sync_transfer", 100, "", QString::fromUtf8(sentenceEnd(0, "同一句")));
        QCoreApplication::processEvents();
    }
    run(9000, 500);
    EXPECT_EQ(a->state(), RealtimeVoiceInputState::recording) << "29 s after the last change";
    run(1500, 500);
    ASSERT_TRUE(waitUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages.back(), "长时间未检测到语音，已自动结束");
    EXPECT_EQ(placed, std::vector<QString>{"同一句"});
}

TEST_F(VoiceInputTest, VolumeStepsUnderTwoHundredthsAreNotReported) {
    // The levels are about 0.300, 0.310 and 0.320. The second is 0.01 from the first and is
    // dropped; the third is 0.0201 from 0.300 and is reported. The comparison is thus with the
    // last reported value: measured against 0.310, the third would be dropped too.
    QByteArray pcm = level(983, 100) + level(1016, 100) + level(1049, 100) + level(1049, 1000);
    auto a = field(pcm);
    QSignalSpy volumes(a.get(), &RealtimeVoiceInputController::volumeChanged);
    auto start = a->start();
    ASSERT_TRUE(settle(start));
    volumes.clear();
    // 3200 bytes are 100 ms, so each packet carries one level and none mixes two.
    mics.back()->setPacketSizes({3200});
    run(400);
    QList<double> seen;
    for (const auto& v : volumes) {
        seen << v.first().toDouble();
    }
    ASSERT_EQ(seen.size(), 2) << "0.30, not 0.31, then 0.32";
    EXPECT_NEAR(seen[0], 0.30, 0.001);
    EXPECT_NEAR(seen[1], 0.32, 0.001);
    auto stop = a->stop();
    settle(stop);
}

TEST_F(VoiceInputTest, ThreeStopsGiveOneTranscriptAndStopTheSessionOnce) {
    st->sentences = {"一", "二"};
    st->framesPerSentence = 2;
    auto a = field();
    auto start = a->start();
    ASSERT_TRUE(settle(start));
    run(600);
    // All three stops are launched before any is awaited, so the later two have to share the stop
    // under way and return its text, not an empty one.
    auto s1 = a->stop();
    auto s2 = a->stop();
    auto s3 = a->stop();
    EXPECT_EQ(settle(s1), "一二");
    EXPECT_EQ(settle(s2), "一二");
    EXPECT_EQ(settle(s3), "一二");
    EXPECT_EQ(st->closeFrames, 1);
    EXPECT_EQ(nls->stoppedTaskIds.size(), 1);
    EXPECT_EQ(sessions, 1);
    EXPECT_EQ(placed.back(), "一二");
}

TEST_F(VoiceInputTest, ADisposedFieldStopsItsSessionAndFreesTheSlotSilently) {
    auto a = field();
    QSignalSpy states(a.get(), &RealtimeVoiceInputController::stateChanged);
    auto start = a->start();
    ASSERT_TRUE(settle(start));
    states.clear();
    a->dispose();
    // If waiting alone does not free the slot, the lambda moves the clock by 2 s and looks once
    // more. dispose() returns no task to await, so the holder is what shows that the stop has
    // finished.
    ASSERT_TRUE(waitUntil([&] { return manager.holder() == nullptr; }, 15000) || [&] {
        run(2000);
        return manager.holder() == nullptr;
    }());
    EXPECT_EQ(states.size(), 0);
    EXPECT_EQ(st->closeFrames, 1);
    auto again = a->start();
    EXPECT_FALSE(QCoro::waitFor(again));
}

}  // namespace
