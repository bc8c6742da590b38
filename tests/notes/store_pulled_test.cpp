// Storing a pulled page over rows already in the store.
#include "notes_fixture.h"

using namespace vorlen;
using notes::ContentDataUtils;

// Reads and writes the tables directly, so the checks on a pull don't rest on the code that stores
// it.
class StorePulledTest : public test::NotesTest {
protected:
    // The row must exist, since the first result is taken without a check for an empty one.
    db::RowMap row(const QString& uid) {
        return store().select("SELECT * FROM TABLE_NOTE_LIST WHERE unique_id = ?", {uid})->first();
    }
    // A table name can't be bound as an SQL parameter, so it is put into the statement text;
    // callers pass literals. The id is bound.
    int relations(const char* table, const QString& uid) {
        return store()
            .select(QStringLiteral("SELECT COUNT(*) AS n FROM %1 WHERE unique_id = ?").arg(table), {uid})
            ->first()
            .value("n")
            .toInt();
    }
    // Links a tag without going through a pull, as if it had been stored earlier.
    void linkTag(const QString& uid, const QString& name) {
        store().insert("TABLE_BLOCK_TAG",
                       db::RowMap{{"unique_id", uid}, {"name", name}, {"userId", "u1"}, {"action", 0}});
    }
};

// The stored time is 1700000100. A pull at the same time or at 1700000200 replaces the row, its
// tags and its files; one at 1700000050 changes none of them and still counts as success.
TEST_F(StorePulledTest, NewerOrEqualPullOverwritesOlderKeepsTheRowAndItsRelations) {
    struct Case {
        const char* name;
        qint64 pulledTime;
        bool overwritten;
    };
    const QList<Case> cases = {
        {"equal", 1700000100, true}, {"newer", 1700000200, true}, {"older", 1700000050, false}};
    int n = 0;
    for (const Case& c : cases) {
        // Each case has its own note, s0 to s2, so no case sees rows of another.
        const QString uid = QStringLiteral("s%1").arg(n++);
        // "stored" is the marker: if the pull replaces the row, searchStr no longer has this
        // value.
        storeNote(uid, 1700000100, {{"searchStr", "stored"}});
        linkTag(uid, "kept");
        auto pulled = test::pulledNote(uid, c.pulledTime, 0, {"pulled"});
        pulled.set_content(R"([{"insert":"from server\n"}])");
        // Gives the file check below something to count: one row if the pull is written, none if
        // it is skipped.
        auto* medium = pulled.add_attachment();
        medium->set_file_id("f1");
        medium->set_name("a.png");
        ASSERT_TRUE(ContentDataUtils::saveBDNoteList({pulled})) << c.name;
        // An overwrite must replace the row, not add a second one with the same id.
        EXPECT_EQ(store()
                      .select("SELECT COUNT(*) AS n FROM TABLE_NOTE_LIST WHERE unique_id = ?", {uid})
                      ->first()
                      .value("n")
                      .toInt(),
                  1)
            << c.name;
        EXPECT_EQ(row(uid).value("searchStr").toString() != "stored", c.overwritten) << c.name;
        const auto tags = store().select("SELECT name FROM TABLE_BLOCK_TAG WHERE unique_id = ?", {uid});
        // One tag in either outcome: an overwrite swaps "kept" for "pulled" instead of adding to
        // it.
        ASSERT_EQ(tags->size(), 1) << c.name;
        EXPECT_EQ(tags->first().value("name").toString(), c.overwritten ? "pulled" : "kept") << c.name;
        EXPECT_EQ(relations("TABLE_NOTE_FILE", uid), c.overwritten ? 1 : 0) << c.name;
    }
}

TEST_F(StorePulledTest, DeletedVaultNoteOverStoredVaultRowIsSkipped) {
    storeNote("v", 1700000100, {{"is_vault", 1}, {"searchStr", "stored"}});
    // Newer than the stored row by 800, so the time alone would let it overwrite; it is the vault
    // flag together with the deleted status that stops it.
    auto pulled = test::pulledNote("v", 1700000900);
    pulled.set_is_vault(1);
    pulled.set_status(-1);
    EXPECT_TRUE(ContentDataUtils::saveBDNoteList({pulled})) << "nothing to write is no failure";
    EXPECT_EQ(row("v").value("status").toInt(), 1);
    // The same pull without the vault flag is written, although the stored row is still a vault
    // row.
    pulled.set_is_vault(0);
    ASSERT_TRUE(ContentDataUtils::saveBDNoteList({pulled}))
        << "a deleted plain note is stored with its status";
    EXPECT_EQ(row("v").value("status").toInt(), -1);
}

TEST_F(StorePulledTest, TagsNamedTwiceLinkOnce) {
    // "#x" and "x" count as one name, so three entries make one link. Saving the page again must
    // not add another.
    auto pulled = test::pulledNote("d", 1700000100, 0, {"x", "#x", "x"});
    ASSERT_TRUE(ContentDataUtils::saveBDNoteList({pulled}));
    ASSERT_TRUE(ContentDataUtils::saveBDNoteList({pulled}));
    EXPECT_EQ(relations("TABLE_BLOCK_TAG", "d"), 1);
}

TEST_F(StorePulledTest, AlignTimeRoundTripsPerUser) {
    EXPECT_EQ(ContentDataUtils::getLastUpdataTime(UploadMaxTimeType::block), notes::kFirstPullAlignTime);
    storeNote("s1", 1720000000);  // a user without notes pulls from the start
    ASSERT_TRUE(ContentDataUtils::setUpdateTime(UploadMaxTimeType::block, 1720000123));
    // Each type keeps its own time: the 5 stored for tags must not replace the time for blocks.
    ASSERT_TRUE(ContentDataUtils::setUpdateTime(UploadMaxTimeType::tag, 5));
    EXPECT_EQ(ContentDataUtils::getLastUpdataTime(UploadMaxTimeType::block), 1720000123);
}
