#pragma once

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/dialog_presenter.h"
#include "foundation/http/dio_manager.h"
#include "local_service/routes/stream_socket_state.h"
#include "platform/file_audio_input.h"
#include "support/fake_clock.h"
#include "support/local_service_fixture.h"
#include "support/recording_toast_notifier.h"
#include "support/test_support.h"
#include "sync/socket_stream_manager_util.h"
#include "voice/recording_host.h"
#include "websocket.pb.h"

namespace vorlen::test {

/// A 440 Hz tone of `ms` milliseconds, 16 kHz mono s16le.
inline QByteArray tone(qint64 ms, double amplitude = 0.3) {
    // 16 samples of 2 bytes make 32 bytes a millisecond, so tone(100) is 3,200 bytes.
    const qint64 samples = ms * 16;
    QByteArray out(samples * 2, Qt::Uninitialized);
    for (qint64 i = 0; i < samples; ++i) {
        // An amplitude of 0.3 peaks at about 9,830. Above 1.0 the value would no longer fit a
        // qint16.
        const auto s =
            qint16(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * 440.0 * double(i) / 16000.0)));
        qToLittleEndian(s, out.data() + 2 * i);
    }
    return out;
}

/// Records dialogs; a test presses their button.
class RecordingDialogs final : public DialogPresenter {
public:
    // Registers itself as the process-wide presenter and clears that on destruction, so only one
    // may live at a time.
    RecordingDialogs() { DialogPresenter::setInstance(this); }
    ~RecordingDialogs() override { DialogPresenter::setInstance(nullptr); }
    // Completes at once without waiting for a button. The options keep their onConfirm, which
    // pressLast() can call later.
    QCoro::Task<> showCommonDialog(CommonDialogOptions options) override {
        shown.push_back(std::move(options));
        co_return;
    }
    [[nodiscard]] int count(const QString& title) const {
        int n = 0;
        for (const auto& o : shown) {
            n += o.title == title ? 1 : 0;
        }
        return n;
    }
    // Does nothing without a dialog or a callback. The dialog stays in the list, so pressing twice
    // calls it twice.
    void pressLast() {
        if (!shown.empty() && shown.back().onConfirm) {
            shown.back().onConfirm();
        }
    }
    std::vector<CommonDialogOptions> shown;
};

/// The recording's owner, a later issue's: records what it is handed.
class FakeRecordingHost final : public RecordingHost {
public:
    QCoro::Task<std::optional<ContentBean>> finish(FinishedRecording recording) override {
        finished.push_back(std::move(recording));
        ContentBean note;
        // The parameter has been moved from by now, so the id is read from the stored recording.
        note.unique_id = finished.back().noteId;
        co_return note;
    }
    void destroyRecording() override { ++destroyed; }
    void closeRecordingPage() override { ++pageClosed; }

    std::vector<FinishedRecording> finished;
    int destroyed = 0;
    int pageClosed = 0;
};

/// The frames the speech socket peer received, decoded.
struct ReceivedFrame {
    QString requestId;
    QString event;
    QJsonObject request;
    QByteArray data;
    [[nodiscard]] int action() const { return request.value("action").toInt(); }
};

// Messages that do not parse are skipped, so the result can be shorter than binaryReceived. The
// request field is JSON text inside the protobuf message; if it is malformed the object is empty
// and action() gives 0.
inline std::vector<ReceivedFrame> framesOf(const local::StreamSocketState& st) {
    std::vector<ReceivedFrame> out;
    for (const QByteArray& b : st.binaryReceived) {
        websocket::Request r;
        if (!r.ParseFromArray(b.constData(), int(b.size()))) {
            continue;
        }
        out.push_back({QString::fromStdString(r.request_id()), QString::fromStdString(r.event()),
                       QJsonDocument::fromJson(QByteArray::fromStdString(r.request())).object(),
                       QByteArray::fromStdString(r.data())});
    }
    return out;
}

/// The local service on its role ports, the speech socket, an API client, a fake clock, toasts
/// and dialogs.
class VoiceTest : public LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // Both pointers look into the service's own state, so tests can script its answers and
        // read what it received. They must not be used after TearDown().
        st = &service->state<local::StreamSocketState>();
        nls = &service->state<local::NlsTaskState>();
        stream = std::make_unique<SocketStreamManagerUtil>();
        dio = std::make_unique<DioManager>(service->baseUrl(local::Role::base) + "/");
    }
    void TearDown() override {
        // The clients go before the service they talk to.
        stream.reset();
        dio.reset();
        LocalServiceTest::TearDown();
    }
    [[nodiscard]] QString streamUrl() const { return service->wsBaseUrl(local::Role::stream) + "/stream/ws"; }
    /// A microphone fed from `pcm` on the fake clock.
    std::unique_ptr<FileAudioInput> microphone(QByteArray pcm) {
        auto input = std::make_unique<FileAudioInput>(std::move(pcm));
        // The scheduler is stored inside the input, so it refers to the input by plain pointer and
        // does not own it.
        FakeClock* c = &clock.clock;
        QObject* ctx = input.get();
        input->setScheduler(
            [c, ctx](qint64 ms, std::function<void()> fn) { c->schedule(ms, ctx, std::move(fn)); });
        return input;
    }
    /// Moves the fake clock on in steps, letting sockets and workers answer between them.
    void run(qint64 ms, qint64 step = 100) {
        for (qint64 t = 0; t < ms; t += step) {
            // The last step is cut to fit: run(250) advances 100, 100 and 50. Events are processed
            // but not waited for, so an answer from the network may still be on its way when run()
            // returns.
            clock.clock.advance(std::min(step, ms - t));
            QCoreApplication::processEvents();
        }
    }
    bool connected() {
        return waitUntil([&] { return stream->status() == SocketStatus::socketStatusConnected; }, 5000);
    }

    ScopedFakeClock clock;
    QTemporaryDir dir;
    RecordingToastNotifier toasts;
    RecordingDialogs dialogs;
    local::StreamSocketState* st = nullptr;
    local::NlsTaskState* nls = nullptr;
    std::unique_ptr<SocketStreamManagerUtil> stream;
    std::unique_ptr<DioManager> dio;
};

// Matches part of a recorded call, so the text may stand among other details.
inline bool hasCall(const RecordingToastNotifier& toasts, const QString& text) {
    for (const auto& c : toasts.calls) {
        if (c.contains(text)) {
            return true;
        }
    }
    return false;
}

}  // namespace vorlen::test
