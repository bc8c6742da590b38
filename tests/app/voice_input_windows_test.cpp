// Dictation from a sub-window through the main window, over the real window hub and client:
// the main window records and recognises, the sub-window's field gets the start result, the
// transcript, the level and the final text.
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

#include <qcoro/qcorotask.h>

#include "app/voice_input_wiring.h"
#include "composed_window_fixture.h"
#include "editor/delta.h"
#include "editor/rich_document.h"
#include "editor/rich_text_controller.h"
#include "local_service/routes/stream_socket_state.h"
#include "platform/file_audio_input.h"
#include "shell/multi_window_manager.h"
#include "shell/window_hub.h"
#include "voice/multi_window_voice_input.h"
#include "voice/realtime_voice_input_controller.h"
#include "voice/realtime_voice_input_manager.h"
#include "voice/realtime_voice_quill_binding.h"

namespace vorlen {
namespace {

// Runs a main window and its sub-windows inside one process, joined by a hub that listens in a
// temporary folder. A sub-window's field or editor binding starts a session that talks to the hub
// through its client, while the wiring on the main side records a generated tone and the local
// service answers with scripted sentences. Hub, dispatcher and wiring are built in that order and
// torn down in reverse, after the sub-windows.
QByteArray tone(qint64 ms) {
    // At 16 kHz there are 16 samples per ms of two bytes each, so 32 bytes per ms: the 1500 ms
    // used below make 48,000 bytes. The loop writes all of them, so the buffer can start
    // uninitialised.
    QByteArray out(ms * 32, Qt::Uninitialized);
    for (qint64 i = 0; i < ms * 16; ++i) {
        qToLittleEndian(qint16(std::lround(9000 * std::sin(2 * M_PI * 440 * double(i) / 16000))),
                        out.data() + 2 * i);
    }
    return out;
}

/// One sub-window: its hub client, its own dispatcher and its dictating field.
struct SubWindow {
    std::unique_ptr<WindowHubClient> client;
    std::unique_ptr<MultiWindowManager> windows;
    RealtimeVoiceInputManager manager;
    // Declared after the client and the manager, so it is destroyed before them; its options reach
    // both through plain pointers.
    std::unique_ptr<RealtimeVoiceInputController> field;
    QStringList transcripts;
    QStringList messages;
    int volumes = 0;
};

class VoiceInputWindowsTest : public test::ComposedWindowTest {
protected:
    void SetUp() override {
        ComposedWindowTest::SetUp();
        ASSERT_TRUE(runtime.isValid());
        st = &service->state<local::StreamSocketState>();
        st->validToken = QStringLiteral("tok");
        // The final text the tests expect is these two joined, 窗口之间.
        st->sentences = {"窗口", "之间"};
        st->framesPerSentence = 3;
        signIn();
        start();
        hub = std::make_unique<WindowHub>(WindowHub::Config{runtime.path() + "/vorlen", QString(), 3000});
        ASSERT_TRUE(hub->listen().ok());
        windows = std::make_unique<MultiWindowManager>(eventBus());
        windows->setTransport(hub.get(), [this] { return hub->getAllSubWindowIds(); });
        QObject::connect(hub.get(), &WindowHub::callReceived, windows.get(), &MultiWindowManager::handleCall);
        // Each call of the factory makes a new tone, so a later dictation does not start on audio
        // already used up.
        wiring = std::make_unique<VoiceInputWiring>(*shell, *hub, *windows, [] {
            auto mic = std::make_unique<FileAudioInput>(tone(1500));
            mic->setSilenceAfterEnd(true);
            return std::unique_ptr<AudioInput>(std::move(mic));
        });
    }
    void TearDown() override {
        // The clients go before the hub they are connected to, and the wiring before the hub and
        // dispatcher it was given by reference.
        subs.clear();
        wiring.reset();
        windows.reset();
        hub.reset();
        ComposedWindowTest::TearDown();
    }
    SubWindow& openSubWindow() {
        auto sub = std::make_unique<SubWindow>();
        const WindowHub::Prepared prepared = hub->prepareWindow({});
        sub->client = std::make_unique<WindowHubClient>(prepared.id, prepared.environment);
        EXPECT_TRUE(sub->client->connectToHub().ok());
        sub->windows = std::make_unique<MultiWindowManager>(eventBus());
        QObject::connect(sub->client.get(), &WindowHubClient::callReceived, sub->windows.get(),
                         &MultiWindowManager::handleCall);
        // The SubWindow stays at its address when its owner moves into the vector or the vector
        // grows, so this pointer and the returned reference hold until subs is cleared.
        SubWindow* raw = sub.get();
        QObject::connect(sub->client.get(), &WindowHubClient::callReceived,
                         [raw](qint64, const QString& method, const QString&) {
                             raw->volumes += method == voice_call::volume ? 1 : 0;
                         });
        RealtimeVoiceInputOptions o;
        o.onTranscript = [raw](const QString& t) { raw->transcripts << t; };
        o.onErrorMessage = [raw](const QString& m) { raw->messages << m; };
        // Each sub-window has its own manager, so a second window is not refused by its local slot
        // but by the main window's.
        o.manager = &sub->manager;
        const qint64 id = prepared.id;
        o.sessionFactory = [raw, id]() -> std::unique_ptr<RealtimeVoiceInputSession> {
            return std::make_unique<MultiWindowRealtimeVoiceInputSession>(
                MultiWindowVoiceInputDeps{raw->client.get(), &eventBus(), id, nullptr});
        };
        sub->field = std::make_unique<RealtimeVoiceInputController>(o);
        subs.push_back(std::move(sub));
        return *subs.back();
    }
    // Takes the task by reference, so callers keep it in a named local. A timeout is recorded as a
    // failure but does not by itself end the test.
    template <class T>
    static T await(QCoro::Task<T>& task, int ms = 15000) {
        EXPECT_TRUE(test::waitUntil([&] { return task.isReady(); }, ms));
        return QCoro::waitFor(task);
    }

