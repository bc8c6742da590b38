// Books and themes figures: a pull of 1,000 themes with 50 notes each from the local service,
// stored with their note links through the theme store (beside its floor: the same answer fetched
// by the same client, parsed, and its 1,000 theme rows and 50,000 link rows written by two bare
// statements in one transaction), the first layout and paint of a cover
// grid of 500 books, and a theme page of 1,000 stored notes read and first painted.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

#include <SQLiteCpp/SQLiteCpp.h>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include "bench_corpus.h"
#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/typed/theme_block_relation_helper.h"
#include "db/typed/theme_helper.h"
#include "db/typed/vl_database.h"
#include "discovery/book_helpers.h"
#include "discovery/theme_detail_logic.h"
#include "discovery/theme_manager.h"
#include "discovery/ui/cover_grid_view.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/app_storage_util.h"
#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "local_service/local_service.h"
#include "local_service/routes/theme_state.h"
#include "notes/ui/card_media_blocks.h"
#include "notes/ui/note_list_view.h"
#include "shell/app_services.h"

using namespace vorlen;

namespace {

// Set in main before a benchmark runs, and destroyed after main returns, when the folder and its
// contents are deleted. The benchmarks open their services on the same subfolder, so rows written
// by one are still there for the next.
std::unique_ptr<QTemporaryDir> gHome;

// The service is created on this same thread, and waitFor spins an event loop that lets it answer.
// Its work therefore counts in the pull and in the floor alike, which keeps the two comparable.
void BM_ThemePull1000With50NotesEach(benchmark::State& state) {
    local::LocalService service;
    const quint16 port = service.listen();
    Environment::instance().setHosts(AppEnvironment::test, EnvironmentHosts::loopback(port));
    Environment::instance().setCurrent(AppEnvironment::test);
    // Has to follow setHosts and setCurrent, because baseHost is read here once and handed over as
    // a value.
    DioManager::getInstance().setBaseUrl(Environment::instance().baseHost());
    const QDateTime stamp = QDateTime::currentDateTime();
    // Theme t gets notes n(t*50) to n(t*50+49): theme 2 holds n100 to n149. No note is shared
    // between themes, so 1,000 themes give 50,000 distinct links.
    for (int t = 0; t < 1000; ++t) {
        QJsonArray blocks;
        for (int n = 0; n < 50; ++n) {
            blocks.append(QStringLiteral("n%1").arg(t * 50 + n));
        }
        service.state<local::ThemeServiceState>().put(QJsonObject{{"unique_id", QStringLiteral("t%1").arg(t)},
                                                                  {"name", QStringLiteral("主题%1").arg(t)},
                                                                  {"blocks", blocks}},
                                                      stamp);
    }
    AppServices services(
        AppServicesConfig{gHome->path() + QStringLiteral("/tavo"), &Environment::instance()});
    services.makeCurrent();
    // The manager keeps plain pointers to these two helpers, and they work on the store of
    // services. Declared in this order, the manager goes first at the end of the function and
    // services last.
    db::ThemeHelper themes(services.typedStore());
    db::ThemeBlockRelationHelper links(services.typedStore());
    discovery::ThemeManagerDeps deps;
    deps.themes = &themes;
    deps.links = &links;
    deps.store = &AppStorageUtil::store();
    deps.online = [] { return true; };
    // The same user as the one main installs and as the literal 1 in the floor's statements, so
    // both write rows of one user.
    deps.userId = [] { return QStringLiteral("1"); };
    discovery::ThemeManager manager(std::move(deps));
    double pullMs = 0;
    // The seeding above stays outside the timed loop. The first turn meets no rows of an earlier
    // turn, while later turns pull the same 1,000 themes over those already stored, so pull_ms
    // averages both cases.
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QList<ThemeCover> pulled = QCoro::waitFor(manager.fetchThemeList(0));
        pullMs += double(t.nsecsElapsed()) / 1e6;
        if (pulled.size() != 1000) {
            // SkipWithError only marks the run as failed; the break is what leaves the loop. The
            // code after the loop still runs.
            state.SkipWithError("the pull did not bring 1,000 themes");
            break;
        }
    }
    // Turns the sum into a mean: three pulls of 900, 1,000 and 1,100 ms give 3,000 / 3 = 1,000.
    // The lower bound of 1 keeps the division away from zero.
    pullMs /= double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.SetItemsProcessed(state.iterations() * 1000);
    // The floor, once: the same answer, parsed, and its rows written by two bare statements.
    QElapsedTimer t;
    t.start();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("is_pull"), QStringLiteral("true"));
    const auto answer =
        QCoro::waitFor(DioManager::getInstance().getProtobufBytes(QStringLiteral("/v1/theme"), query));
    // Without an answer the body is an empty object, no row is written, and floor_themes and
    // floor_links come out as 0, which shows that the floor measured nothing.
    const QJsonObject body = answer ? QJsonDocument::fromJson(answer->first).object() : QJsonObject{};
    // The list is the answer's one array, at its top or in its "data".
    QJsonArray list;
    // A missing "data" turns into an empty object and adds nothing. Should several arrays turn up,
    // the last one visited wins, and "data" is visited after the top level.
    for (const QJsonObject& level : {body, body.value(QStringLiteral("data")).toObject()}) {
        for (auto it = level.constBegin(); it != level.constEnd(); ++it) {
            if (it.value().isArray()) {
                list = it.value().toArray();
            }
        }
    }
    SQLite::Database& db = *services.typedStore().store().myDB();
    qint64 linkRows = 0;
    {
        // One transaction spares a commit for each of the 51,000 rows. Leaving the block before
        // commit, by an exception for example, rolls them back.
        SQLite::Transaction tx(db);
        // The pull has already stored these theme ids for user 1, so OR REPLACE overwrites a row
        // where a unique key clashes instead of failing.
        SQLite::Statement theme(
            db,
            "INSERT OR REPLACE INTO themes (user_id, theme_id, title, blocks, note_count) VALUES "
            "(1, ?, ?, ?, ?)");
        SQLite::Statement link(
            db,
            "INSERT OR REPLACE INTO theme_block_relations (user_id, theme_id, block_unique_id) "
            "VALUES (1, ?, ?)");
        for (const QJsonValue& v : list) {
            const QJsonObject o = v.toObject();
            const std::string id = o.value(QStringLiteral("unique_id")).toString().toStdString();
            const QJsonArray blocks = o.value(QStringLiteral("blocks")).toArray();
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // the reset comes before the binds. The same holds for the link statement below.
            theme.reset();
            theme.bind(1, id);
            theme.bind(2, o.value(QStringLiteral("name")).toString().toStdString());
            // The note ids go in as compact JSON text, such as ["n0","n1"], beside one link row
            // for each id.
            theme.bind(3, QJsonDocument(blocks).toJson(QJsonDocument::Compact).toStdString());
            theme.bind(4, static_cast<int>(blocks.size()));
            theme.exec();
            for (const QJsonValue& b : blocks) {
                link.reset();
                link.bind(1, id);
                link.bind(2, b.toString().toStdString());
                link.exec();
                ++linkRows;
            }
        }
        tx.commit();
    }
    // Read after the block closes, so the commit and the finalizing of both statements are part of
    // the floor.
    const double floor = double(t.nsecsElapsed()) / 1e6;
    state.counters["pull_ms"] = pullMs;
    state.counters["floor_ms"] = floor;
    state.counters["floor_themes"] = double(list.size());
    state.counters["floor_links"] = double(linkRows);
    // A pull of 3,000 ms over a floor of 1,500 ms gives 2. A floor of 0 gives 0 rather than a
    // division by zero.
    state.counters["ratio_to_floor"] = floor > 0 ? pullMs / floor : 0;
    // The pull as a share of one second: 800 ms gives 0.8, and a value above 1 means it took
    // longer.
    state.counters["pull_to_1s"] = pullMs / 1000.0;
}
BENCHMARK(BM_ThemePull1000With50NotesEach)->Unit(benchmark::kMillisecond)->Iterations(3);

