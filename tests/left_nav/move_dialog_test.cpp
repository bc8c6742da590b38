/*
 * The choice of a target folder is tested on the controller, without a dialog widget. The tests
 * open it over nine root folders and two notes, pick a folder by a recent chip or by selectFolder
 * and handleConfirm, and check the toasts, the request sent and the recent ids kept in the
 * key-value store. All controllers opened in one test report to the same `results`, in the order
 * they finish.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include "left_nav/left_nav_fixture.h"
#include "notes/folders/folder_select_controller.h"

using namespace vorlen;

class MoveDialogTest : public test::FolderTreeTest {
protected:
    void SetUp() override {
        FolderTreeTest::SetUp();
        for (int id = 1; id <= 9; ++id) {
            addFolder(id, 0, QStringLiteral("F%1").arg(id), id);
        }
        addNote("n1", 0);
        addNote("n2", 0);
        startControllers();
    }
    // The dialog is opened before it is returned, so a test puts its stored recents in place
    // before calling this. `finished` is connected ahead of open() so that no result can be
    // missed.
    std::unique_ptr<FolderSelectController> dialog(FolderSelectRequest request) {
        auto d = std::make_unique<FolderSelectController>(*tree, *kv, &toasts, std::move(request));
        QObject::connect(d.get(), &FolderSelectController::finished,
                         [this](bool r) { results.push_back(r); });
        d->open();
        return d;
    }
    static QStringList ids(const QList<db::FolderItem>& items) {
        QStringList out;
        for (const auto& i : items) {
            out << i.id;
        }
        return out;
    }
    const QString key = QStringLiteral("folder_move_recent_ids_1");
    std::vector<bool> results;
};

TEST_F(MoveDialogTest, StoredRecentsLoseGoneFoldersAndAChoiceMovesToTheFront) {
    // Thirteen entries shrink to nine: 40, 41 and 42 name no folder, and the bare number 7 is
    // skipped because it is not a string. Read as "7", it would have come out ahead of "6".
    kv->put(key, QJsonArray{"3", "40", "1", "2", "41", "4", "5", 7, "6", "42", "7", "8", "9"});
    auto d = dialog({.noteUniqueId = "n1"});
    const QStringList nine{"3", "1", "2", "4", "5", "6", "7", "8", "9"};
    EXPECT_EQ(ids(d->recentFolders()), nine);
    EXPECT_EQ(d->storedRecentIds(), nine);

    test::runTask(d->handleRecentChipTap(d->recentFolders()[5]));  // "6": moves at once
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(sentOf("batch_move_in_or_out"), (QJsonObject{{"id", 6}, {"action", 1}, {"unique_ids", "n1"}}));
    EXPECT_EQ(d->storedRecentIds(), (QStringList{"6", "3", "1", "2", "4", "5", "7", "8", "9"}));
    EXPECT_TRUE(toasts.calls.back().startsWith("top|移动成功|"));
}

TEST_F(MoveDialogTest, RecentsKeepTenAndAnUnreadableListCountsAsEmpty) {
    kv->put(key, QJsonArray{"1", "2", "3", "4", "5", "6", "7", "8", "9"});
    auto d = dialog({.submitFolderIdCall = [](const db::FolderItem&) {}});
    sock->answers["create_folder"] = {.message =
                                          R"({"id":10,"pid":0,"unique_id":"n10","name":"F10","level":1})"};
    ASSERT_TRUE(run(tree->createFolder("F10")).ok());
    auto picker = dialog({.submitFolderIdCall = [](const db::FolderItem&) {}});
    const QString created = QStringLiteral("10");
    picker->selectFolder(created);
    test::runTask(picker->handleConfirm());
    EXPECT_EQ(picker->storedRecentIds().size(), 10);
    EXPECT_EQ(picker->storedRecentIds().first(), created);
    // The nine stored ids and the new "10" already make ten. "5" is among them, so it moves to the
    // front instead of being added twice, and the size stays ten.
    picker->selectFolder("5");
    test::runTask(picker->handleConfirm());
    EXPECT_EQ(picker->storedRecentIds(), (QStringList{"5", created, "1", "2", "3", "4", "6", "7", "8", "9"}));

    kv->put(key, QStringLiteral("[\"1\"]"));  // text, not a list
    EXPECT_TRUE(dialog({})->recentFolders().isEmpty());
}

TEST_F(MoveDialogTest, ConfirmRefusalsToastAndCloseWithFalse) {
    // A batch request with neither notes nor a tag: picking a folder does not help, and confirming
    // ends in a toast and `false` with nothing sent.
    auto batch = dialog({.isBatch = true});
    EXPECT_EQ(batch->descriptionText(), "将 0 条笔记移动到");
    EXPECT_FALSE(batch->canConfirm());
    batch->selectFolder("2");
    test::runTask(batch->handleConfirm());
    EXPECT_EQ(results, std::vector<bool>{false});
    EXPECT_TRUE(toasts.calls.back().startsWith("top|移动操作失败: 没有有效的笔记ID进行移动|"));
    EXPECT_TRUE(sock->framesOf("batch_move_in_or_out").isEmpty());

    // Now the note is valid but the request cannot go out. The refused choice must not turn up
    // among the recents, so the list stays empty.
    util->closeSocket();
    auto single = dialog({.noteUniqueId = "n1"});
    single->selectFolder("2");
    test::runTask(single->handleConfirm());
    EXPECT_EQ(results.back(), false);
    EXPECT_TRUE(toasts.calls.back().startsWith("top|移动操作失败: 批量移动笔记失败: 批量移动笔记失败|"));
    EXPECT_TRUE(single->storedRecentIds().isEmpty());
}

TEST_F(MoveDialogTest, AChipOfADeletedFolderSaysSoAndDisappears) {
    kv->put(key, QJsonArray{"4", "5"});
    auto d = dialog({.noteUniqueId = "n1"});
    ASSERT_TRUE(run(tree->deleteFolder("4")).ok());
    // The deleted folder is still chip 0 here, and the tap is what removes it. If the list had
    // dropped it earlier, index 0 would be "5" and the tap would move the note there.
    test::runTask(d->handleRecentChipTap(d->recentFolders()[0]));
    EXPECT_TRUE(toasts.calls.back().startsWith("top|该文件夹已不存在|"));
    EXPECT_EQ(ids(d->recentFolders()), QStringList{"5"});
    EXPECT_TRUE(results.empty());  // the dialog stays open
}

TEST_F(MoveDialogTest, TitlesAndPickMode) {
    EXPECT_EQ(dialog({.isBatch = true, .notesList = QStringList{"a", "b", "c", "d", "e"}})->descriptionText(),
              "将 5 条笔记移动到");
    EXPECT_EQ(dialog({.isBatch = true, .sourceTag = "work"})->descriptionText(),
              "将所选标签 #work 内全部笔记移动到");
    std::optional<QString> picked;
    // `picked` is captured by reference, so it has to outlive the dialog. With a callback set,
    // confirming hands over the folder and sends no move, yet the choice still enters the recents.
    auto pick = dialog({.submitFolderIdCall = [&](const db::FolderItem& f) { picked = f.id; }});
    EXPECT_EQ(pick->descriptionText(), "移动到文件夹");
    pick->selectFolder("3");
    test::runTask(pick->handleConfirm());
    EXPECT_EQ(picked, "3");
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_TRUE(sock->framesOf("batch_move_in_or_out").isEmpty());
    EXPECT_EQ(pick->storedRecentIds(), QStringList{"3"});
}

TEST_F(MoveDialogTest, ANewFolderIsSelectedWithItsAncestorsExpanded) {
    auto d = dialog({.noteUniqueId = "n1"});
    EXPECT_FALSE(d->isExpanded("2"));
    // Taken before the folder exists, so that "20" can be told from the older ids; a snapshot
    // taken after the creation would already contain it.
    const auto before = d->collectFolderIds();
    sock->answers["create_folder"] = {.message =
                                          R"({"id":20,"pid":2,"unique_id":"n20","name":"Deep","level":2})"};
    ASSERT_TRUE(run(tree->createSubfolder("2", "Deep")).ok());
    EXPECT_EQ(d->selectCreatedFolder(before, "Deep"), "20");
    EXPECT_EQ(d->selectedFolderId(), "20");
    EXPECT_TRUE(d->isExpanded("2"));
}
