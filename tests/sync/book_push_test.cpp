#include <gtest/gtest.h>

#include <QJsonArray>

#include "foundation/event_bus.h"
#include "support/test_support.h"
#include "sync/handlers/book_push_handler.h"
#include "sync/handlers/book_store.h"

using namespace vorlen;

namespace {

// A book store that keeps the local book when it is newer, and records every call.
class FakeBookStore final : public BookStore {
public:
    bool upsert(const BookCover& book, const std::optional<QDateTime>& serverTime) override {
        upserts << book.isbn.value_or("");
        times << serverTime;
        if (serverTime && localUpdated > *serverTime) {
            return true;  // local copy kept
        }
        stored = book;
        return true;
    }
    bool deleteByBookId(qint64 id) override {
        calls << QStringLiteral("deleteById:%1").arg(id);
        return true;
    }
    bool deleteByIsbn(const QString& isbn) override {
        calls << "deleteByIsbn:" + isbn;
        return true;
    }
    void updateBookIdByUniqueIds(const QStringList& ids, qint64 id) override {
        calls << QStringLiteral("join:%1:%2").arg(ids.join(",")).arg(id);
    }
    void clearBookIdByUniqueIds(const QStringList& ids) override { calls << "leave:" + ids.join(","); }
    void clearBookIdByBook(qint64 id) override { calls << QStringLiteral("clearBook:%1").arg(id); }

    QDateTime localUpdated = QDateTime::fromString("2024-06-01T00:00:00Z", Qt::ISODate);
    std::optional<BookCover> stored;
    QStringList upserts, calls;
    QList<std::optional<QDateTime>> times;
};

class BookPushTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"bookInsert", "bookUpdate", "bookDelete"}) {
            ids << eventBus().on(name, [this, name](const QVariant& v) {
                events << QString::fromLatin1(name);
                args << v;
            });
        }
    }
    void TearDown() override {
        const char* names[] = {"bookInsert", "bookUpdate", "bookDelete"};
        for (int i = 0; i < ids.size(); ++i) {
            eventBus().off(names[i], ids[i]);
        }
    }
    void run(SyncEventType e, const QJsonObject& payload) {
        test::runTask(handler.handle(e, payload, 1700000000, "r"));
    }
    FakeBookStore books;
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
    run(SyncEventType::syncInsertBook,
        {{"book_id", 4}, {"isbn", "camel"}, {"updatedAt", "2025-01-01T00:00:00Z"}});
    ASSERT_TRUE(books.times.last());
    EXPECT_EQ(books.stored->isbn, "camel");
    run(SyncEventType::syncInsertBook, {{"book_id", 5}, {"isbn", "untimed"}});
    EXPECT_FALSE(books.times.last());
    EXPECT_EQ(events, (QStringList{"bookUpdate", "bookInsert", "bookInsert"}));
}

TEST_F(BookPushTest, DeletesAndLinks) {
    run(SyncEventType::syncDeleteBook, {{"block_ids", QJsonArray{"n1", "n2"}}});
    EXPECT_EQ(books.calls, QStringList{"leave:n1,n2"});
    ASSERT_EQ(events, QStringList{"bookDelete"});
    EXPECT_FALSE(args.last().isValid());
    run(SyncEventType::syncDeleteBook, {{"id", "7"}});
    EXPECT_EQ(books.calls.mid(1), (QStringList{"deleteById:7", "clearBook:7"}));
    EXPECT_EQ(args.last().toLongLong(), 7);
    run(SyncEventType::syncDeleteBook, {{"isbn", "978"}});
    EXPECT_EQ(books.calls.last(), "deleteByIsbn:978");
    EXPECT_EQ(args.last().toString(), "978");

    books.calls.clear();
    run(SyncEventType::syncBlockBook, {{"type", 1}, {"block_ids", QJsonArray{"n1"}}});  // no book id
    run(SyncEventType::syncBlockBook, {{"type", 1}, {"book_id", 9}, {"block_ids", QJsonArray{}}});
    run(SyncEventType::syncBlockBook, {{"type", "2"}, {"block_ids", QJsonArray{"n3"}}});
    run(SyncEventType::syncBlockBook, {{"type", 1}, {"book_id", 9}, {"block_ids", QJsonArray{"n4"}}});
    EXPECT_EQ(books.calls, (QStringList{"leave:n3", "join:n4:9"}));
}
