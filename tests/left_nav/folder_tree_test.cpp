/*
 * Runs the folder tree and section controllers against a local store and a scripted sync service.
 * A test sends an operation string such as "rename:X" through the section, then checks the frame
 * that was sent, the stored folder, the shown tree, the toasts and what the notes page was asked
 * to do. Refused, offline and unanswered changes have to leave the store as it was. The last tests
 * feed in changes from outside, by event or push, and remove the controllers at sign-out. Rows
 * must be added before startControllers, because the tree loads them when it starts.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "left_nav/left_nav_fixture.h"
#include "notes/folders/folder_controllers.h"
#include "notes/folders/folder_tree_view_hooks.h"
#include "sync/handlers/folder_push_handler.h"
#include "sync/web_socket_data.h"

using namespace vorlen;
using test::FolderTreeTest;

// Follows one successful creation through the request, the store, the tree, the saved expand state
// and the timed highlight.
TEST_F(FolderTreeTest, CreatedSubfolderIsStoredExpandedUnderItsParentAndHighlightedForTwoSeconds) {
    addFolder(1, 0, "Work");
    startControllers();
    sock->answers["create_folder"] = {.message =
                                          R"({"id":5,"pid":1,"unique_id":"n5","name":"Sub","level":2})"};
    ASSERT_TRUE(test::runTask(section->performFolderOperation("1", "new_subfolder:Sub")));

    const auto sent = sentOf("create_folder");
    EXPECT_EQ(sent.value("pid").toInt(), 1);
    EXPECT_EQ(sent.value("name").toString(), "Sub");
    // The parent is a top folder, so its child is sent as level 2.
    EXPECT_EQ(sent.value("level").toInt(), 2);
    EXPECT_TRUE(sent.value("unique_id").toString().endsWith("ns"));
    // The fixture supplies "ns" as the ending, which leaves 26 characters for the part before it.
    EXPECT_EQ(sent.value("unique_id").toString().size(), 28);
    EXPECT_EQ(folder(5).pid, 1);
    const auto* parent = tree->findFolderById("1");
    ASSERT_NE(parent, nullptr);
    EXPECT_TRUE(parent->expanded);
    // Fatal, because the next line reads the first child.
    ASSERT_EQ(parent->children.size(), 1);
    EXPECT_EQ(parent->children[0].id, "5");
    // Expand states are saved as one JSON object keyed by folder id, so the parent opened by the
    // creation stays open after a restart.
    EXPECT_EQ(QJsonDocument::fromJson(storedStates().toUtf8()).object().value("1"), true);
    EXPECT_EQ(tree->highlightedFolderId(), "5");
    // The path starts with a slash unless the second argument is false; id 0 stands for no folder
    // and gives an empty string.
    EXPECT_EQ(tree->getFullFolderPath(5), "/Work/Sub");
    EXPECT_EQ(tree->getFullFolderPath(5, false), "Work/Sub");
    EXPECT_EQ(tree->getFullFolderPath(0), "");
    // 1999 ms keeps the highlight and one more millisecond, 2000 in all, clears it. The clock is a
    // fake one, so no real time passes.
    clock.advance(1999);
    EXPECT_EQ(tree->highlightedFolderId(), "5");
    clock.advance(1);
    EXPECT_FALSE(tree->highlightedFolderId());
    EXPECT_TRUE(toasts.calls.empty());
}

TEST_F(FolderTreeTest, RefusalWithoutMessageToastsTheDefaultAndChangesNothing) {
    addFolder(1, 0, "Work");
    startControllers();
    local::SyncAnswer refusal;
    refusal.code = 400;
    // Without a message from the service, the toast has to fall back on the operation's own
    // default text.
    refusal.omitMessage = true;
    sock->answers["create_folder"] = refusal;
    EXPECT_FALSE(test::runTask(section->performFolderOperation("1", "new_subfolder:Sub")));
    ASSERT_EQ(toasts.calls.size(), 1u);
    // Only the start of the record is compared: the position, then the operation's label and the
    // reason. What follows the last bar is left open.
    EXPECT_TRUE(toasts.calls[0].startsWith("top|创建子文件夹失败: 同级目录下已存在相同名称的文件夹|"));
    EXPECT_EQ(dao().getAllFolders(1).size(), 1);
    // The parent is opened only by a successful creation, so a refusal must leave it collapsed and
    // nothing highlighted.
    EXPECT_FALSE(tree->findFolderById("1")->expanded);
    EXPECT_FALSE(tree->highlightedFolderId());
}

TEST_F(FolderTreeTest, OfflineEveryChangeFailsAtOnceWithItsDefaultMessage) {
    addFolder(1, 0, "A");
    addFolder(2, 0, "B");
    startControllers();
    util->closeSocket();
    // An operation string is a verb and its arguments separated by colons; each verb has its own
    // default message.
    struct Case {
        const char* operation;
        const char* message;
    };
    const Case cases[] = {
        {"new:X", "创建文件夹失败: 同级目录下已存在相同名称的文件夹"},
        {"new_subfolder:X", "创建子文件夹失败: 同级目录下已存在相同名称的文件夹"},
        {"rename:X", "重命名文件夹失败: 同级目录下已存在相同名称的文件夹"},
        {"delete", "删除文件夹失败: 删除文件夹失败，可能是文件夹不存在或没有权限"},
        {"move:2", "移动文件夹失败: 移动文件夹失败，目标位置可能存在同名文件夹"},
        {"sort_move:2:true", "移动文件夹失败: 拖拽移动文件夹失败"},
    };
    for (const auto& c : cases) {
        const auto r = run(section->handleOperateSelected("1", c.operation));
        // Fatal, because the error is read next and exists only on a failed result.
        ASSERT_FALSE(r) << c.operation;
        EXPECT_EQ(r.error().message, c.message) << c.operation;
    }
    // Moving notes does not go through an operation string, so it is checked apart from the table.
    const auto notesMove = run(tree->batchMoveFolderNotes(1, 1, {"n1"}));
    EXPECT_EQ(notesMove.error().message, "批量移动笔记失败: 批量移动笔记失败");
    EXPECT_EQ(dao().getAllFolders(1).size(), 2);
    EXPECT_EQ(folder(1).name, "A");
    EXPECT_EQ(folder(1).isRecycle, 0);
}

TEST_F(FolderTreeTest, AnUnansweredChangeFailsWithItsDefaultAfterThirtySeconds) {
    addFolder(1, 0, "A");
    startControllers();
    sock->answers["rename_folder"].never = true;
    // The task starts running at once and is awaited only at the end. In between, the test moves
    // the clock while the request is open.
    auto pending = section->performFolderOperation("1", "rename:X");
    ASSERT_TRUE(test::waitUntil([&] { return !sock->framesOf("rename_folder").isEmpty(); }));
    // The baseline holds the unanswered rename. Each heartbeat may raise the count for a moment,
    // and the loop waits until it is back at this level.
    const int unanswered = util->pendingCount();
    // Moves in heartbeat steps, because one big jump would leave the pings no chance to be
    // answered. The bound is inclusive, so the total always passes the timeout: if the timeout
    // were three heartbeats, the loop would take four steps.
    for (qint64 waited = 0; waited <= SocketManagerUtil::kRequestTimeoutMs;
         waited += SocketManagerUtil::kHeartbeatMs) {
        clock.advance(SocketManagerUtil::kHeartbeatMs);
        // The heartbeat's ping is answered before the next one: only the unanswered change waits.
        ASSERT_TRUE(test::waitUntil([&] { return util->pendingCount() <= unanswered; }, 15000));
    }
    EXPECT_FALSE(test::runTask(std::move(pending)));
    ASSERT_FALSE(toasts.calls.empty());
    EXPECT_TRUE(toasts.calls.back().startsWith("top|重命名文件夹失败: 同级目录下已存在相同名称的文件夹|"));
    EXPECT_EQ(folder(1).name, "A");
}

// The folders form the chain A, B, C, so folder 3 is a descendant of folder 1 only through folder
// 2, and the check has to look further than direct children.
TEST_F(FolderTreeTest, MovesOntoItselfOrADescendantOrTheTopAreRefusedBeforeSending) {
    addFolder(1, 0, "A");
    addFolder(2, 1, "B");
    addFolder(3, 2, "C");
    startControllers();
    struct Case {
        const char* id;
        const char* operation;
        const char* message;
    };
    // Besides the cycles, the table covers a plain move to 0, a reorder next to a folder that does
    // not exist, a reorder without its third part, and an unknown verb. The last two fail as
    // unknown operations, not as failed moves.
    const Case cases[] = {
        {"1", "move:1", "移动文件夹失败: 不能将文件夹移动到其子文件夹中"},
        {"1", "move:3", "移动文件夹失败: 不能将文件夹移动到其子文件夹中"},
        {"2", "move:0", "移动文件夹失败: 无效的文件夹ID"},
        {"1", "sort_move:3:false", "移动文件夹失败: 不能将文件夹移动到其子文件夹中"},
        {"1", "sort_move:9:true", "移动文件夹失败: 无法获取文件夹信息"},
        {"1", "sort_move:3", "未知操作类型: sort_move"},
        {"1", "pin", "未知操作类型: pin"},
    };
    for (const auto& c : cases) {
        const auto r = run(section->handleOperateSelected(c.id, c.operation));
        ASSERT_FALSE(r) << c.operation;
        EXPECT_EQ(r.error().message, c.message) << c.operation;
    }
    // The refusals are made locally: neither kind of move request may have reached the service.
    EXPECT_TRUE(sock->framesOf("move_folder").isEmpty());
    EXPECT_TRUE(sock->framesOf("drag_move_folder").isEmpty());
    EXPECT_EQ(folder(1).pid, 0);
}

TEST_F(FolderTreeTest, AcceptedMovesAndRenamesApplyLocally) {
    addFolder(1, 0, "A", 0);
    addFolder(2, 0, "B", 1);
    addFolder(3, 0, "C", 2);
    startControllers();
    ASSERT_TRUE(run(section->handleOperateSelected("3", "move:1")));
    // form_id is the folder being moved and to_id its new parent.
    EXPECT_EQ(sentOf("move_folder"), (QJsonObject{{"form_id", 3}, {"to_id", 1}}));
    EXPECT_EQ(folder(3).pid, 1);
    EXPECT_TRUE(tree->findFolderById("1")->expanded);

    // The flag is read without regard to case. True puts folder 2 before folder 1 and is sent as
    // location 1; both are top folders, and no to_folder_id is sent.
    ASSERT_TRUE(run(section->handleOperateSelected("2", "sort_move:1:TRUE")));
    EXPECT_EQ(sentOf("drag_move_folder").value("location").toInt(), 1);
    EXPECT_FALSE(sentOf("drag_move_folder").contains("to_folder_id"));
    // Only two top folders are left, since folder 3 went under folder 1 in the first step.
    ASSERT_EQ(tree->folders().size(), 2);
    EXPECT_EQ(tree->folders()[0].id, "2");

    notes.folderFilter = true;
    // Only the first colon separates the verb from the name, so "rename:a:b" gives the name "a:b".
    ASSERT_TRUE(test::runTask(section->performFolderOperation("2", "rename:a:b")));
    EXPECT_EQ(sentOf("rename_folder").value("name").toString(), "a:b");
    EXPECT_EQ(folder(2).name, "a:b");
    EXPECT_TRUE(notes.calls.contains("title"));
}

TEST_F(FolderTreeTest, SelectingFiltersAgainShowsAllAndDeletingTheFilteredFolderGoesBackToAll) {
    addFolder(1, 0, "A");
    addFolder(2, 0, "B");
    startControllers();
    section->selectFolder("1");
    EXPECT_EQ(notes.calls, QStringList{"filter:1"});
    EXPECT_TRUE(tree->findFolderById("1")->selected);
    // Selecting the folder that is already selected works as a toggle: the filter is lifted and
    // the selection cleared.
    section->selectFolder("1");
    EXPECT_EQ(notes.calls, (QStringList{"filter:1", "all"}));
    EXPECT_FALSE(tree->selectedFolderId());

    section->selectFolder("9");  // not in the tree: the note list keeps its filter
    EXPECT_EQ(notes.calls.size(), 2);
    section->selectFolder("2");
    addNote("n1", 2);
    // Forgets the earlier filter calls so that the next comparison shows only what the deletion
    // caused.
    notes.calls.clear();
    ASSERT_TRUE(test::runTask(section->performFolderOperation(
        "2", "delete", {.showSuccess = true, .successMessage = QStringLiteral("文件夹删除成功")})));
    EXPECT_EQ(sentOf("delete_folder"), (QJsonObject{{"id", 2}, {"is_recycle", 1}}));
    // The order matters here: the list is refreshed first, and then the filter on the deleted
    // folder is dropped.
    EXPECT_EQ(notes.calls, (QStringList{"refresh", "all"}));
    EXPECT_EQ(noteState("n1").value("status").toInt(), 2);  // in the recycle bin
    EXPECT_EQ(folder(2).isRecycle, 1);
    EXPECT_FALSE(tree->selectedFolderId());
    // The deleted folder must not leave an entry behind in the saved expand states.
    EXPECT_FALSE(QJsonDocument::fromJson(storedStates().toUtf8()).object().contains("2"));
    ASSERT_FALSE(toasts.calls.empty());
    EXPECT_TRUE(toasts.calls.back().startsWith("top|文件夹删除成功|"));
}

TEST_F(FolderTreeTest, NotesDroppedOnAFolderMoveWithBothCounts) {
    // The last argument gives folder 1 a count of 1, so the move can be seen on both sides: 1
    // becomes 0 there, and 0 becomes 1 in folder 2.
    addFolder(1, 0, "A", 0, 0, 0, 1);
    addFolder(2, 0, "B");
    addNote("n1", 1);
    startControllers();
    ASSERT_TRUE(run(tree->batchMoveFolderNotes(1, 2, {"n1"})));
    EXPECT_EQ(sentOf("batch_move_in_or_out"), (QJsonObject{{"id", 2}, {"action", 1}, {"unique_ids", "n1"}}));
    EXPECT_EQ(tree->findFolderById("2")->count, 1);
    EXPECT_EQ(tree->findFolderById("1")->count, 0);
    EXPECT_TRUE(notes.calls.contains("items:n1"));
    // An empty list is refused with its own reason instead of the general default.
    EXPECT_EQ(run(tree->batchMoveFolderNotes(1, 2, {})).error().message,
              "批量移动笔记失败: 笔记列表不能为空");
}

TEST_F(FolderTreeTest, StoredExpandStatesThatAreNotAnObjectShowEverythingCollapsed) {
    addFolder(1, 0, "A");
    addFolder(2, 1, "B");
    for (const char* stored : {"[1,2]", "not json", "{\"1\":true}"}) {
        kv->put("folder_expand_states_1", QString::fromUtf8(stored));
        // The section refers to the tree, so it goes first. Both are rebuilt because the saved
        // states are read by a starting tree.
        section.reset();
        tree.reset();
        startControllers();
        // Only the third value is a JSON object, so its opening brace serves as the expected
        // result: expanded for that one, collapsed for the other two.
        EXPECT_EQ(tree->findFolderById("1")->expanded, QString::fromUtf8(stored).startsWith('{')) << stored;
    }
    EXPECT_TRUE(toasts.calls.empty());
}

TEST_F(FolderTreeTest, ARenamePulledFromAnotherDeviceReloadsTheTree) {
    addFolder(1, 0, "A");
    startControllers();
    helper().renameFolder(1, "Renamed");
    // Writing to the store alone does not change the shown tree; it takes the event that follows.
    EXPECT_EQ(tree->findFolderById("1")->name, "A");
    eventBus().emit("folderInitComplete");
    ASSERT_TRUE(test::waitUntil([&] { return tree->findFolderById("1")->name == "Renamed"; }));
}

TEST_F(FolderTreeTest, ARenamePushedFromAnotherDeviceReloadsTheShownTree) {
    addFolder(1, 0, "A");
    startControllers();
    FolderTreeViewHooks hooks(tree.get());
    WebSocketData data(*util);
    QObject listener;  // the push handler reloads views only while somebody listens
    QObject::connect(&data, &WebSocketData::dataStream, &listener, [](const SocketListenData&) {});
    auto handler = std::make_shared<FolderPushHandler>(data, *op, hooks);
    // A push names the folder by its unique_id, not by the numeric id the tree uses.
    test::runTask(handler->handle(SyncEventType::syncRenameFolder,
                                  QJsonObject{{"unique_id", "u1"}, {"name", "Elsewhere"}}, 1700000000, "r"));
    ASSERT_TRUE(test::waitUntil([&] { return tree->findFolderById("1")->name == "Elsewhere"; }));
}

namespace {

/// The shell's registry, which a later change builds.
class FakeRegistry final : public PageControllerSink {
public:
    // Takes ownership, as the real registry has to. Names and controllers are stored at the same
    // index.
    void put(const QString& name, std::unique_ptr<QObject> controller) override {
        names << name;
        held.push_back(std::move(controller));
    }
    QStringList names;
    std::vector<std::unique_ptr<QObject>> held;
};

}  // namespace

TEST_F(FolderTreeTest, RegisteredControllersStopListeningWhenSignOutRemovesThem) {
    addFolder(1, 0, "A");
    FakeRegistry registry;
    registerFolderControllers(registry, FolderVivarDeps{helper(), *send, *op, *kv, clock, {}, {}, &notes},
                              eventBus(), &toasts);
    EXPECT_EQ(registry.names, kFolderControllerNames);
    // The tree controller is expected as the first one registered; the cast gives null if another
    // type stands there.
    auto* registered = qobject_cast<FolderVivarController*>(registry.held[0].get());
    ASSERT_NE(registered, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return registered->findFolderById("1") != nullptr; }));
    while (!registry.held.empty()) {  // sign-out removes them by name, in any order
        // 1 % size is 1 while two or more are held and 0 for the last one, so the tree controller
        // at index 0 is destroyed last.
        registry.held.erase(registry.held.begin() + 1 % static_cast<int>(registry.held.size()));
    }
    eventBus().emit("folderInitComplete");  // nobody left to reload
    QCoreApplication::processEvents();      // what it queued runs, and finds nobody
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
