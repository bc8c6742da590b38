/*
 * Runs folder operations through helper() and reads the outcome back through dao(), folder() or
 * noteState(), so each check is made on stored rows rather than on return values alone. The tests
 * cover the tree, moves, sorting, renames, recycling, note counts and rollback, and each one
 * builds its own rows. After the name, addFolder takes sort, pinned, recycled, files number and
 * user; addNote takes the note id, then folder, status, archive flag and parent note. Folders
 * added without a user belong to user 1, the one whose folders are listed.
 */
#include <gtest/gtest.h>

#include "folder_fixture.h"

using namespace vorlen;

class FolderRepositoryTest : public test::FolderStoreTest {
protected:
    // Stays on the level it is given and does not descend into children, so comparing its result
    // checks the membership and order of that level.
    QList<qint64> ids(const QList<db::FolderNode>& nodes) {
        QList<qint64> out;
        for (const auto& n : nodes) {
            out << n.id;
        }
        return out;
    }
    // Reads the sorts of user 1's folders. QMap iterates by ascending key, so values() lists them
    // by folder id, whatever order the query returned.
    QMap<qint64, qint64> sorts() {
        QMap<qint64, qint64> out;
        for (const auto& f : dao().getAllFolders(1)) {
            out.insert(f.id, f.sort);
        }
        return out;
    }
};

TEST_F(FolderRepositoryTest, TreeHidesRecycledOrOrphanedSubtreesAndOrdersPinnedFirst) {
    EXPECT_TRUE(helper().buildFolderTree().isEmpty());
    addFolder(1, 0, "a", 5, 1);
    addFolder(2, 0, "b", 1, 0);
    addFolder(3, 0, "c", 2, 1);
    // Folder 4 is recycled and so hides 5 and 6, whose own flags are clear. Folder 7 hangs from a
    // parent that does not exist. None of them may surface at the top level.
    addFolder(4, 0, "recycled", 0, 0, 1);
    addFolder(5, 4, "under recycled");
    addFolder(6, 5, "deeper");
    addFolder(7, 99, "missing parent");
    addFolder(8, 1, "child");
    addFolder(20, 0, "other user", 0, 0, 0, 0, 2);
    const auto tree = helper().buildFolderTree();
    // Pinned folders 3 (sort 2) and 1 (sort 5) come first in ascending sort. Unpinned 2 follows,
    // although its sort of 1 is lower than both.
    EXPECT_EQ(ids(tree), (QList<qint64>{3, 1, 2}));
    ASSERT_EQ(tree[1].children.size(), 1);
    EXPECT_EQ(tree[1].children[0].id, 8);
    const db::FolderItem item = db::FolderHelper::adaptToFolderItem(tree[1]);
    EXPECT_EQ(item.id, "1");
    EXPECT_TRUE(item.hasChildren());
    EXPECT_EQ(item.children[0].parentId, 1);
}

TEST_F(FolderRepositoryTest, SelectionExpandsAncestorsAndParentCyclesEnd) {
    addFolder(1, 0, "top");
    addFolder(2, 1, "mid");
    addFolder(3, 2, "leaf");
    // Folders 10, 11 and 12 cannot be reached from root 0, so they stay out of the tree. A walk
    // along their parent links has no natural end and must stop when it comes round.
    addFolder(10, 11, "cycle a");
    addFolder(11, 10, "cycle b");
    addFolder(12, 12, "own parent");
    auto tree = helper().buildFolderTree(3);
    ASSERT_EQ(ids(tree), QList<qint64>{1});
    // Both names refer into tree, so they may not be used once tree is assigned again below.
    const auto& mid = tree[0].children[0];
    const auto& leaf = mid.children[0];
    EXPECT_TRUE(tree[0].expanded);
    EXPECT_TRUE(mid.expanded);
    EXPECT_TRUE(leaf.selected);
    EXPECT_FALSE(leaf.expanded);
    tree = helper().buildFolderTree(10);  // a selection inside a cycle: walk ends, nothing shown
    EXPECT_EQ(ids(tree), QList<qint64>{1});
    EXPECT_FALSE(tree[0].expanded);
    // Each folder of the cycle is listed once, beginning with the one asked for.
    EXPECT_EQ(dao().getFolderAndChildrenIds(10, 1), (QList<qint64>{10, 11}));
    EXPECT_TRUE(helper().moveToRecycle(10));  // the walk over a cycle ends too
}

