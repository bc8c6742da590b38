/*
 * Converts a shelf book between JSON and BookCover. Reading finds the key that holds each value
 * through keyOf, then takes the value either leniently from the object or strictly through the
 * json::Reader that model_read::finish receives. Writing uses one fixed key per member, so a book
 * read from its second names is written back under the first ones.
 */
#include "models/book_cover.h"

namespace vorlen {

namespace book_operation {

// The members above initial run from 1 to 3 without a gap, so a range test is enough; a new member
// needs a higher upper bound. A 2 gives deleted, while 0, -1 and 4 give initial.
BookOperationType fromValue(qint64 value) {
    return value >= 1 && value <= 3 ? static_cast<BookOperationType>(value) : BookOperationType::initial;
}

}  // namespace book_operation

namespace {

// The key holding the value: the first name unless it is absent or null.
QString keyOf(const QJsonObject& o, const char* first, const char* second) {
    // The key is returned, not the value, because strictText has to hand it to the reader.
    // {"book_id": null, "id": 7} gives "id", but an empty text or a value of the wrong kind under
    // the first name counts as present and blocks the second.
    const QString k = QLatin1String(first);
    const QJsonValue v = o.value(k);
    if (second != nullptr && (v.isUndefined() || v.isNull())) {
        return QLatin1String(second);
    }
    return k;
}

std::optional<QString> textForm(const QJsonObject& o, const char* first, const char* second = nullptr) {
    const QJsonValue v = o.value(keyOf(o, first, second));
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    return json::textForm(v);
}

std::optional<qint64> number(const QJsonObject& o, const char* first, const char* second = nullptr) {
    return json::wholeNumber(o.value(keyOf(o, first, second)));
}

std::optional<QString> strictText(json::Reader& r, const char* first, const char* second) {
    return r.strictString(keyOf(r.object(), first, second));
}

}  // namespace

ReadResult<BookCover> BookCover::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    BookCover b;
    b.bookId = number(o, "book_id", "id");
    b.isbn = textForm(o, "isbn", "book_isbn");
    b.cover = textForm(o, "cover", "coverPath");
    // Only these three reads go through r, so a bad value under another key leaves no error for
    // finish.
    b.bookName = strictText(r, "book_name", "title");
    b.author = strictText(r, "author", "authors");
    b.publisher = strictText(r, "publisher", "publishers");
    b.userId = number(o, "user_id");
    b.type = number(o, "type");
    b.createdAt = textForm(o, "created_at", "createdAt");
    b.updatedAt = textForm(o, "updated_at", "updatedAt");
    b.isLocalData = number(o, "is_local_data");
    b.blockCount = number(o, "block_count");
    b.localCoverPath = textForm(o, "localCoverPath");
    b.syncState = number(o, "sync_state").value_or(0);
    b.localBookId = textForm(o, "local_book_id");
    b.operationType = book_operation::fromValue(number(o, "operation_type").value_or(0));
    return model_read::finish(r, std::move(b));
}

QJsonObject BookCover::toJson() const {
    using model_read::orNull;
    return {{QStringLiteral("book_id"), orNull(bookId)},
            {QStringLiteral("isbn"), orNull(isbn)},
            {QStringLiteral("cover"), orNull(cover)},
            {QStringLiteral("book_name"), orNull(bookName)},
            {QStringLiteral("author"), orNull(author)},
            {QStringLiteral("publisher"), orNull(publisher)},
            {QStringLiteral("user_id"), orNull(userId)},
            {QStringLiteral("type"), orNull(type)},
            {QStringLiteral("created_at"), orNull(createdAt)},
            {QStringLiteral("updated_at"), orNull(updatedAt)},
            {QStringLiteral("is_local_data"), orNull(isLocalData)},
            {QStringLiteral("block_count"), orNull(blockCount)},
            {QStringLiteral("localCoverPath"), orNull(localCoverPath)},
            {QStringLiteral("sync_state"), syncState},
            {QStringLiteral("local_book_id"), orNull(localBookId)},
            {QStringLiteral("operation_type"), static_cast<int>(operationType)}};
}

}  // namespace vorlen
