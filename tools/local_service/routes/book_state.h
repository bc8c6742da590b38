#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vorlen::local {

/// The user's shelf on the server: "/v1/book" pages (filtered by "keywords" in the name),
/// "/v1/book/{id}" with its notes, "/v1/book/delete/{id}".
struct BookServiceState {
    /// Books in the server's form ("book_id", "book_name", "cover", "type", "block_count", ...).
    QJsonArray books;
    /// The notes of each book for the detail answer: {"book_id", "block_id", "user_id"} maps.
    QJsonArray links;
    /// The page's shape: the list itself ("bare"), {"data": list} ("data") or
    /// {"data": {"list": list}} ("list").
    QString shape = QStringLiteral("list");
    /// The delete answer's body code (200 deletes); the HTTP status stays 200.
    int deleteCode = 200;
};

}  // namespace vorlen::local
