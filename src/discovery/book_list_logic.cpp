/*
 * Keeps the shelf's list, counts and flags in step with the server, the local book table and bus
 * events. Loads pass a gate, `_more`: a server result closes it, while the local fallback leaves
 * it open so that a later load tries the server again. Reloads therefore reopen the gate before
 * they call fetchBooks. A load can outlast the page, so it checks a QPointer after its wait before
 * it touches members, and a deletion hands its remaining work to a free function.
 */
#include "discovery/book_list_logic.h"

#include <QJsonObject>
#include <QPointer>

#include "db/typed/book_helper.h"
#include "discovery/book_helpers.h"
#include "discovery/book_service.h"
#include "discovery/sort_options.h"
#include "foundation/event_names.h"
#include "foundation/json_util.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"
#include "foundation/sp_storage.h"

namespace vorlen::discovery {

namespace {

// Gives nullopt for a payload that does not convert, and the listeners then leave the list as it
// is.
std::optional<BookCover> bookOf(const QVariant& payload) {
    ReadResult<BookCover> book = BookCover::fromJson(payload.toJsonObject());
    if (!book.ok()) {
        return std::nullopt;
    }
    return book.value();
}

}  // namespace

BookListLogic::BookListLogic(BookListLogicDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

BookListLogic::~BookListLogic() {
    onClose();
}

// Adding and removing listeners both go through here, so that a listener is removed from the bus
// it was added to.
EventBus& BookListLogic::bus() const {
    return _deps.bus ? *_deps.bus : EventBus::instance();
}

void BookListLogic::onInit(const std::optional<BookCover>& opened) {
    const QString user = _deps.userId ? _deps.userId() : QString();
    const int stored =
        _deps.store ? static_cast<int>(
                          sp_storage::get(*_deps.store, SPStorage::bookRecordSortWay, 1, user).toInteger(1))
                    : 1;
    // The stored number counts only if the sort menu still offers it; otherwise the menu's first
    // choice stays.
    _sortWay = bookSortChoices().first().number;
    for (const SortChoice& choice : bookSortChoices()) {
        if (choice.number == stored) {
            _sortWay = stored;
        }
    }
    Q_EMIT sortWayChanged();
    QList<BookCover> books = BookHelpers::cachedBookCoverDirs();
    if (opened && std::none_of(books.begin(), books.end(),
                               [&](const BookCover& b) { return b.bookId == opened->bookId; })) {
        books.prepend(*opened);
    }
    setBooks(books);
    // Emptied before the load starts, because a server answer fills this cache again. The page
    // already holds its own copy.
    BookHelpers::cachedBookCoverDirs().clear();
    fetchBooks();
    listen();
}

void BookListLogic::listen() {
    QPointer<BookListLogic> self(this);
    auto add = [this](const QString& name, EventBus::Listener fn) {
        _listeners.append({name, bus().on(name, this, std::move(fn))});
    };
    add(bus::bookDelete.key(), [this](const QVariant& payload) {
        // A book without id is announced by its ISBN text, which names no shown book.
        bool isId = false;
        const qint64 id = payload.toLongLong(&isId);
        // The type is checked as well as the conversion: an ISBN text made of digits converts to a
        // number and could otherwise be taken for a book id.
        if (!isId || payload.typeId() == QMetaType::QString) {
            return;
        }
        QList<BookCover> kept;
        for (const BookCover& b : _books) {
            if (!(b.bookId && *b.bookId == id)) {
                kept.append(b);
            }
        }
        setBooks(kept);
    });
    add(bus::bookUpdate.key(), [this](const QVariant& payload) {
        const std::optional<BookCover> book = bookOf(payload);
        if (!book) {
            return;
        }
        QList<BookCover> books = _books;
        for (BookCover& b : books) {
            if (b.bookId == book->bookId) {
                b = *book;
                setBooks(books);
                return;
            }
        }
    });
    add(bus::bookInsert.key(), [this](const QVariant& payload) {
        if (const std::optional<BookCover> book = bookOf(payload)) {
            QList<BookCover> books = _books;
            books.prepend(*book);
            setBooks(books);
        }
    });
    add(bus::relatePageUpdate.key(), [this](const QVariant& payload) {
        const QJsonObject note = payload.toJsonObject();
        // Only a note filed in a book reloads the shelf; a missing or zero "book_id" is ignored.
        // The reload is a full reset, so it also clears the search text and ends delete mode.
        if (!_closed && json::wholeNumber(note.value(QStringLiteral("book_id"))).value_or(0) != 0) {
            refreshBookDetail();
        }
    });
}

// May run twice, as the destructor calls it too: the second run finds no listeners left. The flag
// makes a load that is still waiting drop its answer.
void BookListLogic::onClose() {
    _closed = true;
    for (const auto& [name, id] : _listeners) {
        bus().off(name, id);
    }
    _listeners.clear();
}

// Only stores the text; a load reads it when it starts, so refreshBooks must follow for the list
// to change.
void BookListLogic::setSearchText(const QString& text) {
    if (text == _searchText) {
        return;
    }
    _searchText = text;
    Q_EMIT searchTextChanged();
}

// The one place that replaces the list, which keeps the book total equal to its size. Unlike the
// other setters, it signals even when nothing changed.
void BookListLogic::setBooks(QList<BookCover> books) {
    _books = std::move(books);
    _bookTotal = static_cast<int>(_books.size());
    Q_EMIT booksChanged();
    Q_EMIT countsChanged();
}

void BookListLogic::setNoteTotal(qint64 total) {
    if (total == _noteTotal) {
        return;
    }
    _noteTotal = total;
    Q_EMIT countsChanged();
}

void BookListLogic::setDeleteMode(bool on) {
    if (on == _deleteMode) {
        return;
    }
    _deleteMode = on;
    Q_EMIT deleteModeChanged();
}

void BookListLogic::setLoading(bool on) {
    if (on == _loading) {
        return;
    }
    _loading = on;
    Q_EMIT loadingChanged();
}

QCoro::Task<> BookListLogic::fetchBooks() {
    if (!_more) {
        co_return;
    }
    if (!_deps.online || !_deps.online() || !_deps.service) {
        fetchLocalPage();
        co_return;
    }
    QPointer<BookListLogic> self(this);
    const QString search = _searchText.trimmed();
    qint64 noteSum = 0;
    // The callback writes to a local of this coroutine, which stays alive while the call is
    // awaited, so it needs no access to the controller.
    const QList<BookCover> books = co_await _deps.service->fetchBookList(
        search, [&noteSum](qint64 sum) { noteSum = sum; }, _sortWay);
    // The page may have been closed or destroyed during the wait; `self` is tested first because
    // `_closed` is a member.
    if (!self || self->_closed) {
        co_return;
    }
    if (!books.isEmpty()) {
        BookHelpers::cachedBookCoverDirs() = books;
        setNoteTotal(noteSum);
        setBooks(books);
        _more = false;  // every page was read
    } else if (!search.isEmpty()) {
        // An empty answer to a search is shown as no match. The local table is no substitute here,
        // since it is read without the search text.
        BookHelpers::cachedBookCoverDirs().clear();
        setNoteTotal(0);
        setBooks({});
        _more = false;
    } else {
        fetchLocalPage();
    }
}

void BookListLogic::fetchLocalPage() {
    const QList<BookCover> books = _deps.books ? _deps.books->getBooksList() : QList<BookCover>();
    setBooks(books);
    qint64 sum = 0;
    for (const BookCover& b : books) {
        // A book without a count adds 0, so books with 3, none and 5 notes give a total of 8.
        sum += b.blockCount.value_or(0);
    }
    setNoteTotal(sum);
}

void BookListLogic::refreshBooks() {
    BookHelpers::cachedBookCoverDirs().clear();
    _more = true;
    fetchBooks();
}

QCoro::Task<> BookListLogic::refreshBookDetail() {
    QPointer<BookListLogic> self(this);
    setLoading(true);
    setBooks({});
    BookHelpers::cachedBookCoverDirs().clear();
    // The gate must be open and the search text cleared before fetchBooks runs, as it reads both
    // at its start.
    _more = true;
    setSearchText(QString());
    setDeleteMode(false);
    co_await fetchBooks();
    if (self) {
        setLoading(false);
    }
}

void BookListLogic::showDeleteButton() {
    setDeleteMode(!_deleteMode);
}

void BookListLogic::confirmDelete(const BookCover& book) {
    setDeleteMode(false);
    deleteBook(book);
}

namespace {

/// Takes the tapped book off a list: every entry of its book id; without one, the entry of its
/// local id, else only the first entry equal to it (other books without ids stay).
void removeBook(QList<BookCover>& books, const BookCover& book) {
    if (book.bookId) {
        books.removeIf([&book](const BookCover& b) { return b.bookId == book.bookId; });
    } else if (book.localBookId) {
        // A book that has a server id stays even when its local id matches, because the tapped
        // entry has none.
        books.removeIf(
            [&book](const BookCover& b) { return !b.bookId && b.localBookId == book.localBookId; });
    } else {
        books.removeOne(book);
    }
}

/// The server's deletion, then the book's local rows: a free function, so that a confirmed
/// deletion finishes its clean-up after the page and its controller went (the service and the
/// rows live with the window).
QCoro::Task<> deleteBookEverywhere(BookService* service, db::BookHelper* rows, qint64 id) {
    // Taken before the wait, so that the check afterwards does not touch a service that may be
    // gone.
    const std::shared_ptr<const bool> alive = service->alive();
    auto deleting = service->deleteBook(QString::number(id));
    const bool deleted = co_await deleting;
    if (!*alive) {
        co_return;  // the window, and the rows with it, went meanwhile
    }
    if (!deleted) {
        LogUtils::e(QStringLiteral("删除本地书籍数据失败: 删除书籍失败"));
        co_return;
    }
    if (rows) {
        const db::DbResult cleared = rows->clearBookIdByBook(id);
        // The book row is deleted only after the first step succeeded; otherwise that step's error
        // is carried on to the log.
        const db::DbResult removed = cleared.ok() ? rows->deleteByBookId(id) : cleared;
        if (!removed.ok()) {
            LogUtils::e(QStringLiteral("删除本地书籍数据失败: ") + removed.error().message);
        }
    }
}

}  // namespace

// Takes the book by value: the caller's reference may point into the list that setBooks replaces,
// and the id is still needed afterwards. The book leaves the page and the cache before the server
// answers; one without a server id needs nothing more.
QCoro::Task<> BookListLogic::deleteBook(BookCover book) {
    QList<BookCover> kept = _books;
    removeBook(kept, book);
    removeBook(BookHelpers::cachedBookCoverDirs(), book);
    setBooks(kept);
    if (!book.bookId || !_deps.service) {
        co_return;
    }
    auto finishing = deleteBookEverywhere(_deps.service, _deps.books, *book.bookId);
    // No member is used after this wait, so the controller may be gone by then.
    co_await std::move(finishing);
}

void BookListLogic::updateSortOption(int sortWay) {
    // Set before the reload, which sends this order to the server.
    _sortWay = sortWay;
    Q_EMIT sortWayChanged();
    const QString user = _deps.userId ? _deps.userId() : QString();
    if (_deps.store) {
        sp_storage::put(*_deps.store, SPStorage::bookRecordSortWay, sortWay, user);
    }
    _more = true;
    setBooks({});
    refreshBookDetail();
}

}  // namespace vorlen::discovery
