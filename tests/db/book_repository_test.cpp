/*
 * Checks how books are saved, listed, replaced and deleted, and how notes are bound to them. Notes
 * are seeded with plain SQL and results are mostly read back the same way, so the checks do not
 * lean on the classes under test. Most tests act as user u1 and put rows of u2 beside them, often
 * with the same ids, to show that a write stays with the current user. BookHelper is one shared
 * instance, and its lastBindStats describes the latest binding call, so it has to be read before
 * the next one.
 */
#include <QDateTime>

#include "db/db_block_manager.h"
#include "db/typed/book_dao.h"
#include "db/typed/book_helper.h"
#include "db/typed/vl_database.h"
#include "store_fixture.h"
#include "support/fake_clock.h"

using namespace vorlen;
using vorlen::db::BookHelper;
using vorlen::db::DBBlockManager;
using vorlen::db::RowMap;
using vorlen::test::StoreTest;

namespace {

// Seeds and reads note and book rows directly through the store, bypassing the book classes.
class BookRepositoryTest : public StoreTest {
protected:
    // The uid fills both id and unique_id, and two users may hold the same one. An empty QVariant
    // is stored as NULL, so a note without a given book starts unbound. A failed ASSERT here ends
    // only this helper, not the test that called it.
    void addNote(const QString& uid, const QString& user, const QVariant& bookId = {},
                 const QVariant& isTop = qint64(0)) {
        ASSERT_TRUE(
            store()
                .execute("INSERT INTO TABLE_NOTE_LIST (id, unique_id, userId, status, book_id, is_top) "
                         "VALUES (?, ?, ?, 1, ?, ?)",
                         {uid, uid, user, bookId, isTop})
                .ok());
    }
    // A note that does not exist yields the text "missing" and not a null value; otherwise a check
    // that a note is unbound would also pass when its row is gone.
    QVariant bookOf(const QString& uid, const QString& user = "u1") {
        const auto rows = store().select(
            "SELECT book_id FROM TABLE_NOTE_LIST WHERE unique_id = ? AND userId = ?", {uid, user});
        return rows && !rows->isEmpty() ? rows->first().value("book_id")
                                        : QVariant(QStringLiteral("missing"));
    }
    // Takes the first column of the first row without checking for either, so the SQL must be
    // valid and return a row, as COUNT(*) does even when nothing matches.
    int count(const QString& sql, const QVariantList& values = {}) {
        return store().select(sql, values)->first().entries().first().second.toInt();
    }
    // Dereferences the result unchecked, so a failed query is not reported as an empty list.
    db::Rows books() { return *store().select("SELECT * FROM TABLE_BOOK_LIST ORDER BY id"); }
    BookHelper& helper() { return BookHelper::instance(); }
};

// Owner, local id, operation type and sync state keep the defaults of BookCover; the creation time
// is the same for every book made here.
BookCover book(std::optional<qint64> id, const QString& name, const std::optional<QString>& updated) {
    BookCover b;
    b.bookId = id;
    b.bookName = name;
    b.updatedAt = updated;
    b.createdAt = QStringLiteral("2024-01-01T00:00:00.000");
    return b;
}

}  // namespace

