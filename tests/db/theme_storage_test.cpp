/*
 * Checks how themes and their links to notes are searched, deleted, listed for sending and
 * upserted in the store. Themes are inserted through `ThemeHelper`, whose JSON keys differ from
 * the column names: `unique_id` is read back as `theme_id` and `theme_name` as `title`. Links are
 * inserted with plain SQL, so a test can set up states such as a link without a theme. Results are
 * read through the helpers and DAOs or straight from the tables.
 */
#include "db/typed/theme_block_relation_dao.h"
#include "db/typed/theme_block_relation_helper.h"
#include "db/typed/theme_dao.h"
#include "db/typed/theme_helper.h"
#include "db/typed/vl_database.h"
#include "store_fixture.h"

using namespace vorlen;
using vorlen::db::ThemeBlockRelationHelper;
using vorlen::db::ThemeHelper;
using vorlen::db::ThemeSortType;
using vorlen::test::StoreTest;

namespace {

class ThemeStorageTest : public StoreTest {
protected:
    // `updated` also serves as the creation time, so both sort orders follow one argument. The
    // note count of 4 and the remark are there to show later whether an operation left them alone.
    void addTheme(const QString& id, const QString& title, const QString& updated, int status = 1,
                  int syncState = 0, qint64 user = 1) {
        const QJsonObject t{{"unique_id", id},       {"theme_name", title},   {"status", status},
                            {"updated_at", updated}, {"created_at", updated}, {"sync_state", syncState},
                            {"user_id", user},       {"note_count", 4},       {"remark", "r-" + id}};
        ASSERT_TRUE(ThemeHelper::instance().insert(t)) << id.toStdString();
    }
    // Status runs the other way round than for themes: a link with 0 is live and one with 1 is
    // removed, while a theme with 1 is live and one with 0 is deleted. The sync columns are left
    // to their defaults.
    void addLink(const QString& theme, const QString& note, int status = 0, qint64 user = 1) {
        ASSERT_TRUE(store()
                        .execute("INSERT INTO theme_block_relations (user_id, theme_id, block_unique_id, "
                                 "status) VALUES (?, ?, ?, ?)",
                                 {user, theme, note, status})
                        .ok());
    }
    // Looks up by theme id alone, whoever owns the row, so it can also show another user's theme.
    // The map is empty if there is no such row.
    db::RowMap themeRow(const QString& id) {
        const auto rows = store().select("SELECT * FROM themes WHERE theme_id = ?", {id});
        return rows && !rows->isEmpty() ? rows->first() : db::RowMap{};
    }
    QStringList titles(const QList<QJsonObject>& themes) {
        QStringList out;
        for (const QJsonObject& t : themes) {
            out.append(t.value("theme_name").toString());
        }
        return out;
    }
    // Only for queries that are sure to return a row, as COUNT(*) does, since the result is read
    // without a check.
    int count(const QString& sql) { return store().select(sql)->first().entries().first().second.toInt(); }
};

}  // namespace

TEST_F(ThemeStorageTest, SearchMatchesWildcardsLiterallyAndSortsByChoice) {
    addTheme("a", "50%", "2024-01-03T00:00:00");
    addTheme("b", "50 apples", "2024-01-01T00:00:00");
    addTheme("c", "a_b", "2024-01-02T00:00:00");
    addTheme("d", "axb", "2024-01-04T00:00:00");
    addTheme("e", "back\\slash", "2024-01-05T00:00:00");
    // Belongs to user 2, which is why the blank search below finds five themes and not six.
    addTheme("f", "其他用户", "2024-01-06T00:00:00", 1, 0, 2);
    auto& h = ThemeHelper::instance();
    // Taken as a wildcard, the percent sign would also match "50 apples", and the underscore in
    // the next search would also match "axb".
    EXPECT_EQ(titles(h.listAll(false, QString("50%"))), QStringList{"50%"});
    EXPECT_EQ(titles(h.listAll(false, QString("a_b"))), QStringList{"a_b"});
    // The backslash is the escape character of the pattern, so it has to be escaped itself to be
    // found.
    EXPECT_EQ(titles(h.listAll(false, QString("k\\s"))), QStringList{"back\\slash"});
    EXPECT_EQ(titles(h.listAll(false, QString(" A_B "))), QStringList{"a_b"}) << "trimmed, ASCII case";
    EXPECT_EQ(h.listAll(false, QString("   ")).size(), 5) << "blank adds no condition";
    // The themes are dated 1 to 5 January in the order b, c, a, d, e, which is not the order of
    // insertion.
    EXPECT_EQ(titles(h.listAll(false, {}, ThemeSortType::updatedAtAsc)),
              (QStringList{"50 apples", "a_b", "50%", "axb", "back\\slash"}));
    EXPECT_EQ(titles(h.listAll(false, QString("50"), ThemeSortType::createdAtDesc)),
              (QStringList{"50%", "50 apples"}));
    // Each of the three special characters gets a backslash in front: the four characters a\%_
    // become a\\\%\_.
    EXPECT_EQ(db::ThemeDao::escapeLike("a\\%_"), "a\\\\\\%\\_");
}

