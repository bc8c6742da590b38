#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "db/db_change.h"
#include "db/row_map.h"

namespace SQLite {
class Statement;
}

namespace vorlen::db {

class DBManager;

enum class ColumnKind { Int, Text, DateTime };

struct ColumnSpec {
    QString name;
    ColumnKind kind = ColumnKind::Text;
    bool nullable = true;
    bool hasDefault = false;  // an absent slot takes the SQL default
    int minLength = 0;        // text checks in UTF-16 code units; 0 for none
    int maxLength = 0;
};

/// The declaration of one typed table: its name, its auto-increment key and its columns.
struct TableSpec {
    QString name;
    QString key;
    QList<ColumnSpec> columns;
    QStringList requiredOnInsert;

    [[nodiscard]] const ColumnSpec* column(const QString& name) const;
};

/// A change set: one slot per column, present (possibly null) or absent. Values are qint64
/// for integer columns, QString for text and QDateTime for date-time columns.
using Companion = RowMap;

/// Checks a change set against the table: known columns, value kinds, non-null columns,
/// lengths; for an insert also the required slots. Empty text when it passes.
[[nodiscard]] QString checkCompanion(const TableSpec& spec, const Companion& c, bool forInsert);

/// Reads a result row by the table's kinds: integer columns from text that spells a whole
/// number, text columns from numbers in their text form, date-times from seconds.
/// Fails (nothing, with the message) when a non-null column is NULL.
[[nodiscard]] std::optional<RowMap> readTyped(const TableSpec& spec, const RowMap& row,
                                              QString* error = nullptr);

/// The statements of the typed layer over the shared connection. Prepared statements are
/// kept per statement text. Errors come back as text; nothing is thrown across this API.
class TypedStatements final {
public:
    enum class InsertMode { Plain, Replace };

    explicit TypedStatements(DBManager& store) : _store(store) {}

    /// Inserts and answers the new row key.
    std::optional<qint64> insert(const TableSpec& spec, const Companion& c, InsertMode mode, QString* error);
    /// UPDATE of the present slots on rows whose `where` columns equal the values; rows changed.
    std::optional<int> update(const TableSpec& spec, const Companion& c, const RowMap& where, QString* error);
    /// DELETE of rows whose `where` columns equal the values and, when given, whose `inColumn`
    /// is among `inValues`; rows deleted.
    std::optional<int> remove(const TableSpec& spec, const RowMap& where, const QString& inColumn,
                              const QVariantList& inValues, QString* error);
    /// SELECT * of rows matching `where` (plus an optional IN list), read by the table's kinds.
    std::optional<Rows> select(const TableSpec& spec, const RowMap& where, QString* error,
                               const QString& inColumn = {}, const QVariantList& inValues = {});
    /// SELECT * FROM the table followed by `tail` (a WHERE/ORDER BY written by the program,
    /// never from input), with `values` bound; rows read by the table's kinds.
    std::optional<Rows> selectTail(const TableSpec& spec, const QString& tail, const QVariantList& values,
                                   QString* error);
    /// INSERT … ON CONFLICT(`conflictColumn`) DO UPDATE of the present slots (all but the
    /// conflict column), only when the stored row's `ownerColumn` equals the new one. A row of
    /// another owner is left alone. Answers the rows written (0 or 1).
    std::optional<int> insertOrUpdate(const TableSpec& spec, const Companion& c,
                                      const QString& conflictColumn, const QString& ownerColumn,
                                      QString* error);
    void clear();

private:
    SQLite::Statement* prepare(const QString& sql, QString* error);
    DBManager& _store;
    QHash<QString, std::shared_ptr<SQLite::Statement>> _cache;
};

}  // namespace vorlen::db
