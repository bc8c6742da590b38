// Decoding and re-encoding a page-load's worth of notes in both forms the list reads.
#include "models/content_bean.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

using namespace vorlen;

namespace {

// Sets both the size of the data and the item count of each pass, so the reported rates are per
// note.
constexpr int kNotes = 10000;

// A note of typical size: a few paragraphs with a tag, a link and an image embed, two
// attachments, tags and attributes.
QJsonObject serverNote(int i) {
    QJsonArray content;
    content.append(
        QJsonObject{{"insert", QStringLiteral("今天的会议记录，第 %1 条：讨论了季度计划和预算。\n").arg(i)}});
    content.append(QJsonObject{{"insert", "#工作"}, {"attributes", QJsonObject{{"type", "tag"}}}});
    content.append(QJsonObject{{"insert", " 下一步安排见 "}, {"attributes", QJsonObject{{"bold", true}}}});
    content.append(
        QJsonObject{{"insert", "https://example.com/plan"},
                    {"attributes", QJsonObject{{"type", "link"}, {"link", "https://example.com/plan"}}}});
    content.append(QJsonObject{{"insert", "\n重点：预算需要在周五前确认，相关同事请提前准备材料。\n"},
                               {"attributes", QJsonObject{{"color", "#333333 !important"}}}});
    // The image embed is JSON text held in a plain string, marked as an image only by its
    // attribute.
    content.append(QJsonObject{{"insert", R"({"id":"F1","name":"a.png","width":640,"height":480})"},
                               {"attributes", QJsonObject{{"type", "image"}}}});
    QJsonArray attachments;
    for (int a = 0; a < 2; ++a) {
        attachments.append(QJsonObject{{"file_id", QStringLiteral("01HF%1X%2").arg(i).arg(a)},
                                       {"path", QStringLiteral("user/2024/img_%1_%2.png").arg(i).arg(a)},
                                       {"url", "https://oss.example.com/x.png"},
                                       {"size", "204800"},
                                       {"width", 640},
                                       {"height", 480},
                                       {"create_time", 1700000000 + i},
                                       {"sort", 2 - a}});
    }
    // Several numbers, such as type, the times and the word count, are written as strings while
    // others stay numbers, so decoding has to deal with both kinds.
    return QJsonObject{
        {"unique_id", QStringLiteral("01HF0000000000000000%1NS").arg(i, 6, 10, QLatin1Char('0'))},
        {"userId", "10086"},
        {"content", content},
        {"type", "30"},
        {"tags", QJsonArray{"工作", "计划"}},
        {"attachment", attachments},
        {"attr", QJsonObject{{"isPolishSuccess", false}}},
        {"create_time", "1700000000"},
        {"update_time", "1700000123456"},
        {"status", 1},
        {"is_collect", 0},
        {"is_todo", 0},
        {"is_top", 0},
        {"number_of_words", "64"},
        {"folder_id", 12},
        {"book_id", "0"}};
}

std::vector<QJsonObject> serverNotes() {
    std::vector<QJsonObject> notes;
    notes.reserve(kNotes);
    for (int i = 0; i < kNotes; ++i) {
        notes.push_back(serverNote(i));
    }
    return notes;
}

// Makes the rows by decoding the server notes and writing them with toDBJson, so the row benchmark
// reads exactly the shape that the model itself produces.
std::vector<QJsonObject> rowNotes() {
    std::vector<QJsonObject> rows;
    rows.reserve(kNotes);
    for (const QJsonObject& o : serverNotes()) {
        ContentBean note = ContentBean::fromJson(o).value();
        rows.push_back(note.toDBJson());
    }
    return rows;
}

void BM_NoteJsonForm(benchmark::State& state) {
    // Built before the loop, so generating the notes is not timed. One iteration then decodes and
    // re-encodes all of them from parsed objects, without any JSON text.
    const std::vector<QJsonObject> notes = serverNotes();
    for (auto _ : state) {
        for (const QJsonObject& o : notes) {
            auto note = ContentBean::fromJson(o);
            benchmark::DoNotOptimize(note.value().toJson());
        }
    }
    // Counts notes and not iterations, which makes the library report notes per second.
    state.SetItemsProcessed(state.iterations() * kNotes);
}

void BM_NoteRowForm(benchmark::State& state) {
    const std::vector<QJsonObject> rows = rowNotes();
    for (auto _ : state) {
        for (const QJsonObject& row : rows) {
            // The same fromJson reads rows and server notes; this benchmark differs from
            // BM_NoteJsonForm in its input shape and in writing back with toDBJson.
            auto note = ContentBean::fromJson(row);
            benchmark::DoNotOptimize(note.value().toDBJson());
        }
    }
    state.SetItemsProcessed(state.iterations() * kNotes);
}

// From the JSON text of a whole pulled page to notes and back to text.
void BM_NoteJsonTextPage(benchmark::State& state) {
    QJsonArray page;
    for (const QJsonObject& o : serverNotes()) {
        page.append(o);
    }
    // The page text is made once, outside the loop, and parsed anew on each pass.
    const QByteArray text = QJsonDocument(page).toJson(QJsonDocument::Compact);
    for (auto _ : state) {
        // Being const, the array is walked by the loop below without detaching, which would copy
        // it.
        const QJsonArray decoded = QJsonDocument::fromJson(text).array();
        QJsonArray out;
        for (const QJsonValue& v : decoded) {
            out.append(ContentBean::fromJson(v.toObject()).value().toJson());
        }
        // Writing the text out is part of the measured work, so a pass covers parsing, decoding,
        // encoding and serialising.
        benchmark::DoNotOptimize(QJsonDocument(out).toJson(QJsonDocument::Compact));
    }
    state.SetItemsProcessed(state.iterations() * kNotes);
    // Only the input text is counted, so the byte rate is the size of the page read per second;
    // the text written is left out.
    state.SetBytesProcessed(state.iterations() * text.size());
}

}  // namespace

// The functions have internal linkage in the unnamed namespace, but are still visible here because
// registration happens in the same source file.
BENCHMARK(BM_NoteJsonForm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteRowForm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteJsonTextPage)->Unit(benchmark::kMillisecond);

// Supplies main(), so unlike a hand-written one it creates no Qt application object; Qt's JSON
// classes work without one.
BENCHMARK_MAIN();