TEST_F(FolderRepositoryTest, MoveFolderRefusalsChangeNothing) {
    addFolder(1, 0, "a", 0, 0, 0, 1);
    addFolder(2, 1, "b", 0, 0, 0, 1);
    addFolder(3, 2, "c");
    // The files numbers of 1 and 2 start at 1, so the final comparison would also show a count
    // lowered before the move was refused.
    const auto before = dao().getAllFolders(1);
    // The target is the folder itself, then its child, then its grandchild; moving there would cut
    // the branch off from the root. The last two calls use a missing target and a missing folder
    // to move.
    EXPECT_FALSE(helper().moveFolder(1, 1));
    EXPECT_FALSE(helper().moveFolder(1, 2));
    EXPECT_FALSE(helper().moveFolder(1, 3));
    EXPECT_FALSE(helper().moveFolder(2, 42));
    EXPECT_FALSE(helper().moveFolder(42, 0));
    EXPECT_EQ(dao().getAllFolders(1), before);
}

TEST_F(FolderRepositoryTest, MoveFolderRenamesOnClashAndKeepsDescendantsPlaces) {
    addFolder(1, 0, "P", 0, 0, 0, 2);
    addFolder(2, 1, "A");
    addFolder(3, 1, "A(1)");
    addFolder(4, 0, "A", 0, 0, 0, 1);
    addFolder(5, 4, "sub");
    dao().updateFolder(db::FoldersCompanion{.id = 5, .level = 2, .path = "4"});
    // P already holds A and A(1), so the arriving A becomes A(2). P's files number goes from 2 to
    // 3.
    ASSERT_TRUE(helper().moveFolder(4, 1));
    EXPECT_EQ(folder(4).name, "A(2)");
    EXPECT_EQ(folder(4).pid, 1);
    EXPECT_EQ(folder(4).level, 2);
    EXPECT_EQ(folder(4).path, "1");
    EXPECT_EQ(folder(5).path, "4");  // descendants keep theirs
    EXPECT_EQ(folder(1).filesNumber, 3);
    // A folder does not clash with its own name. The later drop of P's count to 2 also shows that
    // this move left it at 3.
    ASSERT_TRUE(helper().moveFolder(2, 1));  // same parent keeps the name
    EXPECT_EQ(folder(2).name, "A");
    // Parent 0 is the root: a folder there has level 1 and an empty path, and the parent it left
    // loses one from its count.
    ASSERT_TRUE(helper().moveFolder(4, 0));
    EXPECT_EQ(folder(4).pid, 0);
    EXPECT_EQ(folder(4).level, 1);
    EXPECT_EQ(folder(4).path, "");
    EXPECT_EQ(folder(1).filesNumber, 2);
}

TEST_F(FolderRepositoryTest, MoveFolderWithSortCases) {
    struct Case {
        qint64 moved;
        qint64 target;
        bool before;
        QList<qint64> expected;  // sorts of folders 10..14 afterwards
    };
    // Folders 10 to 14 start with sorts 0 to 4. In the first case 14 takes sort 1 from 11, and 11,
    // 12 and 13 move up to 2, 3 and 4. In the second 11 takes 4, and 12, 13 and 14 move down to 1,
    // 2 and 3.
    const QList<Case> cases{
        {14, 11, true, {0, 2, 3, 4, 1}},   // 4 before 1
        {11, 14, false, {0, 4, 1, 2, 3}},  // 1 after 4
        {14, 11, false, {0, 1, 3, 4, 2}},  // 4 after 1
        {11, 14, true, {0, 3, 1, 2, 4}},   // 1 before 4
    };
    for (const Case& c : cases) {
        // Every case needs the starting order again, since the previous move has rewritten the
        // sorts.
        helper().database().execute("DELETE FROM vl_folder");
        for (int i = 0; i < 5; ++i) {
            addFolder(10 + i, 0, QStringLiteral("s%1").arg(i), i);
        }
        ASSERT_TRUE(helper().moveFolderWithSort(c.moved, c.target, c.before));
        EXPECT_EQ(sorts().values(), c.expected) << c.moved << "->" << c.target << " before=" << c.before;
    }
}

