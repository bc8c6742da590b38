/*
 * Checks the recycle bin and archive queries against a store whose clock is held still, so that a
 * note's age in days is exact. A note's parent_id makes it a record of another note: records are
 * shown inside their parent, not listed or counted by themselves, and they share its fate in the
 * purge. Notes up to the cutoff are listed and older ones are handed to the purge, so both sides
 * must agree on one boundary. The batch updates are checked for chunking, rollback and staying
 * with the signed-in user.
 */
#include "db/recycle_bin_queries.h"

#include "db/store_fixture.h"
#include "support/fake_clock.h"

namespace vorlen::test {
namespace {

using db::RecycleBinQueries;
using db::RowMap;

// Stored note times are in seconds, as are this value and kDay.
constexpr qint64 kNow = 1'800'000'000;
constexpr qint64 kDay = 24 * 3600;

class RecycleBinQueriesTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The clock counts in milliseconds, hence the factor. Holding it at kNow keeps "29 days
        // old" on the same side of the cutoff however long the test takes.
        fake.clock.setNow(kNow * 1000);
    }
    // One time serves as both update and creation time. By default the parent and the book are
    // NULL, which makes a note that stands alone.
    void addNote(const QString& uid, const QString& user, qint64 status, qint64 updated,
                 const QVariant& parent = {}, qint64 top = 0, const QVariant& book = {}) {
        ASSERT_TRUE(store()
                        .insert("TABLE_NOTE_LIST", RowMap{{"id", uid},
                                                          {"unique_id", uid},
                                                          {"userId", user},
                                                          {"status", status},
                                                          {"is_archive", 0},
                                                          {"is_top", top},
                                                          {"book_id", book},
                                                          {"parent_id", parent},
                                                          {"update_time", updated},
                                                          {"create_time", updated}})
                        .ok());
    }
    // Gives an empty map when the note is absent, so isEmpty() on the result tells whether it
    // still exists. The user is part of the key because two users may hold the same unique id.
    RowMap row(const QString& uid, const QString& user = "u1") {
        auto rows =
            store().select("SELECT * FROM TABLE_NOTE_LIST WHERE unique_id = ? AND userId = ?", {uid, user});
        return rows && !rows->isEmpty() ? rows->first() : RowMap{};
    }
    ScopedFakeClock fake;
};

TEST_F(RecycleBinQueriesTest, RecycleWindowAndPurgeCollectEveryExpiredRow) {
    addNote("d29", "u1", 2, kNow - 29 * kDay);
    addNote("d31", "u1", 2, kNow - 31 * kDay);
    // This record is in the bin itself, while d29's record below has status 1. The list must still
    // attach the latter to d29, although the filter asks for status 2.
    addNote("d31append", "u1", 2, kNow - 31 * kDay, "d31");
    addNote("d29append", "u1", 1, kNow - 29 * kDay, "d29");
    addNote("other", "u2", 2, kNow - 31 * kDay);
    const auto listed = RecycleBinQueries::queryRecycleBinData(RowMap{{"status", 2}});
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().unique_id.value_or(""), "d29");
    ASSERT_EQ(listed.first().appendRecords.size(), 1);
    // The default cutoff lies between 29 and 31 days back, so d31 and its record are expired and
    // d29 is not. u2's equally old note is left out.
    const auto expired = RecycleBinQueries::selectRecycleBinData(RecycleBinQueries::recycleCutoff());
    ASSERT_TRUE(expired);
    EXPECT_EQ(QSet<QString>(expired->begin(), expired->end()), QSet<QString>({"d31", "d31append"}));
    // "other" is passed on purpose: the delete must ignore an id that belongs to another user and
    // still succeed.
    ASSERT_TRUE(RecycleBinQueries::deleteRecycleBinDataByIds(RecycleBinQueries::PurgeTable::NoteList,
                                                             {"d31", "d31append", "other"})
                    .ok());
    EXPECT_TRUE(row("d31").isEmpty());
    EXPECT_FALSE(row("other", "u2").isEmpty());
}

