/*
 * Exercises RawStoreAccess, the layer that builds SQL from maps of column names and values. Notes
 * are put in through the fixture's store, then read or changed through the static calls, most of
 * which limit themselves to the signed-in user, u1 here. Values are bound and may hold any text,
 * whereas keys become part of the statement and must name real columns. The write tests check that
 * a failure is reported and leaves the earlier rows as they were.
 */
#include "db/raw_store_access.h"

#include "db/store_fixture.h"

namespace vorlen::test {
namespace {

using db::RawStoreAccess;
using db::RowMap;

class RawStoreAccessTest : public StoreTest {
protected:
    // Stores a live note: status 1, not archived, not pinned. The ASSERT ends only this helper
    // when it fails, so the calling test carries on and fails at its own checks.
    void addNote(const QString& uid, const QString& user, qint64 created, const QString& title = {}) {
        ASSERT_TRUE(store()
                        .insert("TABLE_NOTE_LIST", RowMap{{"id", uid},
                                                          {"unique_id", uid},
                                                          {"userId", user},
                                                          {"status", 1},
                                                          {"is_archive", 0},
                                                          {"is_top", 0},
                                                          {"title", title},
                                                          {"create_time", created}})
                        .ok());
    }
};

TEST_F(RawStoreAccessTest, HostileValuesAreBoundAndStoredVerbatim) {
    const QStringList values = {"it's", "say \"hi\"", "x'; DROP TABLE TABLE_NOTE_LIST;--", "笔记 ✓"};
    for (int i = 0; i < values.size(); ++i) {
        addNote(QString("n%1").arg(i), "u1", i, values[i]);
    }
    for (const QString& v : values) {
        // Each value is searched for as well as stored, so quoting has to hold in the WHERE clause
        // too. One exact match per value shows that none was altered or read as SQL.
        auto rows = RawStoreAccess::findConditions(RowMap{{"title", v}});
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), 1) << v.toStdString();
        EXPECT_EQ(rows->first().value("title").toString(), v);
    }
    // All four notes are still there, so the DROP TABLE text stayed a plain title.
    EXPECT_EQ(RawStoreAccess::getCount({}).value_or(-1), 4);
}

TEST_F(RawStoreAccessTest, KeysThatAreNotColumnsAreRefused) {
    addNote("a", "u1", 1);
    QString error;
    // Pasted into the statement, this key would match every row. Refusing it gives no result and
    // an error text, which callers can tell apart from an empty list.
    EXPECT_FALSE(RawStoreAccess::findConditions(RowMap{{"title = '' OR 1=1 --", 1}}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(RawStoreAccess::getCount(RowMap{{"nope", 1}}));
    EXPECT_FALSE(RawStoreAccess::find("TABLE_NOTE_LIST", RowMap{{"1=1 OR id", 1}}));
    // findCount returns a plain list, so here a refused key looks the same as no match.
    EXPECT_TRUE(RawStoreAccess::findCount("TABLE_NOTE_LIST", RowMap{{"x;--", 1}}, 10,
                                          RawStoreAccess::PageOrder::CreateTimeDesc)
                    .isEmpty());
}

TEST_F(RawStoreAccessTest, QueriesAreScopedToTheSignedInUser) {
    addNote("a", "u1", 1);
    addNote("b", "u2", 2);
    addNote("c", "u1", 3);
    EXPECT_EQ(RawStoreAccess::getCount({}).value_or(-1), 2);
    // A list value matches any of its members. b is asked for by name but belongs to u2, so two of
    // the three come back.
    auto rows = RawStoreAccess::findConditions(RowMap{{"unique_id", QVariantList{"a", "b", "c"}}});
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 2);
    // query takes the map by reference and writes the user's id into it, so callers see their own
    // map changed.
    RowMap asked{{"unique_id", "b"}};
    EXPECT_TRUE(RawStoreAccess::query(asked).isEmpty());
    EXPECT_EQ(asked.value("userId").toString(), "u1");
    auto found = RawStoreAccess::find("TABLE_NOTE_LIST", RowMap{{"status", 1}});
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 2);
    EXPECT_EQ(found->first().value("unique_id").toString(), "c");  // newest first
}

TEST_F(RawStoreAccessTest, PagesSkipEarlierRows) {
    for (int i = 0; i < 50; ++i) {
        // Padding to two digits makes the names sort like the times: n00 is the oldest and n49 the
        // newest.
        addNote(QString("n%1").arg(i, 2, 10, QChar('0')), "u1", 1000 + i);
    }
    // Pages count from 1. Newest first, page 3 of 20 skips the 40 rows n49 to n10 and leaves ten,
    // n09 to n00.
    auto page = RawStoreAccess::findCount("TABLE_NOTE_LIST", RowMap{{"status", 1}}, 20,
                                          RawStoreAccess::PageOrder::CreateTimeDesc, 3);
    ASSERT_EQ(page.size(), 10);
    EXPECT_EQ(page.first().value("unique_id").toString(), "n09");
}

