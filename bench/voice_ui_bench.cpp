// The recording page's transcript under a new message, the summary request's body of a long
// recording, and one playback tick over a long list of voice note bodies.
#include <QApplication>
#include <QHeaderView>
#include <QJsonDocument>
#include <QStandardItemModel>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include "voice/audio_state_dispatch.h"
#include "voice/recording_note_saver.h"
#include "voice/ui/recording_summary_page.h"
#include "voice/ui/voice_container_widget.h"

using namespace vorlen;

namespace {

QList<RealtimeShowModel> transcript(int entries, int words) {
    QList<RealtimeShowModel> out;
    for (int i = 0; i < entries; ++i) {
        RealtimeShowModel e;
        e.index = i;
        e.startTime = std::chrono::milliseconds(i * 3000);
        e.model.payload.result = QStringLiteral("第%1句话的内容").arg(i);
        e.model.payload.time = i * 3000 + 2500;
        QList<RealTimeWords> ws;
        for (int w = 0; w < words; ++w) {
            RealTimeWords word;
            word.text = QStringLiteral("词%1").arg(w);
            ws.append(word);
        }
        e.model.payload.words = ws;
        out.append(e);
    }
    return out;
}

/// The page's transcript view over its rows, as the page sets it up.
struct ShownTranscript {
    ShownTranscript() {
        shown.model = &rows;
        view.setModel(&rows);
        view.setHeaderHidden(true);
        view.setRootIsDecorated(false);
        view.setUniformRowHeights(false);
        view.setWordWrap(true);
        view.header()->setStretchLastSection(true);
        view.resize(600, 800);
    }
    QStandardItemModel rows;
    voice::ui::RecordingSummaryPage::TranscriptRows shown;
    QTreeView view;
};

// One recognition message (the last sentence grows) into a shown 2,000-entry transcript.
void BM_TranscriptMessageInto2000(benchmark::State& state) {
    ShownTranscript t;
    t.view.show();
    QList<RealtimeShowModel> entries = transcript(2000, 0);
    voice::ui::RecordingSummaryPage::updateTranscript(t.shown, entries);
    t.view.scrollToBottom();
    QApplication::processEvents();
    int n = 0;
    for (auto _ : state) {
        entries.last().model.payload.result += QString::number(n++ % 10);
        voice::ui::RecordingSummaryPage::updateTranscript(t.shown, entries);
        t.view.scrollToBottom();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_TranscriptMessageInto2000)->Unit(benchmark::kMicrosecond);

// The same update without the view's relayout: what the page itself spends.
void BM_TranscriptUpdateOnly(benchmark::State& state) {
    QStandardItemModel rows;
    voice::ui::RecordingSummaryPage::TranscriptRows shown;
    shown.model = &rows;
    QList<RealtimeShowModel> entries = transcript(2000, 0);
    voice::ui::RecordingSummaryPage::updateTranscript(shown, entries);
    int n = 0;
    for (auto _ : state) {
        entries.last().model.payload.result += QString::number(n++ % 10);
        voice::ui::RecordingSummaryPage::updateTranscript(shown, entries);
    }
}
BENCHMARK(BM_TranscriptUpdateOnly)->Unit(benchmark::kMicrosecond);

// The summary body of 2,000 segments of 10 words, written as the JSON text that is sent.
void BM_SummaryBody2000Segments(benchmark::State& state) {
    const QList<RealtimeShowModel> entries = transcript(2000, 10);
    ContentBean note;
    note.unique_id = QStringLiteral("n1");
    const VoiceTaskModel task{QStringLiteral("task-1"), QStringLiteral("wss://x")};
    qsizetype bytes = 0;
    for (auto _ : state) {
        QByteArray body = RecordingNoteSaver::summaryBody(note, {}, entries, task);
        benchmark::DoNotOptimize(body);
        bytes = body.size();
    }
    state.counters["body_kb"] = double(bytes) / 1024.0;
    state.counters["limit_ms"] = 50;
}
BENCHMARK(BM_SummaryBody2000Segments)->Unit(benchmark::kMillisecond);

// One position report of the playing audio while 1,000 voice bodies follow the registry: only
// the playing note's body hears it.
void BM_PlaybackTickOver1000Bodies(benchmark::State& state) {
    AudioPlayManager registry;
    AudioStateDispatch playback(registry);
    std::vector<std::unique_ptr<ContentBean>> notes;
    std::vector<std::unique_ptr<voice::ui::VoiceContainerWidget>> bodies;
    for (int i = 0; i < 1000; ++i) {
        auto note = std::make_unique<ContentBean>();
        note->unique_id = QStringLiteral("note%1").arg(i);
        note->type = QStringLiteral("voice");
        ContentItem text;
        text.insert = QStringLiteral("第%1条语音的转写文字\n").arg(i);
        note->content = ContentList{text};
        Media m;
        m.id = QStringLiteral("file%1").arg(i);
        m.duration = 5 + i % 120;
        note->attachment = MediaList{m};
        voice::ui::VoiceBodyDeps deps;
        deps.playback = &playback;
        bodies.push_back(std::make_unique<voice::ui::VoiceContainerWidget>(note.get(), deps));
        notes.push_back(std::move(note));
    }
    registry.setAudioPlaying(QStringLiteral("file500"), std::nullopt, 100);
    qint64 second = 0;
    for (auto _ : state) {
        registry.updatePlayProgress(QStringLiteral("file500"), ++second % 100);
    }
    state.counters["bodies"] = double(bodies.size());
}
BENCHMARK(BM_PlaybackTickOver1000Bodies)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