// A full bin is read by the pool: the notes still come newest first, each with its own records,
// and a row that cannot be read is left out without moving the others.
TEST_F(RecycleBinQueriesTest, ALargeBinKeepsItsOrderAndEachNotesRecords) {
    constexpr int kNotes = 700;
    // A single transaction spares a commit for each of the more than a thousand rows.
    ASSERT_TRUE(store()
                    .transaction([&] {
                        for (int i = 0; i < kNotes; ++i) {
                            const QString uid = QStringLiteral("n%1").arg(i);
                            // Times rise with i, so n699 is the newest and must be listed first.
                            addNote(uid, "u1", 2, kNow - kNotes + i);
                            // Every third note gets two records and the rest none, so records
                            // attached to a neighbouring note would show up at once.
                            if (i % 3 == 0) {
                                addNote(uid + "a", "u1", 1, kNow - kNotes + i, uid);
                                addNote(uid + "b", "u1", 1, kNow - kNotes + i, uid);
                            }
                        }
                        return db::DbResult::success();
                    })
                    .ok());
    // 7 is not a value the reader accepts for is_archive, so this one row is dropped while
    // reading. Its place is inside the list, where a gap could shift the notes after it.
    ASSERT_TRUE(store().execute("UPDATE TABLE_NOTE_LIST SET is_archive = 7 WHERE unique_id = 'n350'").ok());
    const auto listed = RecycleBinQueries::queryRecycleBinData(RowMap{{"status", 2}});
    ASSERT_EQ(listed.size(), kNotes - 1);
    // Runs apart from i, because the skipped n350 takes no place in the result.
    int at = 0;
    for (int i = kNotes - 1; i >= 0; --i) {
        if (i == 350) {
            continue;
        }
        const QString uid = QStringLiteral("n%1").arg(i);
        const ContentBean& note = listed.at(at++);
        ASSERT_EQ(note.unique_id.value_or(""), uid);
        // Compared as a set, since the order of the two records is not part of what is checked.
        QSet<QString> records;
        for (const ContentBean& r : note.appendRecords) {
            records.insert(r.unique_id.value_or(""));
        }
        EXPECT_EQ(records, i % 3 == 0 ? QSet<QString>({uid + "a", uid + "b"}) : QSet<QString>())
            << uid.toStdString();
    }
}

// The tabs' counts are counted in the store and say what the lists then show.
TEST_F(RecycleBinQueriesTest, TheCountsAreTheListsSizes) {
    addNote("d1", "u1", 2, kNow - kDay);
    addNote("d29", "u1", 2, kNow - 29 * kDay);
    addNote("d31", "u1", 2, kNow - 31 * kDay);
    // A record in the bin belongs to d1 and is not counted. With d31 expired, "live" outside the
    // bin and "other" owned by u2, only d1 and d29 remain.
    addNote("d1append", "u1", 2, kNow - kDay, "d1");
    addNote("live", "u1", 1, kNow - kDay);
    addNote("other", "u2", 2, kNow - kDay);
    // At 40 days this note is past the bin's cutoff, yet the archive count includes it: the window
    // applies to the bin only.
    addNote("archived", "u1", 1, kNow - 40 * kDay);
    addNote("archived2", "u1", 1, kNow - kDay);
    ASSERT_TRUE(
        store().execute("UPDATE TABLE_NOTE_LIST SET is_archive = 1 WHERE unique_id LIKE 'archived%'").ok());
    // Counting and listing get the same cutoff, so their results are compared over one window.
    const qint64 cutoff = RecycleBinQueries::recycleCutoff();
    const RowMap bin{{"status", 2}};
    const RowMap archive{{"is_archive", 1}, {"status", 1}};
    EXPECT_EQ(RecycleBinQueries::countRecycleBinData(bin, cutoff), 2);
    EXPECT_EQ(RecycleBinQueries::countRecycleBinData(bin, cutoff),
              RecycleBinQueries::queryRecycleBinData(bin, cutoff).size());
    EXPECT_EQ(RecycleBinQueries::countArchiveBinData(archive), 2);
    EXPECT_EQ(RecycleBinQueries::countArchiveBinData(archive),
              RecycleBinQueries::queryArchiveBinData(archive).size());
    // A column that does not exist counts as 0 here and is not reported as an error.
    EXPECT_EQ(RecycleBinQueries::countRecycleBinData(RowMap{{"no_such_column", 1}}, cutoff), 0);
}

