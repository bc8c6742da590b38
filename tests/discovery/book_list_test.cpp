// The shelf against the local service: every page read once, search, order, offline, pushes on
// the event bus and the book delete, with the book table opened as the program opens it.
#include "discovery/book_helpers.h"
#include "discovery/book_list_logic.h"
#include "discovery_fixture.h"
#include "foundation/event_names.h"
#include "foundation/sp_storage.h"

using namespace vorlen;
using discovery::BookListLogic;
using test::DiscoveryTest;

namespace {

// One row in the shape the service lists and the bus pushes. The note count defaults to 1, so the
// note total of a generated shelf equals its number of books.
QJsonObject serverBook(int id, const QString& name, int notes = 1) {
    return QJsonObject{{"book_id", id}, {"book_name", name}, {"block_count", notes}, {"type", 1}};
}

// Ids run from 1 to count and each name ends in its id: shelf(3) holds 书1, 书2 and 书3, so a search
// for 书2 there finds one book.
QJsonArray shelf(int count, const QString& prefix = QStringLiteral("书")) {
    QJsonArray books;
    for (int i = 1; i <= count; ++i) {
        books.append(serverBook(i, prefix + QString::number(i)));
    }
    return books;
}

class ShelfTest : public DiscoveryTest {
protected:
    // The controller goes first because it holds raw pointers to the fixture's service and book
    // table. The cover cache is reached through static calls and would otherwise carry one test's
    // covers into the next.
    void TearDown() override {
        logic.reset();
        discovery::BookHelpers::forgetCachedBookCovers();
        DiscoveryTest::TearDown();
    }
    // Online state and user id are handed over as callbacks, so a test changes the fixture's
    // members and the controller reads the new value. A second call replaces the controller, and
    // references from the first call then dangle.
    BookListLogic& open() {
        discovery::BookListLogicDeps deps;
        deps.service = bookService.get();
        deps.books = books.get();
        deps.store = &AppStorageUtil::store();
        deps.online = [this] { return online; };
        deps.userId = [this] { return userId; };
        logic = std::make_unique<BookListLogic>(std::move(deps));
        logic->onInit();
        return *logic;
    }
    // The ASSERT leaves this helper only; the calling test goes on after a failed insert.
    void addNote(const QString& uid, const QVariant& bookId) {
        ASSERT_TRUE(
            db::DBManager::instance()
                .execute("INSERT INTO TABLE_NOTE_LIST (id, unique_id, userId, status, book_id, is_top) "
                         "VALUES (?, ?, 'u1', 1, ?, 0)",
                         {uid, uid, bookId})
                .ok());
    }
    // A failed query and a missing row both give an invalid QVariant, for which isNull() is true
    // just as for an SQL NULL.
    QVariant bookIdOf(const QString& uid) {
        const auto rows = db::DBManager::instance().select(
            "SELECT book_id FROM TABLE_NOTE_LIST WHERE unique_id = ?", {uid});
        return rows && !rows->isEmpty() ? rows->first().value("book_id") : QVariant();
    }
    std::unique_ptr<BookListLogic> logic;
};

}  // namespace

TEST_F(ShelfTest, EveryPageIsReadOnceAndShownOnce) {
    // At 100 books a page this makes pages of 100, 100 and 50. The third is short, which ends the
    // reading after three requests.
    service->state<local::BookServiceState>().books = shelf(250);
    BookListLogic& shelfPage = open();
    ASSERT_TRUE(test::waitUntil([&] { return shelfPage.books().size() == 250; }, 15000));
    const auto pages = service->requestsTo("/v1/book");
    ASSERT_EQ(pages.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pages[i].queryValue("page"), QString::number(i + 1));
        EXPECT_EQ(pages[i].queryValue("size"), "100");
        EXPECT_EQ(pages[i].queryValue("sort_order"), "1");
        EXPECT_FALSE(pages[i].query.hasQueryItem("keywords"));
    }
    EXPECT_EQ(shelfPage.bookTotal(), 250);
    EXPECT_EQ(shelfPage.noteTotal(), 250);
    test::runTask(shelfPage.fetchBooks());
    EXPECT_EQ(service->requestsTo("/v1/book").size(), 3u) << "every page was read: no further load";
    EXPECT_EQ(discovery::BookHelpers::cachedBookCoverDirs().size(), 250) << "the next list starts from these";
}

TEST_F(ShelfTest, TheListShapesOfTheServerAllRead) {
    // The service wraps the same three books differently for each name; the client has to unwrap
    // all of them to the same count.
    for (const char* shape : {"bare", "data", "list"}) {
        SCOPED_TRACE(shape);
        service->state<local::BookServiceState>().books = shelf(3);
        service->state<local::BookServiceState>().shape = QString::fromLatin1(shape);
        const QList<BookCover> got = test::runTask(bookService->fetchBookList({}, {}, 1));
        EXPECT_EQ(got.size(), 3);
    }
}

