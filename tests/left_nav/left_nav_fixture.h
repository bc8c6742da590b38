/*
 * Provides the fixture the folder tests share: a store, a scripted socket, a fake clock and the
 * folder controllers wired together, with a notes page that only records what it is asked. SetUp
 * prepares the storage and sync parts; a test then adds its rows and calls startControllers
 * itself, so the first load sees them. Each part holds references to those made before it, so they
 * are taken down in the opposite order.
 */
#pragma once

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTemporaryDir>

#include <memory>

#include "db/folder/app_database.h"
#include "foundation/event_bus.h"
#include "foundation/key_value_store.h"
#include "notes/folders/folder_notes_sink.h"
#include "notes/folders/folder_section_controller.h"
#include "notes/folders/folder_vivar_controller.h"
#include "platform/secret_protector.h"
#include "support/fake_clock.h"
#include "support/recording_toast_notifier.h"
#include "support/service_round_trip.h"
#include "sync/handlers/folder_send_sync.h"
#include "sync/handlers/folder_sync_operate.h"
#include "sync/sync_store_fixture.h"

namespace vorlen::test {

/// The notes page, which a later change builds: records what the folder section asks of it.
class FakeNotesPage final : public FolderNotesSink {
public:
    qint64 folderFilterId() const override { return filterId; }
    bool shouldFilterByFolder() const override { return folderFilter; }
    // Changes the state the controllers read back as well as recording the call, so a later
    // selection or deletion sees the filter a real page would have.
    void filterByFolder(const db::FolderItem& item) override {
        folderFilter = true;
        filterId = item.id.toLongLong();
        calls << "filter:" + item.id;
    }
    void showAllNotes() override {
        folderFilter = false;
        filterId = 0;
        calls << "all";
    }
    void updateHeaderTitle() override { calls << "title"; }
    void onRefresh() override { calls << "refresh"; }
    void updateItemsFromDB(const QStringList& ids) override { calls << "items:" + ids.join(','); }
    qint64 filterId = 0;
    bool folderFilter = false;
    // Calls in the order they came, as short strings such as "filter:1" or "items:n1,n2".
    QStringList calls;
};

class FolderTreeTest : public SyncStoreTest {
protected:
    void SetUp() override {
        // The socket's heartbeat and request expiry run on this clock too.
        Clock::setInstance(&clock);
        // Runs after the fake clock is installed, since the socket set up here takes its time from
        // it.
        SyncStoreTest::SetUp();
        kv = std::make_unique<KeyValueStore>(dir.filePath("kv.json"), nullptr);
        kv->open();
        send = std::make_unique<FolderSendSync>(*util);
        op = std::make_unique<FolderSyncOperate>(helper(), std::make_unique<db::AppDatabase>());
    }
    void TearDown() override {
        section.reset();
        tree.reset();
        op.reset();
        send.reset();
        kv.reset();
        SyncStoreTest::TearDown();
        // Comes last: the clock is a member of this fixture, and the global pointer must not
        // outlive it.
        Clock::setInstance(nullptr);
    }
    /// The tree and section controllers as the window builds them, started.
    void startControllers() {
        tree = std::make_unique<FolderVivarController>(
            FolderVivarDeps{helper(), *send, *op, *kv, clock, [] { return QStringLiteral("ns"); },
                            [] { return QStringLiteral("1"); }, &notes});
        section = std::make_unique<FolderSectionController>(*tree, &notes, &toasts, eventBus());
        tree->start();
        section->start();
        // Waits for the first load, which finishes through the event loop; before that the tree
        // may be empty.
        ASSERT_TRUE(waitUntil([&] { return !tree->folderChangeTicks().isEmpty(); }));
    }
    // The request is JSON text inside the frame. An index with no frame yields an empty object, so
    // a request that was never sent shows up as a failed comparison, not as a crash.
    QJsonObject sentOf(const QString& event, int index = 0) {
        return QJsonDocument::fromJson(
                   sock->framesOf(event).value(index).value("request").toString().toUtf8())
            .object();
    }
    Result<> run(QCoro::Task<Result<>>&& task) { return runTask(std::move(task)); }
    QString storedStates() { return kv->getString("folder_expand_states_1"); }

    QTemporaryDir dir;
    FakeClock clock;
    RecordingToastNotifier toasts;
    FakeNotesPage notes;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<FolderSendSync> send;
    std::unique_ptr<FolderSyncOperate> op;
    std::unique_ptr<FolderVivarController> tree;
    std::unique_ptr<FolderSectionController> section;
};

}  // namespace vorlen::test
