// Folder figures: the initial pull of 2,000 folders (decoding the pulled Response and
// replacing the rows in one transaction), building the tree of those 2,000 folders, the tree
// controller's load (build, conversion, expand states) and the section's first paint with every
// folder expanded; the folder rows' counts over 100,000 notes in 200 folders.
#include <benchmark/benchmark.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/folder/app_database.h"
#include "db/folder/folder_helper.h"
#include "db/proto/proto_codec.h"
#include "foundation/clock.h"
#include "foundation/event_bus.h"
#include "foundation/key_value_store.h"
#include "notes/folders/folder_drag_drop_controller.h"
#include "notes/folders/folder_section_controller.h"
#include "notes/folders/folder_vivar_controller.h"
#include "notes/folders/ui/folder_section_view.h"
#include "platform/secret_protector.h"
#include "sync/handlers/folder_send_sync.h"
#include "sync/handlers/folder_sync_operate.h"
#include "sync/socket_manager_util.h"

using namespace vorlen;

namespace {

// Measures folder work on a database under a temporary home: decoding and storing a pulled list,
// building and loading the tree, painting the section, and counting notes per folder. Benchmarks
// run in the order they are registered, and the first one leaves in the store the 2,000 folders
// that the tree and paint benchmarks read. Running those alone, through a filter, would leave them
// without these rows. The note counts fill their own table on first use.
std::unique_ptr<QTemporaryDir> gHome;
QByteArray gPulled;

// 2,000 folders: 100 at the top, each with 19 children, two levels.
QByteArray pulledBytes() {
    folder::FolderList list;
    for (int i = 1; i <= 2000; ++i) {
        auto* f = list.add_folder();
        f->set_id(i);
        // Folders 1 to 100 have no parent; the rest are dealt out to them in turn. Folder 101 goes
        // under 1, folder 200 under 100 and folder 201 under 1 again.
        f->set_pid(i <= 100 ? 0 : (i - 1) % 100 + 1);
        f->set_level(i <= 100 ? 1 : 2);
        f->set_name(("folder " + std::to_string(i)).c_str());
        f->set_uniqueid(("u" + std::to_string(i)).c_str());
        // The sort values repeat from 0 to 16, so siblings are not in the order of their ids:
        // folder 101 gets 16 and its sibling 201 gets 14.
        f->set_sort(i % 17);
        f->set_createdat("2024-05-01T10:00:00Z");
    }
    response::Response r;
    r.set_code(200);
    // The list is serialized into the data field of the outer message, so the pull has to decode
    // twice.
    r.set_data(list.SerializeAsString());
    const std::string bytes = r.SerializeAsString();
    // The size is passed because serialized bytes may contain zeros, and the copy is needed
    // because the string ends with this function.
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

void BM_FolderPullReplace2000(benchmark::State& state) {
    auto& helper = db::FolderHelper::instance();
    for (auto _ : state) {
        const auto response = db::ProtoCodec::fromBuffer<response::Response>(gPulled);
        const auto list =
            db::ProtoCodec::fromBuffer<folder::FolderList>(QByteArray::fromStdString(response->data()));
        QList<QJsonObject> maps;
        maps.reserve(list->folder_size());
        for (const auto& f : list->folder()) {
            maps.append(db::ProtoCodec::toJson(f));
        }
        const bool ok = helper.transaction([&] {
            // Every iteration inserts the same 2,000 ids, so the old rows must go first. Doing
            // both in one transaction means the folders are replaced as a unit. User 1 is the one
            // main() installs.
            helper.deleteAllUserFolders(1);
            return helper.batchInsertFolders(maps);
        });
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_FolderPullReplace2000)->Unit(benchmark::kMillisecond);

void BM_FolderTreeBuild2000(benchmark::State& state) {
    auto& helper = db::FolderHelper::instance();
    for (auto _ : state) {
        auto tree = helper.buildFolderTree(1500);
        benchmark::DoNotOptimize(tree);
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_FolderTreeBuild2000)->Unit(benchmark::kMillisecond);

/// The left panel's folder objects over the stored 2,000 folders, every folder expanded.
struct FolderPanel {
    // Members are constructed in the order they are declared, not the order of this list. The
    // socket comes first and needs no entry here, and the tree comes last because it is given the
    // send, operate and store objects. They are destroyed in reverse, the tree first.
    FolderPanel()
        : store(gHome->filePath("kv.json"), nullptr),
          send(socket),
          operate(db::FolderHelper::instance(), std::make_unique<db::AppDatabase>()),
          tree(FolderVivarDeps{
              db::FolderHelper::instance(), send, operate, store, Clock::instance(), {}, {}, nullptr}) {
        QJsonObject states;
        for (int i = 1; i <= 2000; ++i) {
            // JSON object keys are strings, so the ids are stored as text: {"1":true,"2":true} and
            // so on.
            states.insert(QString::number(i), true);
        }
        // The states are stored before the tree starts and before any load, so they are in place
        // whenever they are read.
        store.put("folder_expand_states",
                  QString::fromUtf8(QJsonDocument(states).toJson(QJsonDocument::Compact)));
        tree.start();
    }
    SocketManagerUtil socket;
    KeyValueStore store;
    FolderSendSync send;
    FolderSyncOperate operate;
    FolderVivarController tree;
};

void BM_FolderTreeLoad2000(benchmark::State& state) {
    FolderPanel panel;
    for (auto _ : state) {
        // waitFor() runs an event loop until the coroutine has finished, so the whole load falls
        // inside the iteration.
        QCoro::waitFor(panel.tree.loadFolders());
        benchmark::DoNotOptimize(panel.tree.folders().size());
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_FolderTreeLoad2000)->Unit(benchmark::kMillisecond);

void BM_FolderSectionFirstPaint2000(benchmark::State& state) {
    FolderPanel panel;
    FolderSectionController section(panel.tree, nullptr, nullptr, eventBus());
    FolderDragDropController drag(panel.tree, Clock::instance(), nullptr);
    for (auto _ : state) {
        // The load is part of this figure. It runs while no view exists, since each view is
        // destroyed at the end of its iteration.
        QCoro::waitFor(panel.tree.loadFolders());
        FolderSectionView view(section, drag);
        // The section stands in a scroll area: the first paint is of its visible 800 px.
        view.resize(260, view.sizeHint().height());
        QImage image(260, 800, QImage::Format_ARGB32_Premultiplied);
        view.render(&image, QPoint(), QRegion(0, 0, 260, 800));
        benchmark::DoNotOptimize(image.bits());
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_FolderSectionFirstPaint2000)->Unit(benchmark::kMillisecond);

// The counts every folder row shows: 100,000 notes of the user in 200 folders (one in ten an
// append record, one in thirty archived, one in twenty in the recycle bin), one grouped query.
void BM_FolderNoteCounts100000(benchmark::State& state) {
    // The library may call this function several times while it looks for an iteration count. The
    // static initializer inserts the rows only once; a second pass would repeat the same ids.
    static const bool filled = [] {
        SQLite::Database& db = *db::DBManager::instance().myDB();
        SQLite::Transaction tx(db);
        SQLite::Statement insert(db,
                                 "INSERT INTO TABLE_NOTE_LIST (id, unique_id, parent_id, userId, status, "
                                 "is_archive, folder_id) VALUES (?, ?, ?, '1', ?, ?, ?)");
        for (int i = 0; i < 100000; ++i) {
            const std::string uid = "n" + std::to_string(i);
            insert.reset();
            insert.bind(1, uid);
            insert.bind(2, uid);
            if (i % 10 == 9) {
                // An append record names the note just before it: n9 has the parent n8.
                insert.bind(3, "n" + std::to_string(i - 1));
            } else {
                // reset() keeps the bound values, so the column must be set to null explicitly.
                // Without this, n10 would inherit the parent n8 from n9.
                insert.bind(3);
            }
            // Recycled notes have numbers ending in 7, archived ones in 1 and append records in 9,
            // so no note is in two of these groups.
            insert.bind(4, i % 20 == 7 ? 2 : 1);
            insert.bind(5, i % 30 == 11 ? 1 : 0);
            // Folder ids run from 1 to 200, with 500 notes each.
            insert.bind(6, 1 + i % 200);
            insert.exec();
        }
        // Without the commit, the transaction's destructor would roll all the rows back.
        tx.commit();
        return true;
    }();
    benchmark::DoNotOptimize(filled);
    for (auto _ : state) {
        auto counts = db::FolderHelper::getFolderRealFilesNumbers();
        benchmark::DoNotOptimize(counts);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_FolderNoteCounts100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // A platform set by the caller is kept, so the paint can also be measured on a real one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    gHome = std::make_unique<QTemporaryDir>();
    // The home directory, the current user and the pulled bytes must all be set before the first
    // benchmark uses the database.
    qputenv("HOME", gHome->path().toUtf8());
    db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>(QStringLiteral("1"), 1));
    gPulled = pulledBytes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