TEST_F(RecycleBinQueriesTest, ThePurgeTakesExactlyTheExpiredBinNotesWithTheirRecords) {
    addNote("nullParent", "u1", 2, kNow - 31 * kDay);
    // A parent that is a blank string must count as no parent, just like NULL in the row above.
    addNote("emptyParent", "u1", 2, kNow - 31 * kDay, QString());
    // Two days old and not in the bin itself, this record is still purged, because its expired
    // parent is.
    addNote("record", "u1", 1, kNow - 2 * kDay, "nullParent");
    addNote("recent", "u1", 2, kNow - 29 * kDay);
    // The reverse case: at 40 days the record is past the cutoff, but its parent is recent, so it
    // stays. A record's own age and status do not decide.
    addNote("recentRecord", "u1", 2, kNow - 40 * kDay, "recent");
    addNote("normalOld", "u1", 1, kNow - 90 * kDay);
    // Neither status 1 nor status -1 puts a note in the bin, however old it is.
    addNote("deletedOld", "u1", -1, kNow - 90 * kDay);
    addNote("otherUser", "u2", 2, kNow - 90 * kDay);
    const auto expired = RecycleBinQueries::selectRecycleBinData(kNow - 30 * kDay);
    ASSERT_TRUE(expired);
    EXPECT_EQ(QSet<QString>(expired->begin(), expired->end()),
              QSet<QString>({"nullParent", "emptyParent", "record"}));
    // What the bin shows and what it purges never overlap and together hold every bin note.
    const auto listed = RecycleBinQueries::queryRecycleBinData(RowMap{{"status", 2}}, kNow - 30 * kDay);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().unique_id.value_or(""), "recent");

    ASSERT_TRUE(
        store().insert("TABLE_NOTE_FILE", RowMap{{"unique_id", "nullParent"}, {"userId", "u1"}}).ok());
    ASSERT_TRUE(store().insert("TABLE_BLOCK_TAG", RowMap{{"unique_id", "record"}, {"userId", "u1"}}).ok());
    ASSERT_TRUE(store().insert("TABLE_NOTE_FILE", RowMap{{"unique_id", "recent"}, {"userId", "u1"}}).ok());
    // The purge also clears the file and tag rows of the purged notes, which would otherwise be
    // left without an owner.
    ASSERT_TRUE(RecycleBinQueries::purgeRecycleBinData(*expired).ok());
    for (const char* table : {"TABLE_NOTE_LIST", "TABLE_NOTE_FILE", "TABLE_BLOCK_TAG"}) {
        auto rows = store().select(QStringLiteral("SELECT unique_id FROM %1 WHERE unique_id IN "
                                                  "('nullParent', 'emptyParent', 'record')")
                                       .arg(table),
                                   {});
        ASSERT_TRUE(rows);
        EXPECT_TRUE(rows->isEmpty()) << table;
    }
    EXPECT_FALSE(row("recent").isEmpty());
    // The file row of the note that was not purged must survive.
    auto kept = store().select("SELECT unique_id FROM TABLE_NOTE_FILE WHERE unique_id = 'recent'", {});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), 1);
}

