/*
 * Covers the typed theme layer: converting themes between JSON and rows, validating them, merging
 * pulled batches, and keeping a theme's links in step with its row. Each test opens the store
 * first, because the helpers, the DAO and `count` all reach it through singletons. Themes belong
 * to the signed-in user, which one test changes halfway to show that rows of another user are out
 * of reach.
 */
#include <QJsonArray>

#include "db/typed/theme_block_relation_dao.h"
#include "db/typed/theme_block_relation_helper.h"
#include "db/typed/theme_dao.h"
#include "db/typed/theme_helper.h"
#include "db/typed/vl_database.h"
#include "store_fixture.h"

using namespace vorlen;
using vorlen::db::ThemeBlockRelationHelper;
using vorlen::db::ThemeHelper;
using vorlen::test::StoreTest;

namespace {

// The creation time is fixed and no `user_id` is set, so a test varies only what it compares. The
// round trip finds such a theme under user 1.
QJsonObject theme(const QString& id, const QString& updated, int status = 1) {
    return QJsonObject{{"unique_id", id},
                       {"theme_name", "T " + id},
                       {"status", status},
                       {"updated_at", updated},
                       {"created_at", "2024-03-05T10:00:00"}};
}

// The query must return a row, as COUNT(*) does, because the result is read without a check.
int count(const QString& sql) {
    return db::DBManager::instance().select(sql)->first().entries().first().second.toInt();
}

}  // namespace

TEST_F(StoreTest, ThemeRoundTripListsAndTimes) {
    // Called for its effect: the singletons used below need the store to be open.
    store();
    // Written with a space and with milliseconds; it comes back with a "T" and .000.
    QJsonObject t = theme("a", "2024-03-05 10:00:00.750");
    t.insert("theme_tags", QJsonArray{"x"});
    t.insert("blocks", QJsonArray{});
    ASSERT_TRUE(ThemeHelper::instance().insert(t));
    const auto back = ThemeHelper::instance().getByThemeId("a");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value("updated_at").toString(), "2024-03-05T10:00:00.000") << "seconds only";
    EXPECT_EQ(back->value("theme_tags").toArray(), QJsonArray{"x"});
    EXPECT_TRUE(back->value("blocks").isNull()) << "an empty list is stored as NULL";
    EXPECT_EQ(db::DBManager::instance().select("SELECT tags FROM themes")->first().value("tags").toString(),
              R"(["x"])");
    // Text that is no JSON array is split at commas. Empty parts are dropped and spaces inside a
    // part are kept, but a bare number gives no list at all.
    EXPECT_EQ(ThemeHelper::parseList(QString("x,,y")), (QStringList{"x", "y"}));
    EXPECT_EQ(ThemeHelper::parseList(QString("a b,c")), (QStringList{"a b", "c"}));
    EXPECT_FALSE(ThemeHelper::parseList(QString("5")));
    QString error;
    const auto row = db::VLDatabase::instance().themeDao().getThemeById("a", 1, &error);
    // The result is nested: both the outer value and the row inside it must be present before the
    // row is read.
    ASSERT_TRUE(row && *row);
    // Nothing is left over after whole thousands, so the 750 milliseconds are missing from the row
    // itself and not just from the JSON.
    EXPECT_EQ((*row)->toJson().value("updatedAt").toInteger() % 1000, 0);
    // The same singletons serve the new user from the next call on, without the store being opened
    // again.
    db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>("u2", 2));
    EXPECT_FALSE(ThemeHelper::instance().getByThemeId("a")) << "another user's theme";
    EXPECT_FALSE(ThemeHelper::instance().updateByThemeId("a", t)) << "no row of this user";
}

TEST_F(StoreTest, ThemeIdAndTitleChecks) {
    store();
    auto& dao = db::VLDatabase::instance().themeDao();
    QString error;
    // 64 characters is the longest theme id accepted; 65 is refused.
    EXPECT_TRUE(dao.insertTheme(ThemeHelper::toDb(theme(QString(64, 'a'), "2024-01-01")), &error))
        << error.toStdString();
    EXPECT_FALSE(dao.insertTheme(ThemeHelper::toDb(theme(QString(65, 'b'), "2024-01-01")), &error));
    QJsonObject noTitle = theme("c", "2024-01-01");
    noTitle.remove("theme_name");
    EXPECT_FALSE(dao.insertTheme(ThemeHelper::toDb(noTitle), &error)) << "empty title";
    // An empty theme id is refused as well.
    EXPECT_FALSE(ThemeHelper::instance().insert(theme("", "2024-01-01")));
    // Same theme id for another user still collides: theme_id is unique over the table.
    QJsonObject other = theme(QString(64, 'a'), "2024-01-01");
    // An explicit owner makes this a theme of user 9, so only the shared theme id can be the cause
    // of the refusal.
    other.insert("user_id", 9);
    EXPECT_FALSE(dao.insertTheme(ThemeHelper::toDb(other), &error));
}

