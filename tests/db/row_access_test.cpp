/*
 * Covers the row-level calls of DBManager and the helpers over it, from plain inserts to change
 * events. Rows travel as maps from column name to value; names are checked against the schema
 * before they enter a statement, and values are bound. Writes report through a DbResult, while
 * several finders return a plain list that is empty on bad input. Changes to notes and drafts
 * reach the listener once the write is done, and inside a transaction they are held back until it
 * commits.
 */
#include "db/db_action_helper.h"
#include "store_fixture.h"

using namespace vorlen;
using vorlen::db::RowMap;
using vorlen::test::StoreTest;

namespace {

// The id and the unique id are the same, so a second call with the same uid describes the same
// note with new text.
RowMap note(const QString& uid, const QString& text = "t") {
    return RowMap{
        {"id", uid},         {"unique_id", uid},           {"userId", "u1"}, {"status", 1}, {"type", "1"},
        {"searchStr", text}, {"create_time", "1700000000"}};
}

}  // namespace

TEST_F(StoreTest, NoteInsertWithKnownUniqueIdUpdatesInPlace) {
    ASSERT_TRUE(db::DBActionHelper::insert("TABLE_NOTE_LIST", note("a", "first")).ok());
    const auto before = store().select("SELECT auto_id FROM TABLE_NOTE_LIST WHERE unique_id = 'a'");
    ASSERT_TRUE(db::DBActionHelper::insert("TABLE_NOTE_LIST", note("a", "second")).ok());
    const auto after = store().select("SELECT auto_id, searchStr FROM TABLE_NOTE_LIST WHERE unique_id = 'a'");
    ASSERT_EQ(after->size(), 1);
    // The row keeps its auto_id, so the second insert updated it; deleting and inserting again
    // could have given it a new one.
    EXPECT_EQ(after->first().value("auto_id"), before->first().value("auto_id"));
    EXPECT_EQ(after->first().value("searchStr").toString(), "second");
    ASSERT_TRUE(db::DBActionHelper::insert("TABLE_NOTE_LIST", note("b")).ok());
    EXPECT_EQ(store().select("SELECT * FROM TABLE_NOTE_LIST")->size(), 2);
}

TEST_F(StoreTest, InsertListIsAllOrNothing) {
    auto& m = store();
    db::Rows rows;
    for (int i = 0; i < 5; ++i) {
        // The third row repeats a name already stored for u1, so the list fails after two rows
        // that would have been accepted.
        rows.append(RowMap{{"name", i == 2 ? QString("dup") : QString("t%1").arg(i)}, {"userId", "u1"}});
    }
    ASSERT_TRUE(m.insert("TABLE_TAG_LIST", RowMap{{"name", "dup"}, {"userId", "u1"}}).ok());
    const db::DbResult r = m.insertList("TABLE_TAG_LIST", rows);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.error().message.contains("UNIQUE")) << r.error().message.toStdString();
    // Only the row stored beforehand is left: t0 and t1 were undone along with the failing row.
    EXPECT_EQ(m.select("SELECT * FROM TABLE_TAG_LIST")->size(), 1);
    // An empty list is refused, not treated as a success with nothing to do.
    EXPECT_FALSE(m.insertList("TABLE_TAG_LIST", {}).ok());
}

TEST_F(StoreTest, WritesWithoutConditionsChangeNothingAndReportIt) {
    auto& m = store();
    ASSERT_TRUE(m.insert("TABLE_TAG_LIST", RowMap{{"name", "a"}, {"userId", "u1"}}).ok());
    // Without conditions an update would reach every row of the table, so it is refused before
    // anything runs. The delete below follows the same rule.
    const db::DbResult upd = m.updateByFields("TABLE_TAG_LIST", {}, RowMap{{"name", "b"}});
    EXPECT_FALSE(upd.ok());
    EXPECT_EQ(upd.error().message, "Conditions cannot be null or empty to prevent updating all rows.");
    EXPECT_FALSE(m.deleteRows("TABLE_TAG_LIST", {}).ok());
    EXPECT_FALSE(m.updateById("TABLE_TAG_LIST", RowMap{{"name", "c"}}).ok()) << "a row without id";
    // The key column is named, but the row holds no value for it, so there is nothing to tell
    // which row is meant.
    EXPECT_FALSE(m.update("TABLE_TAG_LIST", RowMap{{"name", "c"}}, "id").ok());
    auto rows = m.select("SELECT name FROM TABLE_TAG_LIST");
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->first().value("name").toString(), "a");
}

