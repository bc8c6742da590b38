// The box's decryption as a user meets it: a page of 20 notes at the calling-thread limit (32,768
// characters of sealed text) on the calling thread, and 20 notes of 64 KB through the pool.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include "foundation/crypto_util.h"
#include "safety_box/box_note_decryption.h"

using namespace vorlen;
using safety_box::BoxNoteDecryption;

namespace {

const QByteArray kKey(32, '\x21');

// A note whose sealed content is about `chars` characters of Base64.
ContentBean sealedNote(int index, int chars) {
    const int plainChars = chars * 3 / 4 - 60;
    QString text;
    while (text.size() < plainChars) {
        text += QStringLiteral("保险柜里的一段笔记，第%1条。").arg(index);
    }
    text.truncate(std::max(plainChars / 3, 1));  // CJK text is three bytes a character in UTF-8
    const QJsonArray ops{QJsonObject{{"insert", text + "\n"}, {"attributes", QJsonObject{{"type", "text"}}}}};
    NoteSecretInput input;
    input.contentJson = QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
    const std::optional<NoteSecretFields> fields = CryptoUtil::encryptNoteSync(input, kKey);
    ContentBean note;
    note.unique_id = QStringLiteral("box%1").arg(index);
    note.type = QStringLiteral("text");
    if (fields) {
        note.secretContent = fields->secretContent;
        note.nonce = fields->nonce;
    }
    return note;
}

QList<ContentBean> page(int notes, int charsEach) {
    QList<ContentBean> out;
    for (int i = 0; i < notes; ++i) {
        out.append(sealedNote(i, charsEach));
    }
    return out;
}

void BM_DecryptBoxPage(benchmark::State& state) {
    const bool pooled = state.range(0) == 1;
    const QList<ContentBean> notes = pooled ? page(20, 64 * 1024) : page(20, 32768 / 20);
    state.counters["encrypted_chars"] = double(BoxNoteDecryption::encryptedPayloadSize(notes));
    for (auto _ : state) {
        if (pooled) {
            // End to end as the list does it: copied to a pool thread and the page copied back.
            auto future = QtConcurrent::run([notes] {
                return BoxNoteDecryption::decryptNoteList(notes, kKey, QStringLiteral("worker isolate"));
            });
            benchmark::DoNotOptimize(future.result());
        } else {
            benchmark::DoNotOptimize(
                BoxNoteDecryption::decryptNoteList(notes, kKey, QStringLiteral("main isolate")));
        }
    }
}
BENCHMARK(BM_DecryptBoxPage)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
