/*
 * Checks the three ways folder data travels: pushes applied to the local store, commands sent over
 * the socket, and the pull that replaces the stored rows. FolderSyncTest calls the operate object
 * directly and records what it reports when done, then reads the folder and note rows back. The
 * send test looks at the frames the socket double received and at the answers handed back.
 * FolderPullTest adds a local HTTP service and counts the completion event, so a failed pull can
 * be told from one that wrote rows.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "db/folder/app_database.h"
#include "foundation/event_bus.h"
#include "foundation/http/dio_manager.h"
#include "local_service/routes/folder_state.h"
#include "sync/handlers/folder_initializer.h"
#include "sync/handlers/folder_send_sync.h"
#include "sync/handlers/folder_sync_operate.h"
#include "sync_store_fixture.h"

using namespace vorlen;

class FolderSyncTest : public test::SyncStoreTest {
protected:
    void SetUp() override {
        SyncStoreTest::SetUp();
        op = std::make_unique<FolderSyncOperate>(helper(), std::make_unique<db::AppDatabase>());
    }
    void TearDown() override {
        op.reset();
        SyncStoreTest::TearDown();
    }
    // Hands out a callback that appends to calls. The size of calls is therefore the number of
    // operations reported as done, and a refused one must leave it unchanged.
    FolderSyncOperate::Done recorder() {
        return [this](SocketDataType t) { calls << t; };
    }
    std::unique_ptr<FolderSyncOperate> op;
    QList<SocketDataType> calls;
};

TEST_F(FolderSyncTest, PushedCreateStoresOnceWithDefaults) {
    auto model = FolderCreateSyncModel::fromJson(
        QJsonObject{{"id", 40}, {"unique_id", "f40"}, {"name", "Work"}, {"user_id", 77}});
    ASSERT_TRUE(model.ok());
    ASSERT_TRUE(op->syncCreateFolder(model.value(), recorder()));
    EXPECT_EQ(folder(40).level, 1);
    EXPECT_EQ(folder(40).path, "");
    // The pushed user_id of 77 is not taken over; the row is stored under user 1, the one the
    // later listing asks for.
    EXPECT_EQ(folder(40).userId, 1);
    ASSERT_TRUE(op->syncCreateFolder(model.value(), recorder()));  // exists: nothing written, still done
    EXPECT_EQ(calls, (QList<SocketDataType>{SocketDataType::folder, SocketDataType::folder}));
    EXPECT_EQ(dao().getAllFolders(1).size(), 1);
}

TEST_F(FolderSyncTest, PushedRenameMoveDragAndDelete) {
    // The helper gives folder 1 the unique id u1. The fourth argument is the sort, so a, b and c
    // start at 0, 1 and 2.
    addFolder(1, 0, "a");
    addFolder(2, 0, "b", 1);
    addFolder(3, 0, "c", 2);
    EXPECT_FALSE(op->syncRenameFolder({{"unique_id", "u1"}, {"name", ""}}, recorder()));
    EXPECT_FALSE(op->syncRenameFolder({{"unique_id", "nope"}, {"name", "x"}}, recorder()));
    EXPECT_FALSE(op->syncRenameFolder({{"unique_id", "u1"}, {"name", "b"}}, recorder()));  // sibling has it
    EXPECT_TRUE(op->syncRenameFolder({{"unique_id", "u1"}, {"name", "z"}}, recorder()));
    EXPECT_EQ(folder(1).name, "z");

    // form_id names the folder that moves and to_id its new parent. The next call passes the id as
    // text, which must be read as the same number.
    EXPECT_TRUE(op->syncMoveFolder({{"form_id", 2}, {"to_id", 1}}, recorder()));
    EXPECT_EQ(folder(2).pid, 1);
    EXPECT_TRUE(op->syncMoveFolder({{"form_id", "2"}, {"to_id", 0}}, recorder()));  // 0: the top level
    EXPECT_EQ(folder(2).pid, 0);
    EXPECT_EQ(folder(2).level, 1);
    EXPECT_FALSE(op->syncMoveFolder({{"form_id", 0}, {"to_id", 1}}, recorder()));

    // Without to_folder_id only the reorder runs, taking the parent from the target.
    EXPECT_TRUE(op->syncDragMoveFolder({{"form_id", 3}, {"to_id", 1}, {"location", 1}}, recorder()));
    // Location 1 puts the mover before its target: folder 3 goes from sort 2 to 0 and folder 1
    // from 0 to 1.
    EXPECT_EQ(folder(3).sort, 0);
    EXPECT_EQ(folder(1).sort, 1);
    EXPECT_FALSE(op->syncDragMoveFolder({{"form_id", 3}, {"to_id", 0}}, recorder()));

    // Values on both sides of the accepted 0 and 1 are refused, so neither may change the row or
    // report done.
    for (int bad : {3, -1}) {
        EXPECT_FALSE(op->syncDeleteFolder({{"id", 1}, {"is_recycle", bad}}, recorder()));
    }
    EXPECT_TRUE(op->syncDeleteFolder({{"id", 1}, {"is_recycle", 1}}, recorder()));
    EXPECT_EQ(folder(1).isRecycle, 1);
    EXPECT_TRUE(op->syncDeleteFolder({{"id", 1}, {"is_recycle", 0}}, recorder()));
    EXPECT_EQ(folder(1).isRecycle, 0);
    // Six accepted operations: one rename, two moves, one drag and two deletes. The seven refused
    // ones reported nothing.
    EXPECT_EQ(calls.size(), 6);
}

TEST_F(FolderSyncTest, DragMoveWithANewParentMovesThenReorders) {
    addFolder(1, 0, "a");
    addFolder(2, 1, "child", 0);
    addFolder(3, 0, "mover", 1);
    // Here to_id is the sibling to land beside and to_folder_id the parent that holds it. The
    // mover starts at the top level, so its parent has to change before a position next to folder
    // 2 means anything.
    ASSERT_TRUE(op->syncDragMoveFolder({{"form_id", 3}, {"to_id", 2}, {"to_folder_id", 1}, {"location", 2}},
                                       recorder()));
    EXPECT_EQ(folder(3).pid, 1);
    EXPECT_EQ(folder(3).level, 2);
    EXPECT_EQ(folder(3).sort, 1);  // after the target
    // A folder moved in counts towards its parent's filesNumber, not just notes.
    EXPECT_EQ(folder(1).filesNumber, 1);
    // The move and the reorder are two steps but report done once, so listeners see a single
    // change.
    EXPECT_EQ(calls, QList<SocketDataType>{SocketDataType::folder});
}

TEST_F(FolderSyncTest, BatchMoveOfNotesKeepsCountsInStep) {
    // The last argument is the starting filesNumber, so both folders begin at 1 and each holds one
    // note.
    addFolder(3, 0, "three", 0, 0, 0, 1);
    addFolder(7, 0, "seven", 0, 0, 0, 1);
    addNote("A", 3);
    addNote("B", 7);
    ASSERT_TRUE(op->syncBatchMoveFolderNotes({{"id", 7}, {"action", 1}, {"unique_ids", "A,B"}}, recorder()));
    EXPECT_EQ(noteState("A").value("folder_id").toInt(), 7);
    EXPECT_EQ(folder(7).filesNumber, 2);  // 1 + 2 in, − 1 already there
    EXPECT_EQ(folder(3).filesNumber, 0);
    EXPECT_EQ(calls, QList<SocketDataType>{SocketDataType::note});

    // Action 2 takes notes out to folder 0. C has no row, so three ids are named against a count
    // of 2, and the result must stop at 0.
    ASSERT_TRUE(op->batchMoveNotesToFolder({"A", "B", "C"}, 7, 2));
    EXPECT_EQ(noteState("B").value("folder_id").toInt(), 0);
    EXPECT_EQ(folder(7).filesNumber, 0);                    // never below 0
    EXPECT_TRUE(op->batchMoveNotesToFolder({"A"}, 99, 1));  // unknown folder: notes still move
    EXPECT_EQ(noteState("A").value("folder_id").toInt(), 99);
    // An empty id list is refused instead of counting as a move of nothing.
    EXPECT_FALSE(op->syncBatchMoveFolderNotes({{"id", 7}, {"action", 1}, {"unique_ids", ""}}, recorder()));
}

TEST_F(FolderSyncTest, SendsCarryTheirPayloadsAndAnswers) {
    // The last field is the message of the answer, here the created folder as JSON text. Its id 41
    // is what the caller must get back in data.
    sock->answers["create_folder"] = {200, "", 0, false,
                                      R"({"id":41,"pid":0,"unique_id":"nu","name":"Work","level":1})"};
    FolderSendSync send(*util);
    const auto created = test::runTask(send.createFolderSend(1, "Work", 0, "nu"));
    EXPECT_EQ(created.response.code, 200);
    EXPECT_EQ(created.data.value("id").toInt(), 41);
    const auto frames = sock->framesOf("create_folder");
    ASSERT_EQ(frames.size(), 1);
    EXPECT_TRUE(frames[0].value("request_id").toString().endsWith("create_folder"));
    // The payload travels as JSON text inside the frame's request field, so it is parsed a second
    // time before comparing. Comparing whole objects also catches an extra key.
    const auto sent = QJsonDocument::fromJson(frames[0].value("request").toString().toUtf8()).object();
    EXPECT_EQ(sent, (QJsonObject{{"pid", 0}, {"name", "Work"}, {"unique_id", "nu"}, {"level", 1}}));

    sock->answers["create_folder"].message.clear();  // empty message: the payload comes back
    EXPECT_EQ(test::runTask(send.createFolderSend(1, "Work", 0, "nu2")).data.value("unique_id"), "nu2");
    // A name of 129 characters is turned down before anything is sent: the code is 400 and the
    // frame count stays at the 2 from the earlier creates.
    const auto tooLong = test::runTask(send.createFolderSend(1, QString(129, 'n'), 0, "nu3"));
    EXPECT_EQ(tooLong.response.code, 400);
    EXPECT_EQ(sock->framesOf("create_folder").size(), 2);

    // Only the id is passed, so this fixes the default: a delete means the recycle bin, is_recycle
    // 1.
    test::runTask(send.deleteFolderSend(5));
    EXPECT_EQ(QJsonDocument::fromJson(sock->framesOf("delete_folder")[0].value("request").toString().toUtf8())
                  .object()
                  .value("is_recycle"),
              1);
    // With no new parent the key must be absent, not null or 0. On the receiving side a drag
    // without to_folder_id only reorders, whereas 0 is a real parent, the top level.
    test::runTask(send.dragMoveFolderSend(5, 2, std::nullopt, 6));
    EXPECT_FALSE(
        QJsonDocument::fromJson(sock->framesOf("drag_move_folder")[0].value("request").toString().toUtf8())
            .object()
            .contains("to_folder_id"));
    // An empty list fails on this side, with a message for the user, and no frame leaves. The call
    // with two ids below shows that the same send otherwise works.
    const auto empty = test::runTask(send.batchMoveFolderNotesSend(1, 5, {}));
    EXPECT_FALSE(empty.success);
    EXPECT_EQ(empty.response.code, 400);
    EXPECT_EQ(empty.response.message, "笔记列表不能为空");
    EXPECT_TRUE(sock->framesOf("batch_move_in_or_out").isEmpty());
    EXPECT_TRUE(test::runTask(send.batchMoveFolderNotesSend(1, 5, {"a", "b"})).success);

    util->closeSocket();  // offline: -1 at once
    EXPECT_EQ(test::runTask(send.renameFolderSend("x", "nu")).response.code, -1);
}

// Adds the HTTP pull to the store tests. The initializer asks reachable through a callback, so a
// test can go offline after set-up by changing the field.
class FolderPullTest : public FolderSyncTest {
protected:
    void SetUp() override {
        FolderSyncTest::SetUp();
        dio = std::make_unique<DioManager>(service->baseUrl() + "/");
        init = std::make_unique<FolderInitializer>(*dio, helper(), [this] { return reachable; });
        listener = eventBus().on("folderInitComplete", [this](const QVariant&) { ++completions; });
        // One row that the service does not serve: if it is gone the pull replaced the rows, if it
        // stays the pull wrote nothing.
        addFolder(1, 0, "old");
    }
    void TearDown() override {
        // The bus is shared and the listener captures this fixture, so it comes off before the
        // fixture goes. The initializer is then released ahead of the DioManager it was built on.
        eventBus().off("folderInitComplete", listener);
        init.reset();
        dio.reset();
        FolderSyncTest::TearDown();
    }
    // Replaces the service's whole folder list. Unique ids are derived from the id, so 10 becomes
    // s10, and all rows share one creation time.
    void serve(std::initializer_list<std::pair<int, const char*>> folders) {
        auto& st = service->state<local::FolderServiceState>();
        st.folders.clear();
        for (const auto& [id, name] : folders) {
            folder::Folder f;
            f.set_id(id);
            f.set_name(name);
            f.set_uniqueid(QStringLiteral("s%1").arg(id).toStdString());
            f.set_createdat("2024-05-01T10:00:00Z");
            st.folders.push_back(f);
        }
    }
    std::unique_ptr<DioManager> dio;
    std::unique_ptr<FolderInitializer> init;
    EventBus::ListenerId listener = 0;
    int completions = 0;
    bool reachable = true;
};

TEST_F(FolderPullTest, PullReplacesTheRowsAndAnnouncesIt) {
    serve({{10, "ten"}, {11, "eleven"}});
    ASSERT_TRUE(test::runTask(init->initFolders()));
    const auto rows = dao().getAllFolders(1);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(folder(10).name, "ten");
    // Compares the instant in seconds, so the time zone form in which the store returns the date
    // does not matter.
    EXPECT_EQ(folder(10).createdAt.toSecsSinceEpoch(),
              QDateTime::fromString("2024-05-01T10:00:00Z", Qt::ISODate).toSecsSinceEpoch());
    EXPECT_EQ(completions, 1);
    ASSERT_EQ(service->requestsTo("/v1/pull/folder").size(), 1u);
    EXPECT_EQ(service->requestsTo("/v1/pull/folder").front().role, local::Role::api);
    // An empty list is a valid answer and clears the rows, and it is announced like any other.
    // Only a failed pull keeps them.
    serve({});
    ASSERT_TRUE(test::runTask(init->initFolders()));
    EXPECT_TRUE(dao().getAllFolders(1).isEmpty());
    EXPECT_EQ(completions, 2);
}

TEST_F(FolderPullTest, LongIdsFromOtherDevicesAreStoredAndABadRowIsSkippedAlone) {
    serve({{10, "ten"}, {11, "long"}, {12, "bad"}});
    auto& st = service->state<local::FolderServiceState>();
    st.folders[1].set_uniqueid(std::string(100, 'x'));  // another client's id form
    st.folders[2].set_uniqueid(std::string(300, 'y'));  // beyond any sane id
    ASSERT_TRUE(test::runTask(init->initFolders()));
    // Folders 10 and 11 are left: the 300 character id costs only its own row, and the pull still
    // succeeds and is announced.
    EXPECT_EQ(dao().getAllFolders(1).size(), 2);
    EXPECT_EQ(folder(10).name, "ten");
    EXPECT_EQ(folder(11).uniqueId, QString(100, 'x'));
    EXPECT_EQ(completions, 1);

    // The same tolerance on the push path: an id of 64 characters from another client must be
    // stored whole.
    auto created = FolderCreateSyncModel::fromJson(
        QJsonObject{{"id", 41}, {"unique_id", QString(64, 'z')}, {"name", "Elsewhere"}, {"user_id", 77}});
    ASSERT_TRUE(created.ok());
    FolderSyncOperate op(helper(), std::make_unique<db::AppDatabase>());
    EXPECT_TRUE(op.syncCreateFolder(created.value(), [](SocketDataType) {}));
    EXPECT_EQ(folder(41).uniqueId, QString(64, 'z'));
}

TEST_F(FolderPullTest, FailedPullsKeepTheRows) {
    serve({{10, "ten"}});
    // Three failures in turn: an error code from the service, a body that does not parse, and no
    // connection. Each must return false before the old row is touched.
    service->state<local::FolderServiceState>().errorCode = 500;
    EXPECT_FALSE(test::runTask(init->initFolders()));
    service->state<local::FolderServiceState>().errorCode = 0;
    service->setBehaviour("/v1/pull/folder",
                          local::Behaviour{.rawBody = QByteArray("\xff\xff\xff not protobuf")});
    EXPECT_FALSE(test::runTask(init->initFolders()));
    reachable = false;
    // The count is taken before the offline attempt, to show that it fails without sending a
    // request.
    const auto before = service->requestsTo("/v1/pull/folder").size();
    EXPECT_FALSE(test::runTask(init->initFolders()));
    EXPECT_EQ(service->requestsTo("/v1/pull/folder").size(), before);
    EXPECT_EQ(folder(1).name, "old");
    EXPECT_EQ(completions, 0);
}

TEST_F(FolderPullTest, OnePullAtATime) {
    serve({{10, "ten"}});
    service->setBehaviour("/v1/pull/folder", local::Behaviour{.delayMs = 100});
    // The task starts running when it is called, not when it is awaited, so the initializer is
    // busy at once. The 100 ms delay keeps it so while the second call is refused.
    auto first = init->initFolders();
    EXPECT_TRUE(init->isBusy());
    EXPECT_FALSE(test::runTask(init->initFolders()));
    EXPECT_TRUE(test::runTask(std::move(first)));
    EXPECT_EQ(service->requestsTo("/v1/pull/folder").size(), 1);
}

// The page that owns the pull goes while the answer is on its way (sign-out, a closed window):
// the late answer writes nothing and announces nothing.
TEST_F(FolderPullTest, APullAnsweredAfterItsOwnerWentLeavesTheRows) {
    serve({{10, "ten"}});
    service->setBehaviour("/v1/pull/folder", local::Behaviour{.delayMs = 150});
    auto pulling = init->initFolders();
    // The owner is destroyed with the request still under way. The task must end with false,
    // without reaching for the initializer that is gone.
    init.reset();
    EXPECT_FALSE(test::runTask(std::move(pulling)));
    EXPECT_EQ(folder(1).name, "old");
    EXPECT_EQ(dao().getAllFolders(1).size(), 1);
    EXPECT_EQ(completions, 0);
}