TEST_F(ShelfTest, ASearchSendsTheTrimmedNameAndAnEmptyAnswerClearsOnlyWithASearch) {
    service->state<local::BookServiceState>().books = shelf(3);
    // Book 77 is in the local table but not on the server, so its presence on the page tells a
    // local list from a served one.
    ASSERT_TRUE(books->upsert(BookCover::fromJson(serverBook(77, "本地书")).value(), std::nullopt).ok());
    BookListLogic& shelfPage = open();
    ASSERT_TRUE(test::waitUntil([&] { return shelfPage.books().size() == 3; }, 15000));

    // Dropping the first load's requests lets the count below cover the search alone: setting the
    // text and refreshing together send one request.
    service->clearRequests();
    shelfPage.setSearchText(QStringLiteral("  书2 "));
    shelfPage.refreshBooks();
    ASSERT_TRUE(test::waitUntil([&] { return shelfPage.books().size() == 1; }, 15000));
    ASSERT_EQ(service->requestsTo("/v1/book").size(), 1u);
    EXPECT_EQ(service->requestsTo("/v1/book").front().queryValue("keywords"), "书2");

    // With a search text an empty answer is a real result, so the page goes empty although book 77
    // is still in the local table.
    shelfPage.setSearchText(QStringLiteral("没有"));
    shelfPage.refreshBooks();
    ASSERT_TRUE(test::waitUntil([&] { return shelfPage.books().size() == 0; }, 15000));

    // The server's shelf is empty: without a search the local table shows.
    service->state<local::BookServiceState>().books = {};
    shelfPage.setSearchText(QString());
    shelfPage.refreshBooks();
    // One book, not four: the three served books shown earlier left no rows in the table.
    ASSERT_TRUE(test::waitUntil([&] { return shelfPage.books().size() == 1; }, 15000));
    EXPECT_EQ(shelfPage.books().first().bookName, "本地书");
}

TEST_F(ShelfTest, OfflineTheLocalTableShowsAndNothingIsAsked) {
    ASSERT_TRUE(books->upsert(BookCover::fromJson(serverBook(5, "离线", 4)).value(), std::nullopt).ok());
    // This has to be set before open(), whose onInit() chooses between server and table. The local
    // list is there when open() returns, so nothing is waited for.
    online = false;
    BookListLogic& shelfPage = open();
    ASSERT_EQ(shelfPage.books().size(), 1);
    EXPECT_EQ(shelfPage.noteTotal(), 4);
    EXPECT_TRUE(service->requestsTo("/v1/book").empty());
}

TEST_F(ShelfTest, PushedBooksActOnTheShownShelf) {
    service->state<local::BookServiceState>().books = shelf(2);
    BookListLogic& shelfPage = open();
    ASSERT_TRUE(test::waitUntil([&] { return shelfPage.books().size() == 2; }, 15000));

    // Handlers run inside emit(), so the shelf can be checked on the next line. The new book goes
    // to the front and moves book 1 to index 1, where the rename is looked for.
    eventBus().emit(bus::bookInsert.key(), serverBook(9, "新书"));
    ASSERT_EQ(shelfPage.books().size(), 3);
    EXPECT_EQ(shelfPage.books().first().bookId, 9);
    eventBus().emit(bus::bookUpdate.key(), serverBook(1, "改名"));
    EXPECT_EQ(shelfPage.books().at(1).bookName, "改名");
    eventBus().emit(bus::bookUpdate.key(), serverBook(404, "不在"));
    EXPECT_EQ(shelfPage.books().size(), 3) << "a book not shown changes nothing";
    // The numeric id takes book 2 off. The text matches no shown id and is ignored, so the shelf
    // goes from three books to two.
    eventBus().emit(bus::bookDelete.key(), QVariant(qint64(2)));
    eventBus().emit(bus::bookDelete.key(), QVariant(QStringLiteral("9787111")));
    EXPECT_EQ(shelfPage.books().size(), 2);
    // Closing ends the bus subscriptions while the controller still exists; the later insert must
    // leave the two books as they are.
    shelfPage.onClose();
    eventBus().emit(bus::bookInsert.key(), serverBook(10, "关后"));
    EXPECT_EQ(shelfPage.books().size(), 2);
}

