/*
 * Talks to the book endpoints and turns their answers into books and notes, writing to the local
 * database on the way. The shelf calls share one page reader and differ in page size, order and
 * whether the result is stored; a book's detail yields only note ids, which are then looked up
 * locally. The session can end during a request, so what is needed afterwards is copied to locals
 * first and the shared alive flag is checked before the store or client is used again. Failures
 * come back as empty or false results, not as errors.
 */
#include "discovery/book_service.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QPointer>
#include <QUrlQuery>

#include "db/note_list_action_helper.h"
#include "db/typed/book_dao.h"
#include "db/typed/book_helper.h"
#include "db/typed/vl_database.h"
#include "foundation/http/vl_api.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"

namespace vorlen::discovery {

QJsonArray BookService::extractList(const APIResponse<>& answer) {
    if (!answer.data) {
        return {};
    }
    if (answer.data->isArray()) {
        return answer.data->toArray();
    }
    // Qt reads a value of another type as an empty object, so an unexpected shape falls through
    // these steps to an empty array.
    const QJsonValue data = answer.data->toObject().value(QStringLiteral("data"));
    if (data.isArray()) {
        return data.toArray();
    }
    const QJsonValue list = data.toObject().value(QStringLiteral("list"));
    return list.isArray() ? list.toArray() : QJsonArray();
}

QCoro::Task<BookService::Pages> BookService::readPages(QString search, std::optional<int> sortOrder,
                                                       int pageSize) {
    Pages out;
    // The loop uses these copies rather than members, because the service may be destroyed while a
    // page is awaited.
    const std::shared_ptr<bool> alive = _alive;
    DioManager* api = _api;
    for (int page = 1; page <= kMaxPages; ++page) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("page"), QString::number(page));
        query.addQueryItem(QStringLiteral("size"), QString::number(pageSize));
        if (!search.isEmpty()) {
            query.addQueryItem(QStringLiteral("keywords"), search);
        }
        if (sortOrder) {
            query.addQueryItem(QStringLiteral("sort_order"), QString::number(*sortOrder));
        }
        const APIResponse<> answer =
            co_await VlApiExt::request(endpoint(BookApiMethod::bookList), std::nullopt, query, {}, api);
        if (!*alive) {
            co_return Pages{};  // the session went meanwhile
        }
        // A bare list carries no envelope: its HTTP 200 (the code then) is the success.
        const bool bareList = answer.data && answer.data->isArray() && answer.code == 200;
        if (!answer.status && !bareList) {
            // A failed page ends the reading with the books collected so far, so a failure on the
            // first page looks like an empty shelf to the caller.
            break;
        }
        const QJsonArray list = extractList(answer);
        for (const QJsonValue& item : list) {
            if (!item.isObject()) {
                continue;
            }
            ReadResult<BookCover> book = BookCover::fromJson(item.toObject());
            if (!book.ok()) {
                // One malformed book is left out; the shelf keeps the others.
                LogUtils::e(QStringLiteral("[BookService] a book does not convert: ") +
                            book.error().message());
                continue;
            }
            // Added only for books that converted, so the sum matches the returned list; a missing
            // count adds 0.
            out.noteSum +=
                json::wholeNumber(item.toObject().value(QStringLiteral("block_count"))).value_or(0);
            out.books.append(book.value());
        }
        // A short page is the last one. With size 100, 237 books arrive as 100, 100 and 37, and
        // reading stops after page 3; exactly 200 books take a third, empty page. The raw entry
        // count is compared, so a malformed book that was left out does not end the reading early.
        if (list.size() < pageSize) {
            break;
        }
        if (page == kMaxPages) {
            LogUtils::w(QStringLiteral("[BookService] the shelf stops at page ") +
                        QString::number(kMaxPages));
        }
    }
    co_return out;
}

QCoro::Task<QList<BookCover>> BookService::fetchBookList(QString search,
                                                         std::function<void(qint64)> onNoteTotal,
                                                         int sortOrder) {
    const Pages pages = co_await readPages(search.trimmed(), sortOrder, kListPageSize);
    // Called before the list is returned, and also with 0 when nothing was read.
    if (onNoteTotal) {
        onNoteTotal(pages.noteSum);
    }
    co_return pages.books;
}

