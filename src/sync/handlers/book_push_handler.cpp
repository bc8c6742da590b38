/*
 * Applies book pushes to the BookStore and reports them on the event bus. handle() picks the path
 * by event: inserts and updates share upsert() and differ just in the bus event passed in, deletes
 * go through remove(), and link() changes which notes belong to a book without emitting anything.
 * Upserts and deletes write first and emit last, so bus listeners aren't told of a write the store
 * refused.
 */
#include "sync/handlers/book_push_handler.h"

#include <QJsonArray>

#include "foundation/event_names.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"
#include "sync/handlers/book_store.h"

namespace vorlen {

namespace {

// A missing or null book_id triggers the fallback, so {"book_id": null, "id": 7} reads id. The
// result is empty when neither is present.
std::optional<qint64> bookIdOf(const QJsonObject& o) {
    QJsonValue v = o.value("book_id");
    if (v.isUndefined() || v.isNull()) {
        v = o.value("id");
    }
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    return json::wholeNumber(v);
}

// A missing or non-array block_ids gives an empty list; elements that aren't strings are turned
// into text.
QStringList idsOf(const QJsonObject& o) {
    QStringList out;
    for (const QJsonValue& v : o.value("block_ids").toArray()) {
        out << (v.isString() ? v.toString() : json::textForm(v));
    }
    return out;
}

QString textOf(const QJsonValue& v) {
    return v.isUndefined() || v.isNull() ? QString() : (v.isString() ? v.toString() : json::textForm(v));
}

}  // namespace

void BookPushHandler::install(WebSocketData& data, const std::shared_ptr<BookPushHandler>& handler) {
    for (SyncEventType e : {SyncEventType::syncInsertBook, SyncEventType::syncUpdateBook,
                            SyncEventType::syncDeleteBook, SyncEventType::syncBlockBook}) {
        data.setHandler(e, handler);
    }
}

// Runs to its end without suspending. Standard exceptions stop here as a log line, so the awaiting
// caller sees a normal finish.
QCoro::Task<> BookPushHandler::handle(SyncEventType event, QJsonValue payload, qint64, QString) {
    const QJsonObject map = payload.toObject();
    const QString name = syncEventWireName(event);
    try {
        switch (event) {
            case SyncEventType::syncInsertBook:
                upsert(map, bus::bookInsert);
                break;
            case SyncEventType::syncUpdateBook:
                upsert(map, bus::bookUpdate);
                break;
            case SyncEventType::syncDeleteBook:
                remove(map);
                break;
            case SyncEventType::syncBlockBook:
                link(map);
                break;
            default:
                break;
        }
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("处理%1失败: %2").arg(name, QString::fromUtf8(e.what())));
    }
    co_return;
}

void BookPushHandler::upsert(const QJsonObject& payload, const BusEvent<QJsonObject>& event) {
    auto book = BookCover::fromJson(payload);
    if (!book.ok()) {
        LogUtils::e(QStringLiteral("处理书籍推送失败: ") + book.error().message());
        return;
    }
    QString timeText = textOf(payload.value("updated_at"));
    if (timeText.isEmpty()) {
        timeText = textOf(payload.value("updatedAt"));
    }
    // Stays empty when the push has no time or neither format parses; the book still goes to the
    // store, without a time to compare.
    std::optional<QDateTime> serverTime;
    if (!timeText.isEmpty()) {
        QDateTime t = QDateTime::fromString(timeText, Qt::ISODateWithMs);
        if (!t.isValid()) {
            t = QDateTime::fromString(timeText, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        if (t.isValid()) {
            serverTime = t;
        }
    }
    if (!_books.upsert(book.value(), serverTime)) {
        LogUtils::e(QStringLiteral("书籍同步写入失败: ") + textOf(payload.value("isbn")));
        return;
    }
    emitEvent(event, book.value().toJson());
}

void BookPushHandler::remove(const QJsonObject& payload) {
    const auto bookId = bookIdOf(payload);
    const QString isbn = textOf(payload.value("isbn"));
    const QStringList ids = idsOf(payload);
    // Starts true so that a push with neither id nor ISBN skips the delete but still unlinks the
    // listed notes and emits, with an invalid QVariant.
    bool deleted = true;
    if (bookId) {
        deleted = _books.deleteByBookId(*bookId);
    } else if (!isbn.trimmed().isEmpty()) {
        deleted = _books.deleteByIsbn(isbn);
    }
    if (!deleted) {
        LogUtils::e(QStringLiteral("书籍同步删除失败"));
        return;
    }
    // A note list takes precedence over the whole book: book_id 7 with block_ids ["a"] unlinks a
    // alone, while book_id 7 without a list unlinks every note of book 7.
    if (!ids.isEmpty()) {
        _books.clearBookIdByUniqueIds(ids);
    } else if (bookId) {
        _books.clearBookIdByBook(*bookId);
    }
    QVariant argument;
    if (bookId) {
        argument = *bookId;
    } else if (!isbn.isEmpty()) {
        argument = isbn;
    }
    emitEvent(bus::bookDelete, argument);
}

void BookPushHandler::link(const QJsonObject& payload) {
    const QStringList ids = idsOf(payload);
    if (ids.isEmpty()) {
        return;
    }
    const auto bookId = bookIdOf(payload);
    const QJsonValue typeValue = payload.value("type");
    const qint64 type =
        typeValue.isUndefined() || typeValue.isNull() ? 0 : json::wholeNumber(typeValue).value_or(0);
    // Type 1 joins the notes to the book and needs an id; type 2 takes them out and needs none. A
    // missing type becomes 0 and changes nothing.
    if (type == 1 && bookId) {
        _books.updateBookIdByUniqueIds(ids, *bookId);
    } else if (type == 2) {
        _books.clearBookIdByUniqueIds(ids);
    }
}

}  // namespace vorlen