TEST_F(ShelfTest, ASortChoiceIsStoredForThisUserClearsTheSearchAndReloads) {
    service->state<local::BookServiceState>().books = shelf(2);
    BookListLogic& shelfPage = open();
    ASSERT_TRUE(test::waitUntil([&] { return shelfPage.books().size() == 2; }, 15000));
    // This text has to be gone after the new sort choice; if it were still sent, the reload would
    // find 书1 alone instead of both books.
    shelfPage.setSearchText(QStringLiteral("书1"));
    service->clearRequests();

    shelfPage.updateSortOption(4);
    ASSERT_TRUE(test::waitUntil([&] { return shelfPage.books().size() == 2; }, 15000));
    EXPECT_TRUE(shelfPage.searchText().isEmpty());
    ASSERT_EQ(service->requestsTo("/v1/book").size(), 1u);
    EXPECT_EQ(service->requestsTo("/v1/book").front().queryValue("sort_order"), "4");
    // The choice is stored under the user's id: u1 reads back 4, while u2 has no entry and gets
    // the 1 passed as default.
    EXPECT_EQ(sp_storage::get(AppStorageUtil::store(), SPStorage::bookRecordSortWay, 1, "u1").toInt(), 4);
    EXPECT_EQ(sp_storage::get(AppStorageUtil::store(), SPStorage::bookRecordSortWay, 1, "u2").toInt(), 1);

    // Another user opens the shelf with the default order.
    logic.reset();
    // The id changes before open() because the new controller reads the stored order for whichever
    // user the callback names.
    userId = QStringLiteral("u2");
    EXPECT_EQ(open().sortWay(), 1);
}

TEST_F(ShelfTest, ADeleteAskedOfTheServerChangesTheStoreOnlyWhenItConfirms) {
    service->state<local::BookServiceState>().books = QJsonArray{serverBook(1, "一"), serverBook(2, "二")};
    // The full reload writes both books to the table, so there are rows that the refused delete
    // must keep.
    test::runTask(bookService->fetchAllBooksAndCache());
    addNote("n1", 1);
    addNote("n2", 2);
    BookListLogic& shelfPage = open();
    ASSERT_TRUE(test::waitUntil([&] { return shelfPage.books().size() == 2; }, 15000));

    // Refused: the book leaves the page, nothing stored changes.
    service->state<local::BookServiceState>().deleteCode = 500;
    shelfPage.showDeleteButton();
    // The book leaves the page without waiting for the server's answer. With 500 as that answer,
    // its table row and its note's link both stay.
    shelfPage.confirmDelete(shelfPage.books().at(1));
    EXPECT_FALSE(shelfPage.deleteMode()) << "the confirmation ends edit mode at once";
    ASSERT_TRUE(
        test::waitUntil([&] { return service->requestsTo("/v1/book/delete/2").size() == 1u; }, 15000));
    EXPECT_EQ(shelfPage.books().size(), 1);
    EXPECT_EQ(bookIdOf("n2").toLongLong(), 2);
    EXPECT_EQ(books->getBooksList().size(), 2);

    // Confirmed: the notes lose the book, the row goes.
    service->state<local::BookServiceState>().deleteCode = 200;
    // The awaited call returns after the store has changed, so the checks need no wait. Index 0 is
    // book 1; the one row left afterwards is book 2, kept by the refusal.
    test::runTask(shelfPage.deleteBook(shelfPage.books().at(0)));
    EXPECT_TRUE(bookIdOf("n1").isNull() || bookIdOf("n1").toLongLong() == 0);
    EXPECT_EQ(books->getBooksList().size(), 1);

    // A book without id is only taken off the page.
    service->clearRequests();
    // With no id there is nothing to name in a delete request, so no request of any kind may go
    // out.
    BookCover local;
    local.bookName = QStringLiteral("无编号");
    eventBus().emit(bus::bookInsert.key(), local.toJson());
    ASSERT_EQ(shelfPage.books().size(), 1);
    test::runTask(shelfPage.deleteBook(shelfPage.books().at(0)));
    EXPECT_TRUE(shelfPage.books().isEmpty());
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(ShelfTest, TheFullReloadReadsPagesOfTwentyAndReplacesTheUsersTable) {
    struct Case {
        int books;
        size_t requests;
    };
    // Twenty books fill a page, so a second request is needed to learn that nothing follows;
    // nineteen end after one. Going from 20 down to 19 also shows that the reload removes the row
    // the server no longer lists.
    for (const Case c : {Case{20, 2}, Case{19, 1}}) {
        SCOPED_TRACE(c.books);
        service->clearRequests();
        service->state<local::BookServiceState>().books = shelf(c.books);
        EXPECT_EQ(test::runTask(bookService->fetchAllBooksAndCache()).size(), c.books);
        EXPECT_EQ(service->requestsTo("/v1/book").size(), c.requests);
        // Unlike the shelf's own pages, the full reload sends no order.
        EXPECT_FALSE(service->requestsTo("/v1/book").front().query.hasQueryItem("sort_order"));
        EXPECT_EQ(books->getBooksList().size(), c.books) << "the table holds exactly the server's shelf";
    }
}