QCoro::Task<QList<BookCover>> BookService::fetchAllBooksAndCache() {
    db::VLDatabase* store = &_store;
    const std::shared_ptr<bool> alive = _alive;
    // Without a sort order the query leaves "sort_order" out. At 20 books a page, the page limit
    // of 200 caps this reload at 4000 books.
    const Pages pages = co_await readPages(QString(), std::nullopt, kCachePageSize);
    if (!*alive) {
        co_return QList<BookCover>{};  // the store went with the session
    }
    // An empty result may also come from a failed request, so it leaves the stored rows alone.
    if (!pages.books.isEmpty()) {
        QList<db::Companion> rows;
        rows.reserve(pages.books.size());
        for (const BookCover& book : pages.books) {
            rows.append(db::BookHelper::toCompanion(book));
        }
        const db::DbResult saved =
            store->bookDao().replaceAllForUser(db::VLDatabase::getCurrentUserId(), rows);
        if (!saved.ok()) {
            // A failed save is only logged; the caller still gets the books that were read.
            LogUtils::e(QStringLiteral("[BookService] the shelf was not stored: ") + saved.error().message);
        }
    }
    co_return pages.books;
}

QCoro::Task<QList<ContentBean>> BookService::fetchBookDetail(qint64 bookId, bool editTimeOrder) {
    QElapsedTimer total;
    total.start();
    const std::shared_ptr<bool> alive = _alive;
    db::VLDatabase* store = &_store;
    const APIResponse<> answer = co_await VlApiExt::requestWithPathSuffix(endpoint(BookApiMethod::bookDetail),
                                                                          QString::number(bookId), _api);
    if (!*alive) {
        co_return QList<ContentBean>{};  // the store went with the session
    }
    const qint64 apiMs = total.elapsed();
    if (!answer.status || !answer.data || !answer.data->isObject()) {
        co_return QList<ContentBean>{};
    }
    const QJsonValue data = answer.data->toObject().value(QStringLiteral("data"));
    const QJsonValue blocks = data.toObject().value(QStringLiteral("blocks"));
    // When "data" is not an object, "blocks" is undefined, so both cases end in this one warning.
    if (!data.isObject() || !blocks.isArray()) {
        LogUtils::w(QStringLiteral("[BookService] a book detail without \"blocks\""));
        co_return QList<ContentBean>{};
    }
    QStringList ids;
    for (const QJsonValue& link : blocks.toArray()) {
        if (link.isObject()) {
            ids.append(link.toObject().value(QStringLiteral("block_id")).toString());
        }
    }
    // A "block_id" that is missing or not a string was read as an empty string and is dropped
    // here.
    ids.removeAll(QString());
    if (ids.isEmpty()) {
        co_return QList<ContentBean>{};
    }
    // A failure to file the notes into the book does not stop the listing, since the query below
    // goes by the note ids and not by the book.
    if (const db::DbResult bound = db::BookHelper(*store).updateBookIdByBlockIds(ids, bookId); !bound.ok()) {
        LogUtils::e(QStringLiteral("updateBookIdByBeans error: ") + bound.error().message);
    }
    const qint64 updateMs = total.elapsed() - apiMs;
    db::NoteListActionHelper::ByIdsOptions options;
    options.withAppend = true;
    options.isUpdateSort = editTimeOrder;
    const QList<db::NoteListItem> items =
        db::NoteListActionHelper::instance().queryNoteListByIds(ids, options);
    QList<ContentBean> notes;
    notes.reserve(items.size());
    for (const db::NoteListItem& item : items) {
        // A row that cannot be turned into a note is skipped, so the list can be shorter than the
        // ids.
        if (std::optional<ContentBean> note = db::NoteListActionHelper::toNote(item)) {
            notes.append(std::move(*note));
        }
    }
    // The three parts add up to the total, apart from the moment between the two clock reads: 120
    // ms after the answer, 150 after the update and 190 at the end are logged as api 120, update
    // 30 and query 40.
    LogUtils::i(QStringLiteral("fetchBookDetail: size=%1, total=%2ms (api=%3ms, update=%4ms, query=%5ms)")
                    .arg(notes.size())
                    .arg(total.elapsed())
                    .arg(apiMs)
                    .arg(updateMs)
                    .arg(total.elapsed() - apiMs - updateMs));
    co_return notes;
}

QCoro::Task<bool> BookService::deleteBook(QString bookId) {
    const APIResponse<> answer =
        co_await VlApiExt::requestWithPathSuffix(endpoint(BookApiMethod::deleteBook), bookId, _api);
    // A missing or non-numeric "code" compares unequal to 200 and so counts as a failure. No
    // member is used after the wait, which is why the alive check is left to the caller.
    const bool bodyOk = answer.data && answer.data->isObject() &&
                        json::wholeNumber(answer.data->toObject().value(QStringLiteral("code"))) == 200;
    co_return answer.status&& bodyOk;
}

}  // namespace vorlen::discovery