    QTemporaryDir runtime;
    local::StreamSocketState* st = nullptr;
    std::unique_ptr<WindowHub> hub;
    std::unique_ptr<MultiWindowManager> windows;
    std::unique_ptr<VoiceInputWiring> wiring;
    std::vector<std::unique_ptr<SubWindow>> subs;
};

TEST_F(VoiceInputWindowsTest, ASubWindowDictatesThroughTheMainWindowAndASecondIsRefused) {
    SubWindow& first = openSubWindow();
    SubWindow& second = openSubWindow();
    QElapsedTimer clock;
    clock.start();
    auto started = first.field->start();
    ASSERT_TRUE(await(started)) << first.messages.join(',').toStdString();
    EXPECT_EQ(wiring->manager().holder() != nullptr, true) << "the main window's slot is taken for it";

    auto refused = second.field->start();
    EXPECT_FALSE(await(refused));
    EXPECT_EQ(second.messages, QStringList{"其他输入框正在语音输入，请先结束后再试"});

    ASSERT_TRUE(test::waitUntil([&] { return !first.transcripts.isEmpty(); }, 15000));
    auto stopped = first.field->stop();
    EXPECT_EQ(await(stopped), "窗口之间");
    const qint64 elapsed = clock.elapsed();
    EXPECT_GT(first.volumes, 0);
    // Integer division with two to spare: 1600 ms since the clock started allow at most 22 level
    // messages.
    EXPECT_LE(first.volumes, elapsed / 80 + 2) << "the level at most once per 80 ms";
    // The main side may end its session after the field has its text, so the slot is checked only
    // once the broker is idle.
    EXPECT_TRUE(test::waitUntil([&] { return !wiring->broker().hasActiveSession(); }, 15000));
    EXPECT_EQ(wiring->manager().holder(), nullptr);
    EXPECT_EQ(first.field->state(), RealtimeVoiceInputState::idle);
}

TEST_F(VoiceInputWindowsTest, ClosingTheSubWindowEndsItsDictationAndFreesTheSlot) {
    SubWindow& sub = openSubWindow();
    auto started = sub.field->start();
    ASSERT_TRUE(await(started));
    ASSERT_TRUE(wiring->broker().hasActiveSession());
    const int closesBefore = st->closeFrames;
    // Only the client is dropped and the field's stop is not called, so the main side has to
    // notice the lost connection by itself.
    sub.client.reset();  // the window goes away
    EXPECT_TRUE(test::waitUntil([&] { return !wiring->broker().hasActiveSession(); }, 15000));
    EXPECT_EQ(wiring->manager().holder(), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return st->closeFrames > closesBefore; }, 15000))
        << "its audio was closed";
    SubWindow& next = openSubWindow();
    auto again = next.field->start();
    EXPECT_TRUE(await(again)) << "another window may dictate now";
    auto stop = next.field->stop();
    await(stop);
}

TEST_F(VoiceInputWindowsTest, ASubWindowsEditorDictationWritesAtTheCaretAndKeepsWhatFollows) {
    SubWindow& sub = openSubWindow();
    editor::RichDocument document(editor::Delta().insert(QStringLiteral("前后\n")));
    // Offset 1 lies between 前 and 后; the four characters dictated there move the caret to 5, as
    // checked at the end.
    editor::RichTextController editor(&document, editor::TextSelection::collapsed(1));
    RealtimeVoiceInputOptions voice;
    voice.manager = &sub.manager;
    WindowHubClient* client = sub.client.get();
    const qint64 id = client->windowId();
    voice.sessionFactory = [client, id]() -> std::unique_ptr<RealtimeVoiceInputSession> {
        return std::make_unique<MultiWindowRealtimeVoiceInputSession>(
            MultiWindowVoiceInputDeps{client, &eventBus(), id, nullptr});
    };
    // Declared last, so it is destroyed before the editor it writes to and before TearDown drops
    // the client its sessions use.
    RealtimeVoiceQuillBinding dictation(&editor, voice);
    dictation.start();
    EXPECT_TRUE(dictation.isActive());
    // Each newer transcript takes the place of the one before, between "前" and "后".
    ASSERT_TRUE(
        test::waitUntil([&] { return document.plainText() == QStringLiteral("前窗口之间后\n"); }, 15000))
        << document.plainText().toStdString();
    dictation.stopForSubmit();
    // The text is compared again once the dictation is inactive, to show that finishing did not
    // insert the sentence a second time.
    EXPECT_TRUE(test::waitUntil([&] { return !dictation.isActive(); }, 15000));
    EXPECT_EQ(document.plainText(), QStringLiteral("前窗口之间后\n"));
    EXPECT_EQ(editor.selection(), editor::TextSelection::collapsed(5));
}

}  // namespace
}  // namespace vorlen
