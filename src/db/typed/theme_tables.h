#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

#include "db/row_map.h"
#include "db/typed/typed_table.h"

namespace vorlen::db {

/// One row of `themes`.
struct DbTheme {
    qint64 id = 0;
    qint64 userId = 0;
    QString themeId;
    QString title;
    std::optional<QString> coverUrl;
    std::optional<QString> localCoverPath;
    qint64 coverUploaded = 0;
    qint64 noteCount = 0;
    std::optional<QString> symbol;
    std::optional<QString> tags;
    std::optional<QString> blocks;
    std::optional<QString> remark;
    qint64 status = 0;
    qint64 operationType = 0;
    qint64 syncState = 0;
    QDateTime createdAt;
    QDateTime updatedAt;

    [[nodiscard]] static DbTheme fromRow(const RowMap& row);
    /// Field names as keys; date-times as milliseconds since the epoch.
    [[nodiscard]] QJsonObject toJson() const;
};

/// One row of `theme_block_relations`: a note linked to a theme.
struct DbThemeBlockRelation {
    qint64 id = 0;
    qint64 userId = 0;
    QString themeId;
    QString blockUniqueId;
    qint64 status = 0;
    qint64 operationType = 0;
    qint64 syncState = 0;
    QDateTime createdAt;
    QDateTime updatedAt;

    [[nodiscard]] static DbThemeBlockRelation fromRow(const RowMap& row);
    [[nodiscard]] QJsonObject toJson() const;
};

/// One row of TABLE_BOOK_LIST.
struct BookListData {
    qint64 id = 0;
    std::optional<qint64> bookId;
    std::optional<QString> localBookId;
    std::optional<QString> isbn;
    std::optional<QString> cover;
    std::optional<QString> bookName;
    std::optional<QString> author;
    std::optional<QString> publisher;
    std::optional<QString> userId;
    std::optional<qint64> type;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;
    std::optional<qint64> isLocalData;
    std::optional<qint64> blockCount;
    std::optional<QString> localCoverPath;
    qint64 syncState = 0;
    qint64 operationType = 0;

    [[nodiscard]] static BookListData fromRow(const RowMap& row);
};

struct ThemeTables {
    [[nodiscard]] static const TableSpec& themes();
    [[nodiscard]] static const TableSpec& themeBlockRelations();
    [[nodiscard]] static const TableSpec& bookList();
};

}  // namespace vorlen::db