TEST_F(BookRepositoryTest, BindingRunsInChunksOfFiveHundredForTheCurrentUserOnly) {
    QStringList ids;
    ASSERT_TRUE(store()
                    .transaction([&] {
                        for (int i = 0; i < 1201; ++i) {
                            ids << QString("n%1").arg(i);
                            addNote(ids.last(), "u1");
                        }
                        // Shares its unique_id with a note of u1 that gets bound below, so an
                        // update that matched by id alone would move it out of book 5.
                        addNote("n7", "u2", qint64(5));
                        // Already in book 42 but not in the list passed below, so the call has to
                        // unbind it.
                        addNote("old", "u1", qint64(42));
                        return db::DbResult::success();
                    })
                    .ok());
    QStringList given = ids;
    given << ""
          << "n3"
          << ""
          << "n1200";
    ASSERT_TRUE(helper().updateBookIdByBlockIds(given, 42).ok());
    // 201 in the last chunk shows that the repeated n3 and n1200 were dropped before the list was
    // split; counted again, they would have made it larger.
    EXPECT_EQ(helper().lastBindStats().bound, (QList<int>{500, 500, 201}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE_NOTE_LIST WHERE book_id = 42"), 1201);
    EXPECT_TRUE(bookOf("old").isNull()) << "a note no longer listed leaves the book";
    EXPECT_EQ(bookOf("n7", "u2").toInt(), 5) << "another user's note of the same id";

    // A fault in the third chunk undoes the whole call: the binding above stays as it was.
    ASSERT_TRUE(store()
                    .execute("CREATE TRIGGER stop BEFORE UPDATE OF book_id ON TABLE_NOTE_LIST "
                             "WHEN NEW.unique_id = 'n1100' AND NEW.book_id = 43 "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .ok());
    // n1100 comes after the first 1000 notes, so the trigger fires in the third chunk, when two
    // chunks have already been written and must be rolled back.
    EXPECT_FALSE(helper().updateBookIdByBlockIds(ids, 43).ok());
    // The stats still list the two chunks that ran although their writes were undone, so they tell
    // what was attempted and not what is stored.
    EXPECT_EQ(helper().lastBindStats().bound, (QList<int>{500, 500}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE_NOTE_LIST WHERE book_id = 42"), 1201);
    EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE_NOTE_LIST WHERE book_id = 43"), 0);
}

TEST_F(BookRepositoryTest, RebindingUnbindsOnlyTheNotesThatLeft) {
    addNote("A", "u1");
    addNote("B", "u1", qint64(7));
    // Besides leaving book 7, this note has a NULL is_top, which the unbinding is expected to fill
    // in as well.
    addNote("C", "u1", qint64(7), QVariant());
    addNote("D", "u1", qint64(8));
    addNote("C", "u2", qint64(7), QVariant());
    // A is new to the book, B is in it already and C is left out, while D belongs to another book.
    // A appears twice and must count once.
    ASSERT_TRUE(DBBlockManager::updateBookIdByUniqueIds({"A", "B", "A", ""}, 7).ok());
    EXPECT_EQ(bookOf("A").toInt(), 7);
    EXPECT_EQ(bookOf("B").toInt(), 7);
    EXPECT_TRUE(bookOf("C").isNull());
    EXPECT_EQ(bookOf("D").toInt(), 8);
    EXPECT_EQ(bookOf("C", "u2").toInt(), 7);
    // Only C was unbound. If the call emptied the book first and then filled it again, B would be
    // counted too.
    EXPECT_EQ(helper().lastBindStats().unbound, (QList<int>{1}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE_NOTE_LIST WHERE userId = 'u1' AND is_top IS NULL"), 0);
    // The one row left is u2's note C, which shares its id and book with the note that was unbound
    // for u1.
    EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE_NOTE_LIST WHERE userId = 'u2' AND is_top IS NULL"), 1)
        << "other users' rows are left alone";

    // An empty id set (or only empty strings) unbinds the whole book and binds nothing.
    ASSERT_TRUE(DBBlockManager::updateBookIdByUniqueIds({"", ""}, 7).ok());
    EXPECT_TRUE(bookOf("A").isNull());
    EXPECT_TRUE(bookOf("B").isNull());
    EXPECT_EQ(bookOf("C", "u2").toInt(), 7);
    ASSERT_TRUE(helper().updateBookIdByBlockIds({}, 8).ok());
    EXPECT_TRUE(bookOf("D").isNull());

    addNote("E", "u1", qint64(9));
    addNote("F", "u1", qint64(3));
    ASSERT_TRUE(DBBlockManager::clearBookIdByUniqueIds({}).ok());
    // Each call starts its stats anew, so the entry from the first rebinding above must be gone
    // even though this call runs no statement.
    EXPECT_TRUE(helper().lastBindStats().unbound.isEmpty()) << "nothing runs for no ids";
    // E is in book 9 and F in book 3: clearing by note id works whichever book a note is in.
    ASSERT_TRUE(DBBlockManager::clearBookIdByUniqueIds({"E", "F"}).ok());
    EXPECT_TRUE(bookOf("E").isNull());
    EXPECT_TRUE(bookOf("F").isNull());
    addNote("G", "u1", qint64(3));
    // Here the notes are found by their book, so no note ids are needed.
    ASSERT_TRUE(DBBlockManager::clearBookIdByBook(3).ok());
    EXPECT_TRUE(bookOf("G").isNull());
}

TEST_F(BookRepositoryTest, NewerStoredCopyWinsOtherwiseTheServerDoes) {
    store();
    const QDateTime incoming = QDateTime::fromString("2024-05-01T10:00:00.000", Qt::ISODateWithMs);
    // One saved copy meets a second one. The flag written tells whether the second replaces the
    // first.
    struct Case {
        const char* name;
        std::optional<QString> stored;
        std::optional<QDateTime> incoming;
        bool written;
    };
    // Only a readable stored time strictly later than the incoming one keeps the stored copy.
    // Equal times go to the server, and so does every case where either time is absent or cannot
    // be parsed.
    const QList<Case> cases = {
        {"stored one second later", QString("2024-05-01T10:00:01.000"), incoming, false},
        {"stored equal", QString("2024-05-01T10:00:00.000"), incoming, true},
        {"stored earlier", QString("2024-05-01T09:00:00"), incoming, true},
        {"no incoming time", QString("2030-01-01T00:00:00"), std::nullopt, true},
        {"stored empty", QString(""), incoming, true},
        {"stored not a date", QString("yesterday"), incoming, true},
    };
    qint64 id = 100;
    for (const Case& c : cases) {
        // Each case takes its own book id, 101 to 106, so no case meets a row left by another.
        ++id;
        // The first copy is saved without an incoming time, so no comparison can stop it.
        ASSERT_TRUE(helper().upsert(book(id, "old", c.stored), std::nullopt).ok()) << c.name;
        // The time that decides is the second argument and not the book's own updatedAt. The case
        // without an incoming time shows it: the stored 2030 is later than this book's 2024, yet
        // the new copy is written.
        ASSERT_TRUE(helper().upsert(book(id, "new", QString("2024-05-01T10:00:00.000")), c.incoming).ok())
            << c.name;
        const auto rows = store().select("SELECT book_name FROM TABLE_BOOK_LIST WHERE book_id = ?", {id});
        ASSERT_EQ(rows->size(), 1) << c.name << ": one row per book";
        EXPECT_EQ(rows->first().value("book_name").toString(), c.written ? "new" : "old") << c.name;
    }

    // A local book is looked up by its local id; a book with neither id is a new row each time.
    BookCover local = book(std::nullopt, "l1", std::nullopt);
    // With no book id, this local id is the key, so the second save below renames the same row and
    // the count stays 1.
    local.localBookId = QStringLiteral("loc");
    ASSERT_TRUE(helper().upsert(local, incoming).ok());
    local.bookName = QStringLiteral("l2");
    ASSERT_TRUE(helper().upsert(local, incoming).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE_BOOK_LIST WHERE local_book_id = 'loc'"), 1);
    BookCover anonymous = book(std::nullopt, "x", std::nullopt);
    // A null string counts as no local id and is stored as NULL, so there is no key under which
    // the second save could find the first.
    anonymous.localBookId = QString();
    ASSERT_TRUE(helper().upsert(anonymous, incoming).ok());
    ASSERT_TRUE(helper().upsert(anonymous, incoming).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE_BOOK_LIST WHERE book_name = 'x' AND local_book_id IS NULL"),
              2);

    // Two rows for one book break the one-row rule: the save fails and says so.
    ASSERT_TRUE(store()
                    .execute("INSERT INTO TABLE_BOOK_LIST (book_id, userId, sync_state, operation_type) "
                             "VALUES (101, 'u1', 0, 0)")
                    .ok());
    // Book 101 was stored by the first case of the table, so the raw insert makes a second row for
    // it.
    EXPECT_FALSE(helper().upsert(book(101, "again", std::nullopt), incoming).ok());
}

TEST_F(BookRepositoryTest, RowsMapToBooksAndBack) {
    test::ScopedFakeClock fake;
    // The book below carries no times of its own, so both stored times must come from this clock,
    // down to the milliseconds.
    fake.clock.setNow(
        QDateTime::fromString("2024-06-01T08:30:00.250", Qt::ISODateWithMs).toMSecsSinceEpoch());
    BookCover b;
    b.bookId = 5;
    b.userId = 999;  // the stored owner is always the signed-in user
    b.operationType = BookOperationType::update;
    b.syncState = 2;
    b.localCoverPath = QStringLiteral("/covers/5.png");
    ASSERT_TRUE(helper().upsert(b, std::nullopt).ok());
    const RowMap row = books().first();
    EXPECT_EQ(row.value("userId").toString(), "u1");
    EXPECT_EQ(row.value("created_at").toString(), "2024-06-01T08:30:00.250");
    EXPECT_EQ(row.value("updated_at").toString(), "2024-06-01T08:30:00.250");
    EXPECT_TRUE(row.value("cover").isNull());
    EXPECT_TRUE(row.value("local_book_id").isNull());
    // The operation type is stored as a number, and update is 3. Changing that number would alter
    // the meaning of rows already saved.
    EXPECT_EQ(row.value("operation_type").toInt(), 3);
    EXPECT_EQ(row.value("sync_state").toInt(), 2);

    auto list = helper().getBooksList();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().cover.value_or(""), "/covers/5.png") << "cover falls back to the local path";
    // The stored owner "u1" is not a number, so the numeric userId stays unset. Further down, the
    // owner "17" reads back as 17.
    EXPECT_FALSE(list.first().userId.has_value());
    EXPECT_EQ(list.first().operationType, BookOperationType::update);

    // One number above and one below the known operation types: both read back as initial instead
    // of becoming an invalid enum value.
    for (const int op : {7, -1}) {
        ASSERT_TRUE(store().execute("UPDATE TABLE_BOOK_LIST SET operation_type = ?", {op}).ok());
        EXPECT_EQ(helper().getBooksList().first().operationType, BookOperationType::initial) << op;
    }
    // From here on another user is signed in. Book 5 still belongs to u1, which is why the list
    // below has 2 entries and not 3.
    db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>("17", 17));
    ASSERT_TRUE(helper().upsert(book(6, "b", QString("2024-01-02")), std::nullopt).ok());
    ASSERT_TRUE(helper().upsert(book(7, "c", QString("2024-01-03")), std::nullopt).ok());
    list = helper().getBooksList();
    ASSERT_EQ(list.size(), 2);
    // Both books share one creation time, so the order comes from updatedAt: January 3 before
    // January 2.
    EXPECT_EQ(list[0].bookId, 7) << "newest first";
    EXPECT_EQ(list[0].userId, 17);

    ASSERT_TRUE(helper().deleteByBookId(7).ok());
    ASSERT_TRUE(helper().deleteByBookId(7).ok()) << "nothing to delete is no error";
    EXPECT_EQ(helper().getBooksList().size(), 1);

    // An unreadable row (NULL where the typed table needs a value) gives an empty list.
    ASSERT_TRUE(store().execute("UPDATE TABLE_BOOK_LIST SET sync_state = NULL WHERE userId = '17'").ok());
    EXPECT_TRUE(helper().getBooksList().isEmpty());
}

TEST_F(BookRepositoryTest, ReplaceAllAndDeletesStayWithTheUser) {
    store();
    auto& dao = db::VLDatabase::instance().bookDao();
    // Two users hold the same book id and ISBN, so a delete by ISBN alone would remove both rows.
    ASSERT_TRUE(store()
                    .execute("INSERT INTO TABLE_BOOK_LIST (book_id, isbn, userId, sync_state, "
                             "operation_type) VALUES (1, 'i1', 'u2', 0, 0), (1, 'i1', 'u1', 0, 0)")
                    .ok());
    ASSERT_TRUE(helper().deleteByIsbn("i1").ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE_BOOK_LIST WHERE userId = 'u2'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE_BOOK_LIST WHERE userId = 'u1'"), 0);

    // Book 3 is on the shelf before the replace and absent from the new one, so it has to
    // disappear.
    ASSERT_TRUE(helper().upsert(book(3, "a", std::nullopt), std::nullopt).ok());
    QList<db::Companion> shelf{BookHelper::toCompanion(book(10, "x", std::nullopt)),
                               BookHelper::toCompanion(book(11, "y", std::nullopt))};
    ASSERT_TRUE(dao.replaceAllForUser("u1", shelf).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE_BOOK_LIST WHERE userId = 'u1'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE_BOOK_LIST WHERE book_id = 3"), 0);

    // A bad change set fails the replace as a whole: the old shelf stays.
    db::Companion bad = shelf.first();
    // The table itself accepts NULL here, as the raw update in RowsMapToBooksAndBack shows, so the
    // refusal comes from the typed layer.
    bad.set("sync_state", QVariant());
    // The good entry comes first, so anything done before the bad one is reached, the removal of
    // the old shelf included, has to be undone.
    EXPECT_FALSE(dao.replaceAllForUser("u1", {shelf.first(), bad}).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE_BOOK_LIST WHERE userId = 'u1'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM TABLE_BOOK_LIST WHERE userId = 'u2'"), 1);
}
