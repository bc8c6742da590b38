#pragma once

#include "models/model_read.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vorlen {

/// The pending change of a locally changed book; the number is the member's position.
enum class BookOperationType { initial = 0, add = 1, deleted = 2 /* "delete" */, update = 3 };

namespace book_operation {
/// The member with the number; `initial` for any other number.
[[nodiscard]] BookOperationType fromValue(qint64 value);
}  // namespace book_operation

/// One book of the user's shelf, as the server sends it, the sync socket pushes it and the
/// local book table stores it.
struct BookCover final {
    std::optional<qint64> bookId;
    std::optional<QString> isbn;
    std::optional<QString> cover;
    std::optional<QString> bookName;
    std::optional<QString> author;
    std::optional<QString> publisher;
    std::optional<qint64> userId;
    std::optional<qint64> type;  // 2: a book the user made
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;
    std::optional<qint64> isLocalData;
    std::optional<qint64> blockCount;  // notes in the book
    std::optional<QString> localCoverPath;
    qint64 syncState = 0;
    std::optional<QString> localBookId;
    BookOperationType operationType = BookOperationType::initial;

    /// Several keys fall back to a second name ("id", "book_isbn", "coverPath", "title",
    /// "authors", "publishers", "createdAt", "updatedAt"). Numbers given as text parse or fall
    /// back, never fail; the name, author and publisher must be texts.
    static ReadResult<BookCover> fromJson(const QJsonObject& o);
    /// The sixteen keys, "operation_type" as the member's position.
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const BookCover&) const = default;
};

}  // namespace vorlen