TEST_F(FolderRepositoryTest, MoveFolderWithSortIntoAnotherParent) {
    addFolder(1, 0, "P", 0, 0, 0, 5);
    for (int i = 0; i < 5; ++i) {
        addFolder(10 + i, 1, QStringLiteral("s%1").arg(i), i);
    }
    addFolder(20, 0, "s0", 7, 0, 0, 0);
    // Folder 20 lands after 12 (sort 2) and gets 3. The folders behind it move up by two: 13 from
    // 3 to 5 and 14 from 4 to 6. Changing parent also brings the name check, and as folder 10 is
    // already called s0, the newcomer becomes s0(1).
    ASSERT_TRUE(helper().moveFolderWithSort(20, 12, false));
    const auto s = sorts();
    EXPECT_EQ(s[20], 3);
    EXPECT_EQ(s[13], 5);
    EXPECT_EQ(s[14], 6);
    EXPECT_EQ(s[12], 2);
    EXPECT_EQ(folder(20).pid, 1);
    EXPECT_EQ(folder(20).name, "s0(1)");
    EXPECT_EQ(folder(20).path, "1");
    EXPECT_EQ(folder(1).filesNumber, 6);
    EXPECT_FALSE(helper().moveFolderWithSort(20, 999, true));
}

TEST_F(FolderRepositoryTest, RenameRefusesTakenNames) {
    addFolder(1, 0, "a");
    addFolder(2, 0, "b");
    // Giving a folder the name it already has is refused with the same message as taking a
    // sibling's name.
    EXPECT_EQ(helper().renameFolder(1, "a").error().message, "同级目录下已存在相同名称的文件夹");
    EXPECT_EQ(helper().renameFolder(1, "b").error().message, "同级目录下已存在相同名称的文件夹");
    EXPECT_EQ(helper().renameFolder(9, "z").error().message, "重命名失败：文件夹不存在");
    EXPECT_TRUE(helper().renameFolder(1, "c").ok());
    EXPECT_EQ(folder(1).name, "c");
    EXPECT_TRUE(folder(1).updatedAt.has_value());
}

TEST_F(FolderRepositoryTest, RecycleRestoreAndDeleteKeepCountsAndNotes) {
    addFolder(1, 0, "parent", 0, 0, 0, 0);
    addFolder(2, 1, "f");
    addFolder(3, 2, "child");
    addFolder(4, 3, "grandchild");
    addNote("n2", 2);
    addNote("n4", 4);
    // This note has status 2 before its folder is recycled, which sets it apart from the other
    // two.
    addNote("gone", 4, 2);
    ASSERT_TRUE(helper().moveToRecycle(2));
    for (qint64 id : {2, 3, 4}) {
        EXPECT_EQ(folder(id).isRecycle, 1) << id;
    }
    EXPECT_EQ(noteState("n2").value("status").toInt(), 2);
    // The live note deep in the subtree is detached from its folder as well. toInt() gives 0 for a
    // stored 0 and for NULL alike.
    EXPECT_EQ(noteState("n4").value("folder_id").toInt(), 0);
    // A note that was already in the recycle bin keeps its folder id.
    EXPECT_EQ(noteState("gone").value("folder_id").toInt(), 4);
    // The parent's count started at 0 and is not taken below it.
    EXPECT_EQ(folder(1).filesNumber, 0);

    ASSERT_TRUE(helper().restoreFromRecycle(2));
    for (qint64 id : {2, 3, 4}) {
        EXPECT_EQ(folder(id).isRecycle, 0) << id;
    }
    EXPECT_EQ(folder(1).filesNumber, 1);
    EXPECT_EQ(noteState("n2").value("status").toInt(), 2);  // notes stay in the recycle bin

    addNote("n3", 3);
    // Unlike moveToRecycle, deleteFolder marks the one folder and leaves its child 4 alone. The
    // folder's note goes to the recycle bin with a NULL folder id.
    ASSERT_TRUE(helper().deleteFolder(3));
    EXPECT_EQ(folder(3).isRecycle, 1);
    EXPECT_EQ(folder(4).isRecycle, 0);
    EXPECT_TRUE(noteState("n3").value("folder_id").isNull());
    EXPECT_EQ(noteState("n3").value("status").toInt(), 2);
    ASSERT_TRUE(helper().deleteFolder(4));  // parent 3 had 0: stays 0
    EXPECT_EQ(folder(3).filesNumber, 0);
    EXPECT_FALSE(helper().moveToRecycle(77));
    EXPECT_FALSE(helper().restoreFromRecycle(77));
    EXPECT_FALSE(helper().deleteFolder(77));
}