TEST_F(RecycleBinQueriesTest, StatusBatchChunksUnpinsAndStaysWithTheUser) {
    QStringList ids;
    ASSERT_TRUE(store()
                    .transaction([&] {
                        for (int i = 0; i < 1200; ++i) {
                            const QString id = QString("n%1").arg(i);
                            ids << id;
                            addNote(id, "u1", 1, 10, {}, 3, 7);
                        }
                        // Shares its unique id with one of u1's notes, so an update by id alone
                        // would change it too.
                        addNote("n5", "u2", 1, 10, {}, 3, 7);
                        return db::DbResult::success();
                    })
                    .ok());
    // 1200 ids need three statements. No server time is passed, so update_time keeps its 10.
    const auto out = RecycleBinQueries::updateStatusBatch(ids, RecycleBinQueries::StatusColumn::Status, 2);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.statements, 3);
    // The last id lies in the last chunk, so its change shows that the batch ran to the end. A
    // change of status also unpins the note and takes it out of its book.
    const RowMap moved = row("n1199");
    EXPECT_EQ(moved.value("status").toInt(), 2);
    EXPECT_EQ(moved.value("is_top").toInt(), 0);
    EXPECT_TRUE(moved.value("book_id").isNull());
    // Answered, the change gives no time of the server's: the rows keep the one it gave them.
    EXPECT_EQ(moved.value("update_time").toLongLong(), 10);
    const RowMap foreign = row("n5", "u2");
    EXPECT_EQ(foreign.value("status").toInt(), 1);
    EXPECT_EQ(foreign.value("is_top").toInt(), 3);

    // Pushed, it carries the server's time, which never moves a row's time back.
    addNote("arch", "u1", 1, 10, {}, 4, 9);
    addNote("later", "u1", 1, kNow + 50, {}, 4, 9);
    // Moves the local clock well past the server's time, so a row stamped with local time would be
    // noticed.
    fake.clock.setNow((kNow + 500) * 1000);
    // Changing is_archive leaves the pin and the book alone, unlike a change of status. arch rises
    // from 10 to kNow + 5, while later already holds kNow + 50 and keeps it.
    EXPECT_TRUE(RecycleBinQueries::updateStatusBatch({"arch", "later"},
                                                     RecycleBinQueries::StatusColumn::IsArchive, 0, kNow + 5)
                    .ok);
    EXPECT_EQ(row("arch").value("is_top").toInt(), 4);
    EXPECT_EQ(row("arch").value("book_id").toInt(), 9);
    EXPECT_EQ(row("arch").value("update_time").toLongLong(), kNow + 5);
    EXPECT_EQ(row("later").value("update_time").toLongLong(), kNow + 50);
}

TEST_F(RecycleBinQueriesTest, StatusBatchFailureRollsBackEveryChunk) {
    QStringList ids;
    for (int i = 0; i < 600; ++i) {
        ids << QString("n%1").arg(i);
        addNote(ids.last(), "u1", 1, 10);
    }
    // n550 is far enough down the 600 ids to fall in a later chunk than n0. n0 still having status
    // 1 shows that a chunk already written is undone as well.
    ASSERT_TRUE(
        store()
            .execute("CREATE TRIGGER stop BEFORE UPDATE ON TABLE_NOTE_LIST WHEN NEW.unique_id = 'n550' "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END")
            .ok());
    EXPECT_FALSE(RecycleBinQueries::updateStatusBatch(ids, RecycleBinQueries::StatusColumn::Status, 2).ok);
    EXPECT_EQ(row("n0").value("status").toInt(), 1);
}

TEST_F(RecycleBinQueriesTest, TopNumberFindAndDeleteAreScoped) {
    // With no notes at all the top number is 0, not an error.
    EXPECT_EQ(RecycleBinQueries::getNoteTopNumber(), 0);
    addNote("a", "u1", 1, 1, {}, 4);
    // u2's higher number must not affect u1, whose highest stays 4.
    addNote("b", "u2", 1, 1, {}, 9);
    EXPECT_EQ(RecycleBinQueries::getNoteTopNumber(), 4);
    EXPECT_TRUE(RecycleBinQueries::findNoteById("a"));
    EXPECT_FALSE(RecycleBinQueries::findNoteById("b"));
    // Another user's note is simply not matched: the delete succeeds and removes nothing. A key
    // that is not a column name is a failure instead.
    EXPECT_TRUE(RecycleBinQueries::deleteByUniqueId(RowMap{{"id", "b"}}).ok());
    EXPECT_FALSE(row("b", "u2").isEmpty());
    EXPECT_FALSE(RecycleBinQueries::deleteByUniqueId(RowMap{{"id; DROP", "b"}}).ok());
}

}  // namespace
}  // namespace vorlen::test
