/*
 * Exercises renaming, merging, deleting and listing tags against the test store. The fixture
 * helpers insert tag, note and link rows directly for user u1 and build matching in-memory beans.
 * Each test then calls `TagOperations` or `TagActionHelper` and reads the tables back with plain
 * SQL. A link refers to its tag by name, so a rename or merge has to change the tag table, the
 * link table and the passed notes together.
 */
#include "db/tag_operations.h"

#include "db/raw_store_access.h"
#include "db/store_fixture.h"
#include "db/tag_action_helper.h"

namespace vorlen::test {
namespace {

using db::RowMap;
using db::TagActionHelper;
using db::TagOperations;

class TagOperationsTest : public StoreTest {
protected:
    // `original_name` starts out NULL, so a value found there later was written by the operation
    // under test.
    void addTag(const QString& name, qint64 sort = 0, qint64 pinned = 0, const QString& user = "u1") {
        ASSERT_TRUE(store()
                        .insert("TABLE_TAG_LIST", RowMap{{"name", name},
                                                         {"userId", user},
                                                         {"sort", sort},
                                                         {"is_pinned", pinned},
                                                         {"is_deleted", 0},
                                                         {"original_name", QVariant()}})
                        .ok());
    }
    // The same string serves as `id` and `unique_id`, so `link("n1", ...)` and `note("n1", ...)`
    // both meet this row.
    void addNote(const QString& uid, qint64 archive = 0, qint64 vault = 0) {
        ASSERT_TRUE(store()
                        .insert("TABLE_NOTE_LIST", RowMap{{"id", uid},
                                                          {"unique_id", uid},
                                                          {"userId", "u1"},
                                                          {"status", 1},
                                                          {"is_archive", archive},
                                                          {"is_vault", vault},
                                                          {"is_top", 0}})
                        .ok());
    }
    // Writes the link row alone; the tag and the note have to be added separately.
    void link(const QString& uid, const QString& name) {
        ASSERT_TRUE(
            store()
                .insert("TABLE_BLOCK_TAG", RowMap{{"unique_id", uid}, {"name", name}, {"userId", "u1"}})
                .ok());
    }
    // Builds a bean in memory and stores nothing. The operations take such beans as the notes to
    // write along with the tag change.
    ContentBean note(const QString& uid, const QString& title) {
        ContentBean n;
        n.unique_id = uid;
        n.id = uid;
        n.userId = "u1";
        n.title = title;
        return n;
    }
    TagList tag(const QString& name) {
        TagList t;
        t.name = name;
        t.userId = "u1";
        return t;
    }
    // Answers -1 when the query fails or yields no integer, so a broken query cannot pass for an
    // expected count of 0.
    qint64 count(const QString& sql, const QVariantList& v = {}) {
        auto rows = store().select(sql, v);
        return rows ? db::RawStoreAccess::firstIntValue(*rows).value_or(-1) : -1;
    }
};

TEST_F(TagOperationsTest, RenameClashRollsBackTagsLinksAndNotes) {
    addTag("a");
    addTag("b");
    addNote("n1");
    link("n1", "a");
    BlockTagModel l;
    l.unique_id = "n1";
    l.name = "b";
    l.userId = "u1";
    // "b" is already a tag of u1, so the rename fails. The three counts show that nothing of it
    // stays: tag "a" and its link are still there, and the note did not get its new title.
    EXPECT_FALSE(TagOperations::tagRename("a", tag("b"), "u1", {note("n1", "renamed")}, {l}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE_TAG_LIST WHERE name = 'a'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE_BLOCK_TAG WHERE name = 'a'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE_NOTE_LIST WHERE title = 'renamed'"), 0);

    // The same call with the free name "c" succeeds, which shows that the clash alone stopped the
    // first one. The link passed in replaces the old one to "a".
    EXPECT_TRUE(TagOperations::tagRename("a", tag("c"), "u1", {note("n1", "renamed")}, {[] {
                                             BlockTagModel m;
                                             m.unique_id = "n1";
                                             m.name = "c";
                                             m.userId = "u1";
                                             return m;
                                         }()}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE_BLOCK_TAG WHERE name = 'c' AND unique_id = 'n1'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE_NOTE_LIST WHERE title = 'renamed'"), 1);
}

TEST_F(TagOperationsTest, MergeLeavesOneTargetLinkPerNoteAndRecordsItPending) {
    addTag("x");
    addTag("y");
    addTag("t");
    addNote("n1");
    addNote("n2");
    link("n1", "x");
    link("n1", "y");
    link("n2", "y");
    link("n2", "t");
    // The links cover two ways to get a duplicate: n1 has two sources, x and y, that both turn
    // into t, and n2 has y beside an existing link to t. The target is also listed among the
    // sources and must survive its own merge.
    EXPECT_TRUE(
        TagOperations::tagMerge({tag("x"), tag("y"), tag("t")}, "t", "u1", {note("n1", ""), note("n2", "")}));
    for (const QString uid : {"n1", "n2"}) {
        EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE_BLOCK_TAG WHERE unique_id = ? AND name = 't'", {uid}), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE_BLOCK_TAG WHERE unique_id = ? AND name != 't'", {uid}),
                  0);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE_TAG_LIST WHERE name IN ('x', 'y')"), 0);
    auto target = store().select("SELECT original_name, sendState FROM TABLE_TAG_LIST WHERE name = 't'");
    ASSERT_TRUE(target && target->size() == 1);
    // The merged names are kept as a JSON array in the order they were passed, without the target
    // itself.
    EXPECT_EQ(target->first().value("original_name").toString(), "[\"x\",\"y\"]");
    EXPECT_EQ(target->first().value("sendState").toInt(), 0);

    // into a new target, without isSync
    addTag("p");
    // No row named "q" was added, so the merge has to create the target. An empty note list is
    // accepted.
    EXPECT_TRUE(TagOperations::tagMerge({tag("p")}, "q", "u1", {}));
    auto q = store().select("SELECT original_name, sendState FROM TABLE_TAG_LIST WHERE name = 'q'");
    ASSERT_TRUE(q && q->size() == 1);
    EXPECT_EQ(q->first().value("original_name").toString(), "[\"p\"]");
    EXPECT_EQ(q->first().value("sendState").toInt(), 0);
    // nothing to merge and bad input
    EXPECT_TRUE(TagOperations::tagMerge({tag("q")}, "q", "u1", {}));
    // Having only the target as source counts as success with nothing to do, but an empty source
    // list or an empty target name is refused.
    EXPECT_FALSE(TagOperations::tagMerge({}, "q", "u1", {}));
    EXPECT_FALSE(TagOperations::tagMerge({tag("q")}, "", "u1", {}));
}

TEST_F(TagOperationsTest, BatchDeleteWithoutSyncMarksRowsAndKeepsNotes) {
    addTag("a");
    addTag("b");
    addNote("n1");
    link("n1", "a");
    link("n1", "b");
    QList<ContentBean> none;
    // An empty tag list is reported as failure, not as a deletion of nothing.
    EXPECT_FALSE(TagOperations::tagBatchDelete({}, "u1", none, false));
    QList<ContentBean> notes{note("n1", "kept")};
    EXPECT_TRUE(TagOperations::tagBatchDelete({tag("a"), tag("b")}, "u1", notes, false));
    auto n = store().select("SELECT noteStatus, isUploadSuccess FROM TABLE_NOTE_LIST WHERE unique_id = 'n1'");
    ASSERT_TRUE(n && n->size() == 1);
    // The bean passed in sets neither field, so the deletion itself marks the note as edited and
    // not yet uploaded.
    EXPECT_EQ(n->first().value("noteStatus").toInt(), int(BlockActiveType::edit));
    EXPECT_EQ(n->first().value("isUploadSuccess").toInt(), int(UploadStatusType::notUpload));
    // The links are really removed, while the tag rows below stay and are only marked.
    EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE_BLOCK_TAG WHERE unique_id = 'n1'"), 0);
    auto tags =
        store().select("SELECT name, is_deleted, sendState, original_name FROM TABLE_TAG_LIST ORDER BY id");
    ASSERT_TRUE(tags && tags->size() == 2);
    EXPECT_EQ(tags->at(0).value("is_deleted").toInt(), 1);
    EXPECT_EQ(tags->at(1).value("is_deleted").toInt(), 1);
    EXPECT_EQ(tags->at(0).value("sendState").toInt(), 0);
    // The names of the whole batch go onto the first tag's row; the second keeps its NULL.
    EXPECT_EQ(tags->at(0).value("original_name").toString(), "[\"a\",\"b\"]");
    EXPECT_TRUE(tags->at(1).value("original_name").isNull());
    EXPECT_TRUE(TagActionHelper::instance().getTagList().isEmpty());
}

TEST_F(TagOperationsTest, TagListOrderCountsAndNextSort) {
    // With no tags stored, numbering starts at 1.
    EXPECT_EQ(TagActionHelper::instance().getNextTagSort(), 1);
    addTag("old", 3);
    addTag("high", 7);
    addTag("pin", 0, 1);
    // Pinned and with the highest sort, this tag of u2 would lead the list and push the next sort
    // to 100 if the user were not part of the query.
    addTag("theirs", 99, 1, "u2");
    addNote("live");
    addNote("arch", 1);
    addNote("vault", 0, 1);
    link("live", "old");
    link("arch", "high");
    link("vault", "high");
    const auto list = TagActionHelper::instance().getTagList();
    ASSERT_EQ(list.size(), 3);
    // A pinned tag comes first even with sort 0; the others follow by falling sort, 7 before 3.
    EXPECT_EQ(list[0].name.value_or(""), "pin");
    EXPECT_EQ(list[1].name.value_or(""), "high");
    // "high" is linked only to an archived and a vault note, and neither counts in the list. "old"
    // has the one live note.
    EXPECT_EQ(list[1].block_count.value_or(-1), 0);
    EXPECT_EQ(list[2].block_count.value_or(-1), 1);
    // The highest sort of u1 is 7, so the next one is 8.
    EXPECT_EQ(TagActionHelper::instance().getNextTagSort(), 8);
    // Of the two notes linked to "high", the archived one is left out here as well, which leaves
    // the vault note.
    EXPECT_EQ(TagActionHelper::instance().getTagBlockNum(tag("high")), 1);  // safety-box notes count here
    // The empty name in the list does not make the deletion of "high" fail.
    EXPECT_TRUE(TagOperations::tagBatchRealDelete({"high", ""}, "u1"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE_BLOCK_TAG WHERE name = 'high'"), 0);
}

}  // namespace
}  // namespace vorlen::test