// The cards are built once, outside the timing. Each turn then makes a new grid, so no layout from
// an earlier turn is reused.
void BM_CoverGridOf500FirstLayoutAndPaint(benchmark::State& state) {
    QList<discovery::ui::CoverCard> cards;
    for (int i = 0; i < 500; ++i) {
        BookCover book;
        book.bookName = QStringLiteral("一本很长名字的书第%1册").arg(i);
        discovery::ui::CoverCard card;
        card.title = discovery::cutTitle(*book.bookName);
        card.count = QStringLiteral("%1条").arg(i);
        // The two flags overlap at multiples of 21, so the grid holds cards with neither, either
        // one and both.
        card.selfMade = i % 3 == 0;
        card.waiting = i % 7 == 0;
        card.chain = discovery::bookCoverChain(book, {});
        cards.append(card);
    }
    for (auto _ : state) {
        discovery::ui::CoverGridView grid(nullptr);
        grid.resize(900, 700);
        grid.setCards(cards);
        QImage image(900, 700, QImage::Format_ARGB32_Premultiplied);
        // The grid is never shown; render itself carries out the pending resize and layout before
        // painting into the image.
        grid.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_CoverGridOf500FirstLayoutAndPaint)->Unit(benchmark::kMillisecond);

void BM_ThemeDetailOf1000NotesFirstPaint(benchmark::State& state) {
    AppServices services(
        AppServicesConfig{gHome->path() + QStringLiteral("/tavo"), &Environment::instance()});
    services.makeCurrent();
    db::DBManager& store = services.noteStore();
    QStringList ids;
    for (int i = 0; i < 1000; ++i) {
        ids.append(QStringLiteral("d%1").arg(i));
    }
    // Stored once for every repetition.
    static bool stored = false;
    // The flag guards against inserting the same ids twice when the function runs again in this
    // process. The callback stops at the first row that fails and returns its result, and the flag
    // is set only after success, so a failed fill is tried again.
    const db::DbResult filled = stored ? db::DbResult::success() : store.transaction([&] {
        for (int i = 0; i < 1000; ++i) {
            const QString uid = ids.at(i);
            const QString text =
                QStringLiteral("第%1条笔记：今天读了一章，记下几句想法，明天接着读。").arg(i);
            // Note i gets the time 1720000000 + i, so d999 is the newest and no two times tie. The
            // raw string keeps \n as two characters, which JSON reads as a line break; the text is
            // pasted in unescaped and so must hold no quote or backslash.
            const db::DbResult row = store.execute(
                QStringLiteral(
                    "INSERT INTO TABLE_NOTE_LIST (id, unique_id, userId, status, is_top, is_archive, "
                    "create_time, update_time, content, type) VALUES (?, ?, '1', 1, 0, 0, ?, ?, ?, 1)"),
                {uid, uid, 1720000000 + i, 1720000000 + i,
                 QStringLiteral(R"([{"insert":"%1\n"}])").arg(text)});
            if (!row.ok()) {
                return row;
            }
        }
        return db::DbResult::success();
    });
    if (!filled.ok()) {
        state.SkipWithError("the notes were not stored");
        return;
    }
    stored = true;
    ThemeCover theme;
    theme.uniqueId = QStringLiteral("bench");
    theme.blocks = ids;
    for (auto _ : state) {
        // Logic, document cache and view are new in each turn, so each paint is a first one. The
        // view reads the logic's list through a pointer, so the logic is declared first and
        // destroyed last.
        discovery::ThemeDetailLogic logic(theme, {});
        editor::CachedNoteDocuments documents;
        notes::ui::PlaceholderMediaBlocks media;
        notes::ui::NoteListViewDeps deps;
        deps.notes = [&logic] { return &logic.noteList(); };
        deps.documents = &documents;
        deps.media = &media;
        notes::ui::NoteListView list(std::move(deps));
        list.resize(700, 800);
        // Connected before the refresh, so that the view reloads when the logic announces its
        // notes; waitFor then returns with the refresh done, ahead of the render.
        QObject::connect(&logic, &discovery::DetailListHost::notesChanged, &list,
                         &notes::ui::NoteListView::reload);
        QCoro::waitFor(logic.refreshThemeDetail(0, false));
        QImage image(700, 800, QImage::Format_ARGB32_Premultiplied);
        list.render(&image);
        benchmark::DoNotOptimize(image.bits());
        if (logic.noteList().size() != 1000) {
            state.SkipWithError("the page did not list 1,000 notes");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ThemeDetailOf1000NotesFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

// The notes a theme's five tags link, over a store of 50,000 generated notes as a user writes
// them (with their append records and tags): what saving a theme asks of the store.
void BM_TagWithNoteFiveTagsOver50000Notes(benchmark::State& state) {
    AppServices services(
        AppServicesConfig{gHome->path() + QStringLiteral("/tavo"), &Environment::instance()});
    // tagWithNote is static and is given no store, so the services must be made current before it
    // is called.
    services.makeCurrent();
    static bool filled = false;
    if (!filled) {
        // Filled once per process, since later runs open the same folder. The theme page's 1,000
        // notes are in it too if that benchmark ran before.
        bench::fillCorpus(*services.noteStore().myDB(), "1", 50000);
        filled = true;
    }
    const QStringList tags{QStringLiteral("读书"), QStringLiteral("摘抄"), QStringLiteral("英语"),
                           QStringLiteral("日记"), QStringLiteral("电影")};
    qsizetype found = 0;
    for (auto _ : state) {
        const QStringList ids = discovery::ThemeManager::tagWithNote(tags);
        found = ids.size();
        benchmark::DoNotOptimize(found);
    }
    // The count of the last call; 0 would mean that the timing covered a search without matches.
    state.counters["notes_found"] = double(found);
    // A constant printed beside the result for comparison; nothing here checks the time against
    // it.
    state.counters["target_ms"] = 20;
}
BENCHMARK(BM_TagWithNoteFiveTagsOver50000Notes)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform while QApplication is constructed, so this has to come first. A value
    // already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    gHome = std::make_unique<QTemporaryDir>();
    // Set before the storage opens, so that a path taken from HOME lands in the temporary folder
    // and not in the user's own.
    qputenv("HOME", gHome->path().toUtf8());
    AppStorageUtil::init();
    // Text and number name the same user, 1, under which the benchmarks insert and look up their
    // rows.
    db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>(QStringLiteral("1"), 1));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Closed while the temporary folder still exists; gHome removes it only after main has
    // returned.
    AppStorageUtil::close();
    return 0;
}
