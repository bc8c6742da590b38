#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

#include "models/content_item.h"

namespace vorlen::sharing {

/// The body of a link parse request.
struct ParseTask {
    QString uniqueId;
    std::optional<qint64> folderId;
    std::optional<qint64> bookId;
    std::optional<qint64> createTime;
    ContentList content;

    /// {"unique_id", "folder_id" (null when absent), "content", "book_id" only when above 0,
    /// "create_time" only when given}.
    [[nodiscard]] QJsonObject toJson() const;
};

/// The body of the socket request that stops a note's parse.
struct CancelParseTask {
    QString uniqueId;
    [[nodiscard]] QJsonObject toJson() const { return QJsonObject{{QStringLiteral("unique_id"), uniqueId}}; }
};

/// How the server answered a parse request, read from the answer's body.
struct ParseAnswer {
    enum class Kind { accepted, refused, unreadable };
    Kind kind = Kind::unreadable;
    std::optional<QString> message;  // the refusal's text; none for the generic one
};

}  // namespace vorlen::sharing