TEST_F(RawStoreAccessTest, FailingStatementRollsBackAndIsReported) {
    addNote("a", "u1", 1);
    EXPECT_FALSE(RawStoreAccess::executeSql("UPDATE nowhere SET x = ?", {1}).ok());
    // the text runs as given: a double-quoted name stays an identifier
    ASSERT_TRUE(RawStoreAccess::executeSql("UPDATE TABLE_NOTE_LIST SET title = \"unique_id\"").ok());
    EXPECT_EQ(RawStoreAccess::findConditions(RowMap{{"title", "a"}})->size(), 1);
    // Clears the title so that the value expected after the rollback is known.
    ASSERT_TRUE(RawStoreAccess::executeSql("UPDATE TABLE_NOTE_LIST SET title = ''").ok());
    // The callback's result decides the outcome. Its first update succeeds and its second
    // statement fails, so handing that failure back must undo the update as well; the title read
    // below is still empty.
    const bool committed = RawStoreAccess::outsideSql([](db::DBManager& m) {
        if (auto r = m.execute("UPDATE TABLE_NOTE_LIST SET title = ? WHERE unique_id = ?", {"changed", "a"});
            !r.ok()) {
            return r;
        }
        return m.execute("INSERT INTO nowhere VALUES (1)");
    });
    EXPECT_FALSE(committed);
    auto rows = RawStoreAccess::findConditions(RowMap{{"unique_id", "a"}});
    ASSERT_TRUE(rows && rows->size() == 1);
    EXPECT_EQ(rows->first().value("title").toString(), "");
}

TEST_F(RawStoreAccessTest, UpdateBlockListReportsFailureAndStoresNothing) {
    addNote("a", "u1", 1);
    addNote("b", "u1", 2);
    ContentBean a;
    a.unique_id = "a";
    a.id = "a";
    a.userId = "u1";
    a.title = "A2";
    ContentBean b = a;
    b.unique_id = "b";
    b.id = "b";
    b.title = "B2";
    EXPECT_TRUE(RawStoreAccess::updateBlockList("u1", {a, b}));
    EXPECT_EQ(RawStoreAccess::findConditions(RowMap{{"title", "B2"}})->size(), 1);
    // a note row that cannot be stored fails the whole list
    ASSERT_TRUE(store()
                    .execute("CREATE TRIGGER no_c BEFORE UPDATE ON TABLE_NOTE_LIST WHEN NEW.title = 'bad' "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .ok());
    // The trigger refuses only b. ABORT undoes just the statement it stops, so a's new title can
    // vanish only if the whole list runs in one transaction.
    a.title = "A3";
    b.title = "bad";
    EXPECT_FALSE(RawStoreAccess::updateBlockList("u1", {a, b}));
    EXPECT_EQ(RawStoreAccess::findConditions(RowMap{{"title", "A3"}})->size(), 0);
}

TEST_F(RawStoreAccessTest, DeleteListRemovesOnlyTheUsersLinksOfTheNotes) {
    for (const auto& [uid, user] : QList<QPair<QString, QString>>{{"a", "u1"}, {"b", "u1"}, {"a", "u2"}}) {
        ASSERT_TRUE(
            store()
                .insert("TABLE_BLOCK_TAG", RowMap{{"unique_id", uid}, {"name", "t"}, {"userId", user}})
                .ok());
    }
    // The blank and the repeated id must do no harm. Only the link of a and u1 goes; b's link and
    // u2's link to the same note stay, in that order by id.
    ASSERT_TRUE(RawStoreAccess::deleteList({"a", "", "a"}, RowMap{{"userId", "u1"}}).ok());
    auto left = store().select("SELECT unique_id, userId FROM TABLE_BLOCK_TAG ORDER BY id");
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 2);
    EXPECT_EQ(left->at(1).value("userId").toString(), "u2");
}

TEST(RawStoreHelpers, EscapeLikeAndChunks) {
    // The percent sign, the underscore and the backslash itself each gain a backslash, so LIKE
    // takes them literally.
    EXPECT_EQ(RawStoreAccess::escapeLike("50%_a\\b"), "50\\%\\_a\\\\b");
    QStringList ids;
    for (int i = 0; i < 1201; ++i) {
        // i % 1100 repeats the first 101 numbers, and every number is followed by a blank.
        // Dropping both leaves 1100 ids, cut into 500, 500 and 100.
        ids << QString::number(i % 1100) << "";
    }
    const auto set = RawStoreAccess::idSet(ids);
    EXPECT_EQ(set.size(), 1100);
    const auto parts = RawStoreAccess::chunks(set);
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[2].size(), 100);
}

}  // namespace
}  // namespace vorlen::test