TEST_F(StoreTest, NamesOutsideTheSchemaAreRefusedAndValuesStoredVerbatim) {
    auto& m = store();
    // The injected text sits in the column name, which cannot be bound as a value. Only the check
    // against the schema can stop it, and the same goes for the table name below.
    EXPECT_FALSE(
        m.insert("TABLE_TAG_LIST", RowMap{{"name) VALUES ('x'); DROP TABLE TABLE_TAG_LIST; --", "a"}}).ok());
    EXPECT_FALSE(m.insert("TABLE_TAG_LIST; DROP TABLE x", RowMap{{"name", "a"}}).ok());
    EXPECT_FALSE(
        m.updateByFields("TABLE_TAG_LIST", RowMap{{"1=1 OR name", "a"}}, RowMap{{"name", "b"}}).ok());
    // Mixes both kinds of quotes, a statement end, a comment mark, LIKE wildcards and a backslash.
    // It has to survive as a stored value, as a condition and as an updated value.
    const QString nasty = R"(it's "quoted"; DROP TABLE TABLE_TAG_LIST; -- %_\)";
    ASSERT_TRUE(m.insert("TABLE_TAG_LIST", RowMap{{"name", nasty}, {"userId", "u1"}}).ok());
    auto found = m.findOne("TABLE_TAG_LIST", RowMap{{"name", nasty}});
    ASSERT_TRUE(found && found->size() == 1);
    EXPECT_EQ(found->first().value("name").toString(), nasty);
    EXPECT_TRUE(
        m.updateByFields("TABLE_TAG_LIST", RowMap{{"name", nasty}}, RowMap{{"original_name", nasty}}).ok());
    EXPECT_EQ(m.findOne("TABLE_TAG_LIST", RowMap{{"original_name", nasty}})->size(), 1);
}

TEST_F(StoreTest, FindOneOrGroupAndFindOrconditionNullTerms) {
    auto& m = store();
    m.insert("TABLE_TAG_LIST", RowMap{{"name", "a"}, {"userId", "u1"}, {"status", "1"}});
    // No status is given here, so the column is NULL, which the search for NULL further down
    // relies on.
    m.insert("TABLE_TAG_LIST", RowMap{{"name", "b"}, {"original_name", "a2"}, {"userId", "u1"}});
    m.insert("TABLE_TAG_LIST", RowMap{{"name", "c"}, {"userId", "u1"}, {"status", "0"}});
    // The third argument is a group joined by OR: the first row matches by name and the second by
    // original_name.
    auto rows = m.findOne("TABLE_TAG_LIST", {}, RowMap{{"name", "a"}, {"original_name", "a2"}});
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 2);
    // In SQL nothing equals NULL, so a null in the list turns into IS NULL and binds no value.
    // That leaves 1 as the only bound value; the clause then finds a and b but not c.
    const auto clause = db::DBManager::getOrQueryString(RowMap{{"status", QVariantList{1, QVariant()}}});
    ASSERT_TRUE(clause);
    EXPECT_EQ(clause->first, "(status = ? OR status IS NULL)");
    EXPECT_EQ(clause->second, QVariantList{1});
    EXPECT_EQ(
        m.findOrcondition("TABLE_TAG_LIST", RowMap{{"status", QVariantList{1, QVariant()}}}, "name").size(),
        2);
    // An empty list of values matches nothing. Dropping the term instead would return the whole
    // table.
    EXPECT_TRUE(m.findOrcondition("TABLE_TAG_LIST", RowMap{{"status", QVariantList{}}}).isEmpty());
    EXPECT_TRUE(m.findOrcondition("TABLE_TAG_LIST", {}).isEmpty());
}