TEST_F(FolderRepositoryTest, RealFilesNumberCountsLiveTopLevelNotesOnly) {
    addFolder(1, 0, "f");
    addNote("a", 1);
    addNote("b", 1);
    addNote("archived", 1, 1, 1);
    addNote("recycled", 1, 2);
    addNote("append", 1, 1, 0, "a");
    addNote("elsewhere", 2);
    // Notes a and b count. The archived note, the recycled one, the append record of a and the
    // note in folder 2 do not.
    EXPECT_EQ(helper().getFolderRealFilesNumber(1), 2);
}

TEST_F(FolderRepositoryTest, EveryFoldersCountComesFromOneGroupedQueryOverItsOwnIndex) {
    addFolder(1, 0, "f");
    addFolder(2, 0, "g");
    addFolder(3, 0, "empty");
    addNote("a", 1);
    addNote("b", 1);
    addNote("archived", 1, 1, 1);
    addNote("recycled", 1, 2);
    addNote("append", 1, 1, 0, "a");
    addNote("elsewhere", 2);
    addNote("loose", 0);
    // Adds another user's note to folder 1, which must not be counted, and a note with an empty
    // parent_id to folder 2, which counts as top level just as NULL does.
    ASSERT_TRUE(store()
                    .execute(QStringLiteral("INSERT INTO TABLE_NOTE_LIST (id, unique_id, userId, status, "
                                            "folder_id, is_archive, parent_id) VALUES "
                                            "('other', 'other', 'u2', 1, 1, 0, NULL), "
                                            "('blank', 'blank', 'u1', 1, 2, 0, '')"))
                    .ok());
    const auto counts = db::FolderHelper::getFolderRealFilesNumbers();
    ASSERT_TRUE(counts);
    // Folder 2 reaches 2 through "elsewhere" and "blank". The note in folder 0 produces no entry
    // either.
    EXPECT_EQ(*counts, (QHash<qint64, qint64>{{1, 2}, {2, 2}})) << "an empty folder is absent";
    EXPECT_EQ(counts->value(1), helper().getFolderRealFilesNumber(1));
    EXPECT_EQ(counts->value(2), helper().getFolderRealFilesNumber(2));

    // SQLite reports its chosen plan in the detail column. A covering index holds every column the
    // query needs, so the counts are read without visiting the note rows.
    const auto plan =
        store().select(QStringLiteral("EXPLAIN QUERY PLAN ") + db::FolderHelper::kFolderCountsSql, {"u1"});
    ASSERT_TRUE(plan);
    QStringList steps;
    for (const auto& row : *plan) {
        steps << row.value(QStringLiteral("detail")).toString();
    }
    EXPECT_TRUE(steps.join('|').contains(QStringLiteral("COVERING INDEX idx_note_folder_counts")))
        << steps.join('|').toStdString();
}

TEST_F(FolderRepositoryTest, TransactionRollsBackOnFailure) {
    addFolder(1, 0, "f");
    // The delete succeeds first and the insert then returns false. A false result from the
    // callback undoes both, so folder 1 is still there.
    EXPECT_FALSE(helper().transaction([&] {
        helper().deleteAllUserFolders(1);
        return helper().batchInsertFolders({{{"id", 2}}});  // no name: refused
    }));
    EXPECT_EQ(folder(1).name, "f");
    EXPECT_TRUE(helper().transaction([&] { return helper().deleteAllUserFolders(1) == 1; }));
    EXPECT_TRUE(dao().getAllFolders(1).isEmpty());
}
