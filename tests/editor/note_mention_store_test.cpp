/*
 * Runs the note mention search against the fixture's store, filled with a few notes per test. The
 * first test builds the LIKE pattern and queries the store class directly with an explicit user.
 * The second goes through NoteMentionSearch, which has to find the user itself.
 */
#include "db/store_fixture.h"
#include "editor/db_note_mention_store.h"
#include "editor/note_mention_search.h"

#include <gtest/gtest.h>

namespace vorlen::editor {
namespace {

using db::RowMap;

class NoteMentionStoreTest : public test::StoreTest {
protected:
    void add(const QString& uid, const QString& searchStr, qint64 created, const QString& user = "u1",
             int status = 1) {
        // The created value is added to a fixed base, so a larger number means a newer note:
        // "plain" at 5 is listed before "pct" at 1.
        const RowMap row{{"id", uid},
                         {"unique_id", uid},
                         {"userId", user},
                         {"status", status},
                         {"type", "1"},
                         {"create_time", QString::number(1700000000 + created)},
                         {"searchStr", searchStr}};
        ASSERT_TRUE(store().insertNote("TABLE_NOTE_LIST", row).ok()) << uid.toStdString();
    }
    static QStringList ids(const QList<QJsonObject>& rows) {
        QStringList out;
        for (const auto& r : rows) {
            out.append(r.value("unique_id").toString());
        }
        return out;
    }
    // The user is passed on as given, so an empty one reaches the query itself.
    QStringList find(const QString& mark, const QString& user = "u1") {
        return ids(DbNoteMentionStore::search({user, NoteMentionSearch::likePatternForMark(mark)}));
    }
};

TEST_F(NoteMentionStoreTest, TypedWildcardsMatchThemselvesAndOnlyTheUsersNormalNotes) {
    add("pct", "50% off", 1);
    add("digits", "500 off", 2);
    add("under", "a_b", 3);
    add("slash", "a\\b", 4);
    add("plain", "axb", 5);
    add("bin", "50% off in the bin", 6, "u1", 2);
    add("other", "50% off of another user", 7, "u2");

    // An unescaped "%" would let "@50%" find "500 off" too, and an unescaped "_" would let "a_b"
    // find "axb". Blanks around the typed text are dropped.
    const struct {
        const char* mark;
        QStringList expected;
    } cases[] = {
        {"@", {"plain", "slash", "under", "digits", "pct"}},  // newest first
        {"@50%", {"pct"}},
        {"@ a_b ", {"under"}},
        {"@a\\b", {"slash"}},
        {"@x", {"plain"}},
        {"@nothing", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find(QString::fromUtf8(c.mark)), c.expected) << c.mark;
    }
    // Nobody signed in: no rows at all.
    EXPECT_TRUE(find("@", QString()).isEmpty());
}

TEST_F(NoteMentionStoreTest, TheSearchReadsTheSignedInUserWhenGivenNone) {
    add("mine", "mine", 1);
    add("theirs", "theirs", 2, "u2");
    DbNoteMentionStore store;
    NoteMentionSearch search(&store, nullptr);
    const auto rows = test::runTask(search.search("@"));
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(ids(*rows), QStringList{"mine"});
    // "the" matches the start of "theirs", a note of u2, so the empty result shows that this
    // search is also limited to the signed-in user.
    EXPECT_EQ(ids(test::runTask(search.blockSearchMiniWindow("@the"))), QStringList{});
}

}  // namespace
}  // namespace vorlen::editor
