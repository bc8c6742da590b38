#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include "db/row_map.h"

namespace SQLite {
class Statement;
}

namespace vorlen::db::sql {

/// Binds one value at a 1-based index: null, whole numbers, reals, text or bytes.
void bind(SQLite::Statement& stmt, int index, const QVariant& value);
void bindAll(SQLite::Statement& stmt, const QVariantList& values);
/// The result columns of a prepared statement, read once for all of its rows.
struct ResultColumns {
    QStringList names;
    /// Every column with a null value: each row starts as a copy, so that it is allocated once.
    RowMap nulls;
    /// Each column's position in `nulls` (a name given twice has one position: the last value wins).
    QList<qsizetype> positions;
};
[[nodiscard]] ResultColumns resultColumns(SQLite::Statement& stmt);
/// The current result row as a map, columns in result order.
[[nodiscard]] RowMap readRow(SQLite::Statement& stmt, const ResultColumns& columns);
/// Placeholders "?, ?, ?" for n values.
[[nodiscard]] QString placeholders(qsizetype n);
/// True for a name made only of letters, digits and underscores (never user input, but
/// checked before it reaches a statement).
[[nodiscard]] bool isPlainName(const QString& name);

}  // namespace vorlen::db::sql