TEST_F(StoreTest, BatchUpsertNewerWinsDeletesAndKeepsCover) {
    store();
    QJsonObject stored = theme("a", "2024-03-05T10:00:00");
    stored.insert("cover", "http://c/1.png");
    stored.insert("localCoverPath", "/local/1.png");
    ASSERT_TRUE(ThemeHelper::instance().insert(stored));
    // Dated 2030, far later than the deletion that arrives for it below.
    ASSERT_TRUE(ThemeHelper::instance().insert(theme("gone", "2030-01-01T00:00:00")));
    // Gives "gone" a link, so the deletion has something to remove besides the theme row.
    ASSERT_EQ(ThemeBlockRelationHelper::instance().syncThemeRelations("gone", {"n1"}), 1);

    QJsonObject older = theme("a", "2024-03-05T09:00:00");
    auto applied = ThemeHelper::instance().batchUpsertFast({older}, true);
    EXPECT_TRUE(applied.isEmpty()) << "an older pulled copy is skipped";
    // Without an update time, a pulled copy cannot replace a stored theme.
    QJsonObject missing = theme("a", "");
    missing.remove("updated_at");
    EXPECT_TRUE(ThemeHelper::instance().batchUpsertFast({missing}, true).isEmpty());

    // An equal time is enough to be applied; only an older copy is skipped. This copy carries no
    // local cover path, but its cover address is the stored one, so the path is kept, in the
    // returned object as well as in the row.
    QJsonObject same = theme("a", "2024-03-05T10:00:00");
    same.insert("cover", "http://c/1.png");
    // "new" has an empty update time too but is applied, since there is no stored theme to compare
    // it with.
    applied = ThemeHelper::instance().batchUpsertFast({same, theme("new", "")}, true);
    ASSERT_EQ(applied.size(), 2);
    EXPECT_EQ(applied[0].value("localCoverPath").toString(), "/local/1.png");
    EXPECT_EQ(ThemeHelper::instance().getByThemeId("a")->value("localCoverPath").toString(), "/local/1.png");
    // A different cover address makes the stored local file outdated, so its path is cleared.
    QJsonObject newCover = theme("a", "2024-03-06T10:00:00");
    newCover.insert("cover", "http://c/2.png");
    ThemeHelper::instance().batchUpsertFast({newCover}, true);
    EXPECT_TRUE(ThemeHelper::instance().getByThemeId("a")->value("localCoverPath").isNull());

    // Status 0 in a pulled theme means deletion. The rows of the theme and its links really go, in
    // contrast to the soft deletion, which keeps and marks them.
    applied = ThemeHelper::instance().batchUpsertFast({theme("gone", "2000-01-01", 0)}, true);
    EXPECT_EQ(applied.size(), 1) << "a deletion needs no date comparison";
    EXPECT_EQ(count("SELECT COUNT(*) FROM themes WHERE theme_id = 'gone'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM theme_block_relations WHERE theme_id = 'gone'"), 0);
    // The list names the upsert first and the deletion second, yet the theme exists afterwards:
    // the order within the batch does not decide.
    ThemeHelper::instance().batchUpsertFast({theme("b", "2024-01-01"), theme("b", "2024-01-01", 0)}, false);
    EXPECT_EQ(count("SELECT COUNT(*) FROM themes WHERE theme_id = 'b'"), 1)
        << "deletion first, then the upsert";
}

TEST_F(StoreTest, SyncThemeRelationsCountsAndRollback) {
    store();
    ASSERT_TRUE(ThemeHelper::instance().insert(theme("t", "2024-01-01")));
    // The repeated "a" and the empty id are dropped, so two of the four entries become links.
    EXPECT_EQ(ThemeBlockRelationHelper::instance().syncThemeRelations("t", {"a", "a", "", "b"}), 2);
    auto row = ThemeHelper::instance().getByThemeId("t");
    // The call also updates the theme row: its note count and block list follow the links written.
    EXPECT_EQ(row->value("note_count").toInt(), 2);
    EXPECT_EQ(row->value("blocks").toArray(), (QJsonArray{"a", "b"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM theme_block_relations WHERE sync_state = 1 AND operation_type = 1"),
              2);
    EXPECT_EQ(ThemeBlockRelationHelper::instance().syncThemeRelations("t", {"a", "b"}), 2) << "repeatable";
    // An empty list removes the links, sets the count to 0 and stores the block list as NULL.
    EXPECT_EQ(ThemeBlockRelationHelper::instance().syncThemeRelations("t", {}), 0);
    row = ThemeHelper::instance().getByThemeId("t");
    EXPECT_EQ(row->value("note_count").toInt(), 0);
    EXPECT_TRUE(row->value("blocks").isNull());
    // No theme row for this user: the links already there stay.
    db::DBManager::instance().execute(
        "INSERT INTO theme_block_relations (user_id, theme_id, block_unique_id) VALUES (1, 'orphan', 'z')");
    // The 0 here means that nothing was done: "z" is still linked and "x" was not added, so the
    // total stays at one.
    EXPECT_EQ(ThemeBlockRelationHelper::instance().syncThemeRelations("orphan", {"x"}), 0);
    EXPECT_EQ(
        count(
            "SELECT COUNT(*) FROM theme_block_relations WHERE theme_id = 'orphan' AND block_unique_id = 'z'"),
        1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM theme_block_relations WHERE theme_id = 'orphan'"), 1);
}

TEST_F(StoreTest, SoftDeleteAndOfflineListing) {
    store();
    ASSERT_TRUE(ThemeHelper::instance().insert(theme("t", "2024-01-01")));
    QString error;
    // The soft deletion called on the DAO directly, for user 1. The theme leaves the normal
    // listing but stays in the offline one, with operation type 3, until it is sent.
    EXPECT_EQ(db::VLDatabase::instance().themeDao().deleteTheme("t", 1, &error), true);
    EXPECT_TRUE(ThemeHelper::instance().listAll().isEmpty());
    ASSERT_EQ(ThemeHelper::instance().listAll(true).size(), 1);
    EXPECT_EQ(ThemeHelper::instance().listAll(true)[0].value("operation_type").toInt(), 3);
}
