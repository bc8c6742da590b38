#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

#include "db/row_map.h"

namespace SQLite {
class Statement;
}

namespace vorlen::db {

/// One row of "vl_folder". Times are whole seconds once stored.
struct Folder final {
    qint64 id = 0;
    qint64 pid = 0;
    qint64 userId = 0;
    QString uniqueId;
    QString name;
    qint64 level = 1;
    qint64 isRecycle = 0;
    qint64 isPinned = 0;
    QString path;
    qint64 filesNumber = 0;
    qint64 sort = 0;
    QDateTime createdAt;
    std::optional<QDateTime> updatedAt;

    /// Keys "id" … "updatedAt"; times as milliseconds since the epoch, "updatedAt" null when unset.
    [[nodiscard]] QJsonObject toJson() const;
    /// "Folder(id: 1, pid: 0, …)".
    [[nodiscard]] QString toString() const;
    /// Every column by SQL name; "updated_at" only when set.
    [[nodiscard]] RowMap toColumns() const;
    /// Reads the current result row; `prefix` names an alias ("f" reads "f.id", …).
    /// Throws when a column other than "updated_at" is NULL.
    [[nodiscard]] static Folder fromStatement(SQLite::Statement& stmt, const QString& prefix = {});
    /// Reads a row selected with the thirteen columns in table order (the repository's queries).
    [[nodiscard]] static Folder fromOrderedStatement(SQLite::Statement& stmt);

    bool operator==(const Folder& other) const;
};

size_t qHash(const Folder& folder, size_t seed = 0);

/// A partial row: absent fields are not written. `updatedAt` may be present with null.
/// `sortExpression` replaces "sort" by an SQL expression of the program's own (never input).
struct FoldersCompanion final {
    std::optional<qint64> id;
    std::optional<qint64> pid;
    std::optional<qint64> userId;
    std::optional<QString> uniqueId;
    std::optional<QString> name;
    std::optional<qint64> level;
    std::optional<qint64> isRecycle;
    std::optional<qint64> isPinned;
    std::optional<QString> path;
    std::optional<qint64> filesNumber;
    std::optional<qint64> sort;
    std::optional<QDateTime> createdAt;
    std::optional<std::optional<QDateTime>> updatedAt;
    std::optional<QString> sortExpression;

    /// The insert form: unique id and name are required.
    [[nodiscard]] static FoldersCompanion insert(const QString& uniqueId, const QString& name);
    /// Only "sort" as the given expression (for example "sort + 1").
    [[nodiscard]] static FoldersCompanion custom(const QString& sortExpression);

    /// The present fields by SQL column name (the sort expression is not included).
    [[nodiscard]] RowMap toColumns() const;
    [[nodiscard]] bool hasPresentField() const;
    [[nodiscard]] QString toString() const;
    /// Why the record may not be written, or nothing when it may: length limits of unique id
    /// (1..256) and name (1..128), and on insert the required fields.
    [[nodiscard]] std::optional<QString> validate(bool isInsert) const;
};

/// Seconds since the epoch, as the folder file stores times.
[[nodiscard]] qint64 toStoredSeconds(const QDateTime& time);

}  // namespace vorlen::db
