/*
 * Pushes book messages through the sync code and checks two results together: what was written and
 * what was announced on the event bus. The first fixture calls BookPushHandler directly with a
 * recording store in memory; the second sends the messages over a socket to the installed
 * handlers, with the note database behind them. Both collect event names and arguments in lists
 * that grow in step, so the last argument belongs to the last event. Their listeners capture the
 * fixture and sit on a shared bus, so TearDown has to take them off again.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "db/typed/book_helper.h"
#include "foundation/event_bus.h"
#include "support/test_support.h"
#include "sync/handlers/book_push_handler.h"
#include "sync/handlers/book_store.h"
#include "sync/handlers/note_sync_services.h"
#include "sync/handlers/store_sync_handlers.h"
#include "sync/handlers/sync_view_hooks.h"
#include "sync/web_socket_data.h"
#include "sync_store_fixture.h"

using namespace vorlen;

namespace {

// A book store that keeps the local book when it is newer, and records every call.
class FakeBookStore final : public BookStore {
public:
    // The call is recorded before failWrites is looked at, so an attempt that fails still counts
    // in upserts and times. True means the push was dealt with, not that the book was stored.
    bool upsert(const BookCover& book, const std::optional<QDateTime>& serverTime) override {
        upserts << book.isbn.value_or("");
        times << serverTime;
        if (failWrites) {
            return false;
        }
        // With the default localUpdated of 2024-06-01, a push of 2024-01-01 ends here and stored
        // stays empty. An equal time or no time at all goes on and overwrites.
        if (serverTime && localUpdated > *serverTime) {
            return true;  // local copy kept
        }
        stored = book;
        return true;
    }
    bool deleteByBookId(qint64 id) override {
        calls << QStringLiteral("deleteById:%1").arg(id);
        return !failWrites;
    }
    bool deleteByIsbn(const QString& isbn) override {
        calls << "deleteByIsbn:" + isbn;
        return !failWrites;
    }
    // The ids are joined by commas ahead of the book id, so linking n4 to book 9 is recorded as
    // "join:n4:9".
    void updateBookIdByUniqueIds(const QStringList& ids, qint64 id) override {
        calls << QStringLiteral("join:%1:%2").arg(ids.join(",")).arg(id);
    }
    void clearBookIdByUniqueIds(const QStringList& ids) override { calls << "leave:" + ids.join(","); }
    void clearBookIdByBook(qint64 id) override { calls << QStringLiteral("clearBook:%1").arg(id); }

    // Lies between the two pushed times of the tests, 2024-01-01 and 2025-01-01, so one loses
    // against it and the other wins.
    QDateTime localUpdated = QDateTime::fromString("2024-06-01T00:00:00Z", Qt::ISODate);
    bool failWrites = false;  // the repository's write fails (disk full, locked file)
    std::optional<BookCover> stored;
    QStringList upserts, calls;
    // Parallel to upserts: one entry for each call, empty when the handler passed no server time.
    QList<std::optional<QDateTime>> times;
};

class BookPushTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"bookInsert", "bookUpdate", "bookDelete"}) {
            // The loop variable is captured by value: the lambda runs long after the loop has
            // ended, and the literal it points to outlives the test.
            ids << eventBus().on(name, [this, name](const QVariant& v) {
                events << QString::fromLatin1(name);
                args << v;
            });
        }
    }
    // Ids are matched to names by position, so this list must keep the order SetUp subscribed in.
    void TearDown() override {
        const char* names[] = {"bookInsert", "bookUpdate", "bookDelete"};
        for (int i = 0; i < ids.size(); ++i) {
            eventBus().off(names[i], ids[i]);
        }
    }
    // Waits until the handler's task has finished, so a test can check the store and events
    // straight afterwards.
    void run(SyncEventType e, const QJsonObject& payload) {
        test::runTask(handler.handle(e, payload, 1700000000, "r"));
    }
    FakeBookStore books;
    // Declared after books because its initializer uses it; swapping the two would hand over a
    // store that is not yet constructed.
    BookPushHandler handler{books};
    QList<EventBus::ListenerId> ids;
    QStringList events;
    QVariantList args;
};

}  // namespace

TEST_F(BookPushTest, OlderUpdateKeepsTheLocalBookAndStillAnnounces) {
    run(SyncEventType::syncUpdateBook,
        {{"book_id", 3}, {"isbn", "old"}, {"updated_at", "2024-01-01T00:00:00Z"}});
    EXPECT_FALSE(books.stored);
    EXPECT_EQ(events, QStringList{"bookUpdate"});
    // The time is read from the camel-case key as well; 2025-01-01 is newer than the local copy,
    // so this book is stored.
    run(SyncEventType::syncInsertBook,
        {{"book_id", 4}, {"isbn", "camel"}, {"updatedAt", "2025-01-01T00:00:00Z"}});
    ASSERT_TRUE(books.times.last());
    EXPECT_EQ(books.stored->isbn, "camel");
    // Without an update time in the payload the store gets none, even though run() passes
    // 1700000000 with the push: that value does not stand in for it.
    run(SyncEventType::syncInsertBook, {{"book_id", 5}, {"isbn", "untimed"}});
    EXPECT_FALSE(books.times.last());
    EXPECT_EQ(events, (QStringList{"bookUpdate", "bookInsert", "bookInsert"}));
}

TEST_F(BookPushTest, AFailedWriteAnnouncesNothing) {
    books.failWrites = true;
    run(SyncEventType::syncInsertBook, {{"book_id", 4}, {"isbn", "a"}});
    run(SyncEventType::syncUpdateBook, {{"book_id", 4}, {"isbn", "a"}});
    run(SyncEventType::syncDeleteBook, {{"id", "4"}});
    run(SyncEventType::syncDeleteBook, {{"isbn", "a"}});
    // Two recorded upserts show that the writes were tried, so the missing events come from their
    // failure and not from payloads that were skipped.
    EXPECT_EQ(books.upserts.size(), 2);
    EXPECT_TRUE(events.isEmpty()) << events.join(",").toStdString();
}

TEST_F(BookPushTest, DeletesAndLinks) {
    // A list of notes alone only unbinds those notes. No book was named, so the event carries an
    // invalid QVariant.
    run(SyncEventType::syncDeleteBook, {{"block_ids", QJsonArray{"n1", "n2"}}});
    EXPECT_EQ(books.calls, QStringList{"leave:n1,n2"});
    ASSERT_EQ(events, QStringList{"bookDelete"});
    EXPECT_FALSE(args.last().isValid());
    // The id arrives as text and is used as a number. As no notes are listed, deleting book 7 is
    // followed by clearing it from every note that holds it.
    run(SyncEventType::syncDeleteBook, {{"id", "7"}});
    EXPECT_EQ(books.calls.mid(1), (QStringList{"deleteById:7", "clearBook:7"}));
    EXPECT_EQ(args.last().toLongLong(), 7);
    run(SyncEventType::syncDeleteBook, {{"isbn", "978"}});
    EXPECT_EQ(books.calls.last(), "deleteByIsbn:978");
    EXPECT_EQ(args.last().toString(), "978");

    books.calls.clear();
    // Of these four pushes two have an effect. Type 1 links notes and needs both a book id and at
    // least one note; type 2, accepted as text too, unlinks and needs no book id.
    run(SyncEventType::syncBlockBook, {{"type", 1}, {"block_ids", QJsonArray{"n1"}}});  // no book id
    run(SyncEventType::syncBlockBook, {{"type", 1}, {"book_id", 9}, {"block_ids", QJsonArray{}}});
    run(SyncEventType::syncBlockBook, {{"type", "2"}, {"block_ids", QJsonArray{"n3"}}});
    run(SyncEventType::syncBlockBook, {{"type", 1}, {"book_id", 9}, {"block_ids", QJsonArray{"n4"}}});
    EXPECT_EQ(books.calls, (QStringList{"leave:n3", "join:n4:9"}));
}

// The handlers as installed by default: the book repository behind a real sync socket.
class BookRepositoryPushTest : public test::SyncStoreTest {
protected:
    void SetUp() override {
        SyncStoreTest::SetUp();
        for (const char* name : {"bookUpdate", "bookDelete"}) {
            ids << eventBus().on(name, [this, name](const QVariant& v) {
                events << QString::fromLatin1(name);
                args << v;
            });
        }
        // The sign-in check and the handlers are in place before listening starts, so the first
        // message already finds both.
        data = std::make_unique<WebSocketData>(*util);
        data->setSignedIn([] { return true; });
        installStoreSyncHandlers(*data, services, views);
        data->initializeSocketListener();
    }
    void TearDown() override {
        // Goes first, while the socket objects of the base fixture that it was built on still
        // exist.
        data.reset();
        eventBus().off("bookUpdate", ids[0]);
        eventBus().off("bookDelete", ids[1]);
        SyncStoreTest::TearDown();
    }
    void push(const QString& event, const QJsonObject& content) {
        // The count is taken before sending, so an event that arrives at once is not missed. The
        // helper suits only pushes that announce something; a silent one would fail the wait.
        const int before = events.size();
        sock->push(event, QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)), "b-1",
                   "1700000500");
        ASSERT_TRUE(test::waitUntil([&] { return events.size() > before; }));
    }
    // Adds the note and then sets its book column directly in the table, so the binding does not
    // depend on the handlers under test.
    void bindNote(const QString& uid, qint64 bookId) {
        addNote(uid, 0);
        ASSERT_TRUE(store()
                        .execute("UPDATE TABLE_NOTE_LIST SET book_id = ? WHERE unique_id = ?", {bookId, uid})
                        .ok());
    }
    // Takes the first row without checking for one, so the note must exist. An unbound note gives
    // a null value.
    QVariant bookOf(const QString& uid) {
        return store()
            .select("SELECT book_id FROM TABLE_NOTE_LIST WHERE unique_id = ?", {uid})
            ->first()
            .value("book_id");
    }
    QStringList bookNames() {
        QStringList out;
        for (const BookCover& b : db::BookHelper::instance().getBooksList()) {
            out << b.bookName.value_or("");
        }
        return out;
    }
    NoteSyncServices services;
    SyncViewHooks views;
    std::unique_ptr<WebSocketData> data;
    QList<EventBus::ListenerId> ids;
    QStringList events;
    QVariantList args;
};

TEST_F(BookRepositoryPushTest, OlderUpdateKeepsTheStoredBookAndStillAnnounces) {
    BookCover local;
    local.bookId = 3;
    local.bookName = "local";
    local.updatedAt = "2024-06-01T00:00:00.000";
    ASSERT_TRUE(db::BookHelper::instance().upsert(local, std::nullopt).ok());

    // January is older than the stored June time, so the row stays. The event carries the pushed
    // content, "stale", and not the stored book.
    push("sync_update_book",
         {{"book_id", 3}, {"book_name", "stale"}, {"updated_at", "2024-01-01T00:00:00.000"}});
    EXPECT_EQ(bookNames(), QStringList{"local"});
    EXPECT_EQ(events, QStringList{"bookUpdate"});
    EXPECT_EQ(args.last().toJsonObject().value("book_name").toString(), "stale");

    // Covers the other spelling of the key and a time with a space instead of the T. A single name
    // in the list afterwards shows that the row was replaced and not added to.
    push("sync_update_book", {{"book_id", 3}, {"book_name", "fresh"}, {"updatedAt", "2024-07-01 08:00:00"}});
    EXPECT_EQ(bookNames(), QStringList{"fresh"}) << "a newer push replaces the one stored row";
}

TEST_F(BookRepositoryPushTest, DeleteWithoutIdOrIsbnStillUnbindsTheListedNotes) {
    BookCover local;
    local.bookId = 4;
    local.bookName = "kept";
    ASSERT_TRUE(db::BookHelper::instance().upsert(local, std::nullopt).ok());
    bindNote("n1", 4);
    bindNote("n2", 4);
    bindNote("n3", 4);

    // Only the listed notes are unbound: n3 keeps book 4 and the book's own row stays, because the
    // push names no book to delete.
    push("sync_delete_book", {{"block_ids", QJsonArray{"n1", "n2"}}});
    EXPECT_TRUE(bookOf("n1").isNull());
    EXPECT_TRUE(bookOf("n2").isNull());
    EXPECT_EQ(bookOf("n3").toLongLong(), 4);
    EXPECT_EQ(bookNames(), QStringList{"kept"});
    ASSERT_EQ(events, QStringList{"bookDelete"});
    EXPECT_FALSE(args.last().isValid());

    push("sync_delete_book", {{"id", "4"}});
    EXPECT_TRUE(bookNames().isEmpty());
    EXPECT_TRUE(bookOf("n3").isNull()) << "no listed notes: every note leaves the book";
    EXPECT_EQ(args.last().toLongLong(), 4);
}