TEST_F(ThemeStorageTest, SoftDeleteMarksThemeAndLinksOrRollsBackWhenTheThemeIsMissing) {
    addTheme("lonely", "L", "2024-01-01T00:00:00");
    addTheme("linked", "K", "2024-01-01T00:00:00");
    addLink("linked", "n1");
    // This link is already removed, yet the deletion below marks it for sending too, so two links
    // are counted there.
    addLink("linked", "n2", 1);
    // A link whose theme has no row, for the failing deletions at the end.
    addLink("ghost", "n3");
    auto& h = ThemeHelper::instance();

    EXPECT_TRUE(h.deleteTheme("lonely")) << "no links: a warning, still deleted";
    db::RowMap row = themeRow("lonely");
    // The row stays in the table: status 0 hides it, and the operation type and sync state record
    // a deletion that still has to be sent.
    EXPECT_EQ(row.value("status").toInt(), 0);
    EXPECT_EQ(row.value("operation_type").toInt(), 3);
    EXPECT_EQ(row.value("sync_state").toInt(), 1);
    EXPECT_EQ(row.value("note_count").toInt(), 4) << "unchanged without links";

    EXPECT_TRUE(h.deleteTheme("linked"));
    // Once there are links to mark, the note count is set to 0, unlike for "lonely", which kept
    // its 4.
    EXPECT_EQ(themeRow("linked").value("note_count").toInt(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM theme_block_relations WHERE theme_id = 'linked' AND status = 1 AND "
                    "operation_type = 2 AND sync_state = 1"),
              2);
    EXPECT_TRUE(h.listAll().isEmpty());
    EXPECT_EQ(h.listAll(true).size(), 2) << "both wait to be sent";

    // The link of "ghost" can be marked, but there is no theme row to mark, so the call fails as a
    // whole. Status, operation type and sync state of the link must all be back at 0.
    EXPECT_FALSE(h.deleteTheme("ghost"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM theme_block_relations WHERE theme_id = 'ghost' AND status = 0 AND "
                    "operation_type = 0 AND sync_state = 0"),
              1)
        << "the link update is rolled back";

    // Unlike the soft deletion, this one does not undo the removal of the links when the theme row
    // is missing, so false does not mean that nothing changed.
    EXPECT_FALSE(h.deletePermanently("ghost")) << "no theme row";
    EXPECT_EQ(count("SELECT COUNT(*) FROM theme_block_relations WHERE theme_id = 'ghost'"), 0)
        << "its links went all the same";
    EXPECT_TRUE(h.deletePermanently("linked"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM theme_block_relations WHERE theme_id = 'linked'"), 0);
    EXPECT_TRUE(themeRow("linked").isEmpty());
}

TEST_F(ThemeStorageTest, OfflineListingTakesWaitingThemesWhateverTheirStatus) {
    addTheme("live", "live", "2024-01-01T00:00:00", 1, 0);
    addTheme("gone", "gone", "2024-01-01T00:00:00", 0, 1);
    addTheme("again", "again", "2024-01-01T00:00:00", 1, 3);
    addTheme("sent", "sent", "2024-01-01T00:00:00", 1, 2);
    // The last argument of `addTheme` here is the sync state: 1 and 3 are waiting, 0 and 2 are
    // not. That picks "gone", although its status is 0, and "again".
    EXPECT_EQ(titles(ThemeHelper::instance().listAll(true, {}, ThemeSortType::createdAtAsc)).size(), 2);
    const QStringList waiting = titles(ThemeHelper::instance().listAll(true));
    EXPECT_TRUE(waiting.contains("gone") && waiting.contains("again"));
    EXPECT_FALSE(waiting.contains("live"));
    QString error;
    // Called with these flags, the DAO returns all four themes of user 1, whatever their status or
    // sync state.
    const auto all = db::VLDatabase::instance().themeDao().getAllThemes(1, true, false, &error);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 4);
}

TEST_F(ThemeStorageTest, LatestLiveThemePerNote) {
    // No links at all gives an empty result.
    EXPECT_TRUE(ThemeBlockRelationHelper::instance().getLatestThemeByBlockIds().isEmpty());
    addTheme("old", "old", "2024-01-01T00:00:00");
    addTheme("new", "new", "2024-02-01T00:00:00");
    // The newest theme of user 1, but deleted. n1 has to fall back to "new", and n2, which has no
    // other theme, drops out.
    addTheme("dead", "dead", "2024-03-01T00:00:00", 0);
    addTheme("foreign", "foreign", "2024-04-01T00:00:00", 1, 0, 2);
    addLink("old", "n1");
    addLink("new", "n1");
    addLink("dead", "n1");
    addLink("dead", "n2");
    // A removed link does not count, so n3 gets no entry.
    addLink("new", "n3", 1);
    addLink("old", "n4");
    // Newer than "old" but owned by user 2, theme and link alike, so n4 stays with "old".
    addLink("foreign", "n4", 0, 2);
    const auto latest = ThemeBlockRelationHelper::instance().getLatestThemeByBlockIds();
    QHash<QString, QString> got;
    for (const auto& [note, theme] : latest) {
        got.insert(note, theme.value("unique_id").toString());
    }
    EXPECT_EQ(got, (QHash<QString, QString>{{"n1", "new"}, {"n4", "old"}}));
}

TEST_F(ThemeStorageTest, BatchUpsertWritesOnlyPresentColumnsOfTheSameUser) {
    addTheme("t", "before", "2024-01-01T00:00:00");
    addTheme("theirs", "theirs", "2024-01-01T00:00:00", 1, 0, 2);
    const QString createdBefore = themeRow("t").value("created_at").toString();
    auto& dao = db::VLDatabase::instance().themeDao();
    const qint64 rowId = themeRow("t").value("id").toLongLong();
    // One change set for each case: a theme of this user, a theme id held by another user, and a
    // new theme. The batch succeeds although the second set changes nothing.
    ASSERT_TRUE(dao.batchUpsertThemes(
                       {db::Companion{{"user_id", qint64(1)}, {"theme_id", "t"}, {"title", "after"}},
                        db::Companion{{"user_id", qint64(1)}, {"theme_id", "theirs"}, {"title", "taken"}},
                        db::Companion{{"user_id", qint64(1)}, {"theme_id", "fresh"}, {"title", "fresh"}}})
                    .ok());
    const db::RowMap t = themeRow("t");
    EXPECT_EQ(t.value("title").toString(), "after");
    EXPECT_EQ(t.value("remark").toString(), "r-t") << "unmentioned columns keep their values";
    EXPECT_EQ(t.value("note_count").toInt(), 4);
    EXPECT_EQ(t.value("created_at").toString(), createdBefore);
    // The row id is unchanged, so the row was updated in place and not deleted and inserted anew.
    EXPECT_EQ(t.value("id").toLongLong(), rowId);
    EXPECT_EQ(themeRow("theirs").value("title").toString(), "theirs") << "another user's theme";
    EXPECT_EQ(themeRow("theirs").value("user_id").toInt(), 2);
    EXPECT_EQ(themeRow("fresh").value("title").toString(), "fresh");

    // A bad change set fails the batch as a whole.
    EXPECT_FALSE(
        dao.batchUpsertThemes({db::Companion{{"user_id", qint64(1)}, {"theme_id", "t"}, {"title", "x"}},
                               db::Companion{{"user_id", qint64(1)}, {"theme_id", "t2"}, {"title", ""}}})
            .ok());
    // The first change set was valid by itself, but the empty title in the second undid it too.
    EXPECT_EQ(themeRow("t").value("title").toString(), "after");
}
