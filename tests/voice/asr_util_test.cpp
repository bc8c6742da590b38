/*
 * Checks how AsrUtil turns voice clips into text: it asks over a live socket to a local service
 * and gets the result back as a separately pushed event. The fixture tests script the service's
 * answer, start conversions, settle the returned tasks, then read the frames the service received
 * and the toasts shown. The conversion time-out runs on a fake clock, while waits for the network
 * use real time.
 */
#include <qcoro/qcorotask.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "local_service/routes/sync_socket_state.h"
#include "support/fake_clock.h"
#include "support/local_service_fixture.h"
#include "support/recording_toast_notifier.h"
#include "support/test_support.h"
#include "sync/socket_manager_util.h"
#include "voice/asr_util.h"

using namespace vorlen;
using namespace vorlen::test;

namespace {

class AsrTest : public LocalServiceTest {
protected:
    // The socket has to be connected before AsrUtil is built on it; the fake clock goes to AsrUtil
    // and not to the socket.
    void SetUp() override {
        LocalServiceTest::SetUp();
        st = &service->state<local::SyncSocketState>();
        socket = std::make_unique<SocketManagerUtil>();
        socket->init("dev-1", service->wsBaseUrl() + "/ws", [] { return QStringLiteral("token-ok"); });
        ASSERT_TRUE(waitUntil([&] { return socket->status() == SocketStatus::socketStatusConnected; }));
        asr = std::make_unique<AsrUtil>(*socket, clock.clock);
    }
    void TearDown() override {
        // AsrUtil was built on a reference to the socket, so it goes first.
        asr.reset();
        socket.reset();
        LocalServiceTest::TearDown();
    }
    int asked() const {
        int n = 0;
        for (const QByteArray& f : st->received) {
            // Matches the compact spelling of the event; a frame with a space after the colon
            // would not be counted.
            n += f.contains("\"event\":\"audio_asr\"") ? 1 : 0;
        }
        return n;
    }
    std::optional<QString> settle(QCoro::Task<std::optional<QString>>& t) {
        EXPECT_TRUE(waitUntil([&] { return t.isReady(); }, 15000));
        return QCoro::waitFor(t);
    }

    ScopedFakeClock clock;
    RecordingToastNotifier toasts;
    local::SyncSocketState* st = nullptr;
    std::unique_ptr<SocketManagerUtil> socket;
    std::unique_ptr<AsrUtil> asr;
};

TEST(AsrTimeout, HalfTheLengthWithinOneMinuteAndTwentyMinutes) {
    // Length in seconds against milliseconds: 100 halves to 50 s and is raised to the 60 s floor,
    // 121 gives 60.5 s and becomes 61, 500 gives 250, and 3000 would give 1500 but is cut to 1200.
    // An unknown length gets 120 s.
    const std::pair<std::optional<qint64>, qint64> cases[] = {
        {100, 60'000}, {121, 61'000}, {500, 250'000}, {3000, 1'200'000}, {std::nullopt, 120'000}};
    for (const auto& [length, ms] : cases) {
        EXPECT_EQ(AsrUtil::dynamicTimeoutMs(length), ms) << length.value_or(-1);
    }
}

TEST_F(AsrTest, TwoAsksForOneAudioShareOneRequestAndItsText) {
    local::SyncAnswer a;
    a.thenPushEvent = "sync_audio_asr";
    a.thenPushContent = "会议内容的文字";
    a.delayMs = 100;
    st->answers.insert("audio_asr", a);
    auto first = asr->start("f-1", "test/7/voice/f-1.mp3", AsrType::shortVoice, 30);
    auto second = asr->start("f-1", "test/7/voice/f-1.mp3", AsrType::shortVoice, 30);
    EXPECT_EQ(settle(first), "会议内容的文字");
    EXPECT_EQ(settle(second), "会议内容的文字") << "the second caller gets the text too";
    EXPECT_EQ(asked(), 1);
    const QByteArray frame = [&] {
        for (const QByteArray& f : st->received) {
            if (f.contains("audio_asr")) {
                return f;
            }
        }
        return QByteArray();
    }();
    // The frame's request field is itself JSON held in a string, so it is parsed twice.
    const QJsonObject req =
        QJsonDocument::fromJson(QJsonDocument::fromJson(frame).object().value("request").toString().toUtf8())
            .object();
    EXPECT_EQ(req.value("unique_id").toString(), "f-1");
    EXPECT_EQ(req.value("category").toInt(), 1);
    EXPECT_EQ(req.value("path").toString(), "test/7/voice/f-1.mp3");
    EXPECT_FALSE(asr->subscribed()) << "the last task ends the subscription";
    // The next ask registers again.
    auto third = asr->start("f-2", "p", AsrType::realtimeVoice);
    EXPECT_TRUE(asr->subscribed());
    EXPECT_EQ(settle(third), "会议内容的文字");
}

TEST_F(AsrTest, RefusedFailedAndLateConversionsToastAndGiveNothing) {
    local::SyncAnswer refused;
    refused.code = 500;
    refused.message = "额度不足";
    st->answers.insert("audio_asr", refused);
    auto r = asr->start("a", "p", AsrType::shortVoice);
    EXPECT_EQ(settle(r), std::nullopt);
    // Guards the size() - 2 index below, which would wrap around with fewer than two toasts.
    ASSERT_GE(toasts.calls.size(), 2u);
    EXPECT_TRUE(toasts.calls[toasts.calls.size() - 2].contains("文本转换任务创建失败"))
        << "the fixed text first";
    EXPECT_TRUE(toasts.calls.back().contains("额度不足"));

    local::SyncAnswer failed;
    failed.thenPushEvent = "sync_audio_asr";
    failed.thenPushCode = 500;
    failed.thenPushMessage = "音频无法识别";
    st->answers.insert("audio_asr", failed);
    auto f = asr->start("b", "p", AsrType::shortVoice);
    EXPECT_EQ(settle(f), std::nullopt);
    EXPECT_TRUE(toasts.calls.back().contains("音频无法识别"));

    local::SyncAnswer silent;
    st->answers.insert("audio_asr", silent);  // accepted, the text never comes
    auto late = asr->start("c", "p", AsrType::shortVoice, 100);
    // The count covers the whole test: one request each for a, b and c.
    ASSERT_TRUE(waitUntil([&] { return asked() == 3; }));
    // The service's acceptance has come back: only the result's own time-out is left.
    ASSERT_TRUE(waitUntil([&] { return !socket->hasCallback("c"); }));
    // A length of 100 gives the 60,000 ms floor, so 59,000 is still short of it and the next 1,000
    // reaches it.
    clock.clock.advance(59'000);
    EXPECT_FALSE(late.isReady());
    clock.clock.advance(1'000);
    EXPECT_EQ(settle(late), std::nullopt);
    EXPECT_TRUE(toasts.calls.back().contains("文本转换超时"));
    EXPECT_FALSE(asr->running("c"));
}

}  // namespace
