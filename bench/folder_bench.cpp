// Folder figures: the initial pull of 2,000 folders (decoding the pulled Response and
// replacing the rows in one transaction) and building the tree of those 2,000 folders.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

#include "db/db_current_user.h"
#include "db/folder/folder_helper.h"
#include "db/proto/proto_codec.h"

using namespace vorlen;

namespace {

std::unique_ptr<QTemporaryDir> gHome;
QByteArray gPulled;

// 2,000 folders: 100 at the top, each with 19 children, two levels.
QByteArray pulledBytes() {
    folder::FolderList list;
    for (int i = 1; i <= 2000; ++i) {
        auto* f = list.add_folder();
        f->set_id(i);
        f->set_pid(i <= 100 ? 0 : (i - 1) % 100 + 1);
        f->set_level(i <= 100 ? 1 : 2);
        f->set_name(("folder " + std::to_string(i)).c_str());
        f->set_uniqueid(("u" + std::to_string(i)).c_str());
        f->set_sort(i % 17);
        f->set_createdat("2024-05-01T10:00:00Z");
    }
    response::Response r;
    r.set_code(200);
    r.set_data(list.SerializeAsString());
    const std::string bytes = r.SerializeAsString();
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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    gHome = std::make_unique<QTemporaryDir>();
    qputenv("HOME", gHome->path().toUtf8());
    db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>(QStringLiteral("1"), 1));
    gPulled = pulledBytes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
