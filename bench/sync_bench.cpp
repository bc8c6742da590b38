// Push dispatch throughput into a handler that does nothing, and the stream socket's frame
// round trip for a 100 ms audio chunk over a whole hour of recording.
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>

#include "sync/socket_manager_util.h"
#include "sync/socket_stream_manager_util.h"
#include "sync/web_socket_data.h"
#include "websocket.pb.h"

using namespace vorlen;

namespace {

// The coroutine finishes without suspending or reading its arguments, so the time measured is the
// cost of getting a push to a handler, not the work of applying it.
class NoopHandler final : public SyncEventHandler {
public:
    QCoro::Task<> handle(SyncEventType, QJsonValue, qint64, QString) override { co_return; }
};

void BM_PushDispatch(benchmark::State& state) {
    SocketManagerUtil socket;
    WebSocketData data(socket);
    data.setSignedIn([] { return true; });
    data.setHandler(SyncEventType::syncUpdateBlock, std::make_shared<NoopHandler>());
    // Built once and reused: the loop pays for dispatching this model, not for constructing its
    // strings.
    SendResponseModel push{
        QStringLiteral("push-1"), QStringLiteral("sync_update_block"), 100, QStringLiteral("1700000000"),
        QStringLiteral(R"({"unique_id":"01HZX","title":"t","content":"[]","update_time":1})")};
    for (auto _ : state) {
        data.dispatch(push);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushDispatch);

// 100 ms of 16 kHz, 16-bit mono audio.
constexpr int kChunkBytes = 3200;
// 36,000 chunks of 100 ms are 3,600 s, the full hour.
constexpr int kChunks = 36000;

// Both directions run in memory with no socket opened: one request is encoded and one prepared
// answer decoded per iteration. Averages from the two ends of the hour are reported apart, so a
// cost that grows with the length of a recording shows as a gap between them.
void BM_AudioChunkRoundTrip(benchmark::State& state) {
    const std::string audio(kChunkBytes, '\x5a');
    websocket::Respond respond;
    respond.set_request_id("rec-1");
    respond.set_event("sync_transfer");
    respond.set_code(100);
    respond.set_content(R"({"text":"你好","index":1})");
    // The answer is serialized before the loop, so the service's side of the exchange stays out of
    // the timing.
    const std::string answer = respond.SerializeAsString();
    const QByteArray answerFrame(answer.data(), static_cast<qsizetype>(answer.size()));
    double firstUs = 0, lastUs = 0;
    int i = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // A fresh message per chunk keeps its allocation and the copy of the 3,200 audio bytes
        // inside the measured time.
        websocket::Request request;
        request.set_request_id("rec-1");
        request.set_event("sync_transfer");
        request.set_request("{}");
        request.set_data(audio);
        QByteArray wire = SocketStreamManagerUtil::encodeRequest(request);
        std::optional<SendResponseModel> model = SocketStreamManagerUtil::decodeBinary(answerFrame);
        benchmark::DoNotOptimize(wire);
        benchmark::DoNotOptimize(model);
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        // Indexes 0 to 999 go to the first sum and 35,000 to 35,999 to the last; the chunks
        // between are timed but not summed.
        if (i < 1000) {
            firstUs += us;
        } else if (i >= kChunks - 1000) {
            lastUs += us;
        }
        ++i;
    }
    state.counters["first1000_avg_us"] = firstUs / 1000;
    state.counters["last1000_avg_us"] = lastUs / 1000;
}
// The count must stay fixed at kChunks: the last window is placed by it, and both averages divide
// by 1000.
BENCHMARK(BM_AudioChunkRoundTrip)->Iterations(kChunks)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
