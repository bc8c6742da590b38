// Notes page figures: storing one pulled page of 299 notes into a 100,000-note store end to
// end (decode, batch building, write), and filtering and re-highlighting 300 loaded notes per
// keystroke.
#include <benchmark/benchmark.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/proto/proto_codec.h"
#include "models/highlight.h"
#include "notes/content_controller.h"
#include "notes/content_data_utils.h"
#include "notes/search_highlighter.h"
#include "vl_block_list.pb.h"

using namespace vorlen;

namespace {

constexpr int kNotes = 100000;
constexpr int kPage = 299;
// Being a global, it outlives the body of main, so the directory is removed only after main has
// closed the store inside it.
std::unique_ptr<QTemporaryDir> gHome;

// Fills the store that the page benchmark writes into. The rows belong to 'u1', the user main
// installs beforehand, and HOME must already point at the temporary directory.
void buildStore() {
    auto& m = db::DBManager::instance();
    m.close();
    m.setEnvironment("dev");
    SQLite::Database& db = *m.myDB();
    (void)m.transaction([&] {
        // One prepared statement serves all the rows inside one transaction, which spares a parse
        // and a commit for each row.
        SQLite::Statement note(
            db,
            "INSERT INTO TABLE_NOTE_LIST (id, unique_id, userId, type, status, create_time, "
            "update_time, searchStr, is_archive, is_top) VALUES (?, ?, 'u1', '1', 1, ?, ?, "
            "'stored text', 0, 0)");
        for (int i = 0; i < kNotes; ++i) {
            const std::string id = "s" + std::to_string(i);
            note.bind(1, id);
            note.bind(2, id);
            // The creation time is bound as text, the update time below as an integer.
            note.bind(3, std::to_string(1700000000 + i));
            note.bind(4, static_cast<int64_t>(1700000000 + i));
            note.exec();
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            note.reset();
        }
        return db::DbResult{};
    });
}

/// A page where half the notes are new and half update stored ones.
QByteArray pageBytes(int round) {
    vl_block_list::VlBlockList list;
    list.set_code(100);
    for (int i = 0; i < kPage; ++i) {
        auto* item = list.add_data();
        // Odd i names a stored note: 1 gives s300 and 297 gives s89100, still below kNotes. Even i
        // gives an id such as new1_0, which carries the round so that later rounds insert again. A
        // page thus has 149 updates and 150 new notes.
        const std::string id =
            i % 2 ? "s" + std::to_string(i * 300) : "new" + std::to_string(round) + "_" + std::to_string(i);
        item->set_unique_id(id);
        item->set_content(R"([{"insert":"pulled text of a note\n"}])");
        item->set_type(1);
        item->set_status(1);
        item->set_create_time(1720000000 + i);
        // Rounds lie 1000 apart and i stays below 299, so each round's times are later than those
        // of the round before, and all are later than the stored ones.
        item->set_update_time(1720000000 + round * 1000 + i);
        item->add_tags("work");
    }
    const std::string s = list.SerializeAsString();
    // The length is passed because serialized bytes may contain zeros; the array copies them, so
    // it may outlive s.
    return QByteArray(s.data(), qsizetype(s.size()));
}

void BM_StorePulledPage(benchmark::State& state) {
    int round = 0;
    for (auto _ : state) {
        // Building and serializing the page stay out of the measured time.
        state.PauseTiming();
        const QByteArray bytes = pageBytes(++round);
        state.ResumeTiming();
        auto list = db::ProtoCodec::decodeBlockListLarge(bytes);
        QList<vl_block_list::VlBlockList::VlBlockItem> items(list->data().begin(), list->data().end());
        if (!notes::ContentDataUtils::saveBDNoteList(items)) {
            state.SkipWithError("store failed");
            // SkipWithError does not leave the loop by itself.
            break;
        }
    }
    state.counters["notes_per_page"] = kPage;
}

void BM_HighlightLoadedNotes(benchmark::State& state) {
    QList<ContentBean> loaded;
    for (int i = 0; i < 300; ++i) {
        ContentBean n;
        n.content = ContentList{
            ContentItem{QStringLiteral("会议记录 project plan %1 with notes and (x) a+b\n").arg(i),
                        Attributes{}},
            ContentItem{QStringLiteral("second paragraph\n"), Attributes{}}};
        loaded.append(n);
    }
    for (auto _ : state) {
        // The lists share their data until the first write, so the cost of detaching falls in the
        // timed call, and loaded keeps its unmarked content for the next iteration.
        QList<ContentBean> copy = loaded;  // a keystroke re-highlights the freshly loaded page
        notes::SearchHighlighter::setBlockSearchStr(copy, QStringLiteral("plan a+b 会议"));
        benchmark::DoNotOptimize(copy);
    }
}

/// One keystroke of the search box over 300 loaded notes: the notes that match the text so far
/// are kept and marked again from their stored content.
void BM_FilterAndHighlightPerKeystroke(benchmark::State& state) {
    QList<ContentBean> loaded;
    for (int i = 0; i < 300; ++i) {
        ContentBean n;
        const QString text = QStringLiteral("会议记录 project plan %1 with notes and (x) a+b\n").arg(i);
        n.content = ContentList{ContentItem{text, Attributes{}},
                                ContentItem{QStringLiteral("second\n"), Attributes{}}};
        // Every third note, 100 of the 300, gets a search text without even the first typed
        // letter, though its content still holds the phrase.
        n.searchStr = i % 3 ? text : QStringLiteral("other words");
        loaded.append(n);
    }
    const QString typed = QStringLiteral("plan a+b");
    int keystroke = 0;
    for (auto _ : state) {
        // Cycles through the prefixes, never an empty one: keystroke 0 gives "p", 7 gives the
        // whole "plan a+b", 8 starts again at "p". The reported time is therefore an average over
        // short and long searches.
        const QString text = typed.left(1 + keystroke++ % typed.size());
        QList<ContentBean> shown;
        for (const ContentBean& n : loaded) {
            if (notes::ContentController::matchesSearchText(n, text)) {
                shown.append(n);
            }
        }
        notes::SearchHighlighter::setBlockSearchStr(shown, text);
        benchmark::DoNotOptimize(shown);
    }
}

/// The server's marks on one 60-note page of search results, each note by its own terms.
void BM_ApplyServerHighlight(benchmark::State& state) {
    QList<ContentBean> page;
    for (int i = 0; i < 60; ++i) {
        ContentBean n;
        n.content =
            ContentList{ContentItem{QStringLiteral("trip plan %1 and more text\n").arg(i), Attributes{}}};
        // The words travel with each note as JSON, so the timed call gets no search text.
        n.highlight = Highlight::withSearchWords({QStringLiteral("trip"), QStringLiteral("plan")}).toJson();
        page.append(n);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(notes::ContentDataUtils::applyServerHighlight(page));
    }
}

}  // namespace

BENCHMARK(BM_FilterAndHighlightPerKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyServerHighlight)->Unit(benchmark::kMicrosecond);
// The fixed count bounds the store's growth: 20 rounds bring at most 3,000 new ids.
BENCHMARK(BM_StorePulledPage)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_HighlightLoadedNotes)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gHome = std::make_unique<QTemporaryDir>();
    // Must come before buildStore, which opens the store.
    qputenv("HOME", gHome->path().toUtf8());
    db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>("u1", 1));
    buildStore();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    db::DBManager::instance().close();
    return 0;
}