TEST_F(StoreTest, QueryListBuildsWhereAndMatchesLiterally) {
    auto& m = store();
    m.insert("TABLE_SEARCH_LIST", RowMap{{"content", "100%"}, {"userId", "u1"}, {"create_time", "2"}});
    m.insert("TABLE_SEARCH_LIST", RowMap{{"content", "1000"}, {"userId", "u1"}, {"create_time", "1"}});
    m.insert("TABLE_SEARCH_LIST", RowMap{{"content", "a_b"}, {"userId", "u2"}, {"create_time", "3"}});
    EXPECT_EQ(m.queryList("TABLE_SEARCH_LIST", {.orderBy = "create_time DESC"}).size(), 3);
    // As a bare LIKE pattern "100%" would also match "1000". A single hit shows that the percent
    // sign of the search term is escaped.
    auto hits =
        m.queryList("TABLE_SEARCH_LIST", {.searchTerm = "100%", .likeString = "content", .orderBy = "id"});
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits.first().value("content").toString(), "100%");
    EXPECT_EQ(m.queryList("TABLE_SEARCH_LIST", {.orderBy = "id", .where = "userId = 'u2'"}).size(), 1);
    // The user condition and the list of values must both hold. "a_b" is in the list but belongs
    // to u2, so only "100%" is left.
    auto scoped = m.queryList("TABLE_SEARCH_LIST", {.conditions = RowMap{{"userId", "u1"}},
                                                    .orList = QVariantList{"100%", "a_b"},
                                                    .orParam = "content",
                                                    .orderBy = "id"});
    EXPECT_EQ(scoped.size(), 1);
    EXPECT_EQ(m.selectSql("SELECT * FROM TABLE_SEARCH_LIST WHERE content = ?", {"1000"}).size(), 1);
    const auto quoted = m.selectSql(R"(SELECT '"' AS q)");
    ASSERT_EQ(quoted.size(), 1) << "the statement text is not rewritten";
    EXPECT_EQ(quoted.first().value("q").toString(), "\"");
}

TEST_F(StoreTest, OneChangeEventPerNoteRowAfterTheStatement) {
    auto& m = store();
    bool sawRowInListener = false;
    // Stays installed for the rest of the test and holds references to its locals. Each event
    // overwrites the flag, so the flag speaks only for the latest one.
    m.setChangeListener([&](const db::DbChange& c) {
        changes.append(c);
        // Listeners may query: the row is already there.
        sawRowInListener =
            m.select("SELECT * FROM TABLE_NOTE_LIST WHERE auto_id = ?", {c.rowId})->size() == 1;
    });
    ASSERT_TRUE(m.insertNote("TABLE_NOTE_LIST", note("a")).ok());
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].kind, db::DbChange::Kind::Insert);
    EXPECT_EQ(changes[0].table, "TABLE_NOTE_LIST");
    EXPECT_TRUE(sawRowInListener);
    changes.clear();
    m.insert("TABLE_TAG_LIST", RowMap{{"name", "x"}});
    EXPECT_TRUE(changes.isEmpty()) << "tag rows announce nothing";
    m.insertNote("TABLE_NOTE_LIST", note("b"));
    // The insert of b was needed only as a second row, so its event is dropped before counting.
    changes.clear();
    // A transaction touching one row twice and another once announces two rows, after COMMIT.
    auto r = m.transaction([&] {
        m.execute("UPDATE TABLE_NOTE_LIST SET searchStr = 'x' WHERE unique_id = 'a'");
        m.execute("UPDATE TABLE_NOTE_LIST SET searchStr = 'y' WHERE unique_id = 'a'");
        m.execute("UPDATE TABLE_NOTE_LIST SET searchStr = 'z' WHERE unique_id = 'b'");
        // Three statements have run, but a listener told now could act on changes that may still
        // be rolled back.
        EXPECT_TRUE(changes.isEmpty());
        return db::DbResult::success();
    });
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(changes.size(), 2);
    changes.clear();
    // Drafts are announced as notes are, unlike the tag rows above.
    m.execute(
        "INSERT INTO noteDrafts (noteId, content, medias, createdAt, updatedAt) VALUES ('a', '', '', 1, 1)");
    EXPECT_EQ(changes.size(), 1);
    changes.clear();
    m.transaction([&] {
        m.execute("UPDATE TABLE_NOTE_LIST SET searchStr = 'q'");
        // Returning a failure is what rolls the transaction back; the update before it did succeed
        // and touched both notes.
        return db::dbFailure("rolled back");
    });
    EXPECT_TRUE(changes.isEmpty()) << "a rolled-back change is not announced";
}

TEST_F(StoreTest, LocalDataByUniqueId) {
    store().insert("TABLE_NOTE_LOCAL_DATA", RowMap{{"unique_id", "a"}, {"realtime_list", "[]"}});
    auto row = db::NoteLocalDataActionHelper::instance().getDataByUniqueId("a");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("realtime_list").toString(), "[]");
    // An unknown id gives an empty result, which callers must test before reading the row.
    EXPECT_FALSE(db::NoteLocalDataActionHelper::instance().getDataByUniqueId("zz"));
}
