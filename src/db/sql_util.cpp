/*
 * Carries values between Qt variants and SQLite statements, and builds small pieces of SQL text.
 * Reading takes two steps: the column layout is worked out once per statement, then each row
 * starts as a copy of its all-null template and is filled by position, with no name lookup per
 * row.
 */
#include "db/sql_util.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QStringList>

namespace vorlen::db::sql {

// Integers beyond the signed 64-bit range keep their bits: 18446744073709551615 is stored as -1,
// and readRow returns -1. A bool likewise comes back as the integer 1 or 0.
void bind(SQLite::Statement& stmt, int index, const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        stmt.bind(index);
        return;
    }
    switch (value.typeId()) {
        case QMetaType::Bool:
            stmt.bind(index, value.toBool() ? 1 : 0);
            return;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Char:
            stmt.bind(index, static_cast<int64_t>(value.toLongLong()));
            return;
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            stmt.bind(index, static_cast<int64_t>(value.toULongLong()));
            return;
        case QMetaType::Double:
        case QMetaType::Float:
            stmt.bind(index, value.toDouble());
            return;
        case QMetaType::QByteArray: {
            const QByteArray b = value.toByteArray();
            // This overload copies the bytes, which it must, as `b` ends with this case.
            stmt.bind(index, b.constData(), static_cast<int>(b.size()));
            return;
        }
        // Types not listed are stored as their string form; one with no such conversion becomes
        // empty text, not NULL.
        default: {
            const QByteArray utf8 = value.toString().toUtf8();
            stmt.bind(index, std::string(utf8.constData(), static_cast<size_t>(utf8.size())));
            return;
        }
    }
}

void bindAll(SQLite::Statement& stmt, const QVariantList& values) {
    for (int i = 0; i < values.size(); ++i) {
        // SQLite numbers parameters from 1. Parameters past the end of the list keep their earlier
        // binding.
        bind(stmt, i + 1, values[i]);
    }
}

ResultColumns resultColumns(SQLite::Statement& stmt) {
    ResultColumns out;
    const int n = stmt.getColumnCount();
    out.names.reserve(n);
    out.positions.reserve(n);
    for (int i = 0; i < n; ++i) {
        out.names.append(QString::fromUtf8(stmt.getColumnName(i)));
        out.nulls.set(out.names.last(), QVariant());
        // Positions hold only if a new name goes after those already set. Columns id, name, id
        // give 0, 1, 0.
        out.positions.append(out.nulls.keys().indexOf(out.names.last()));
    }
    return out;
}

RowMap readRow(SQLite::Statement& stmt, const ResultColumns& columns) {
    RowMap row = columns.nulls;
    const int n = int(columns.names.size());
    for (int i = 0; i < n; ++i) {
        const SQLite::Column col = stmt.getColumn(i);
        QVariant v;
        switch (col.getType()) {
            case SQLITE_INTEGER:
                v = static_cast<qint64>(col.getInt64());
                break;
            case SQLITE_FLOAT:
                v = col.getDouble();
                break;
            case SQLITE_TEXT:
                v = QString::fromUtf8(col.getText(), col.getBytes());
                break;
            case SQLITE_BLOB:
                v = QByteArray(static_cast<const char*>(col.getBlob()), col.getBytes());
                break;
            default:
                break;
        }
        // Of columns sharing a name, the last one's value stays, even when it is NULL.
        row.setAt(columns.positions[i], v);
    }
    return row;
}

// 3 gives "?, ?, ?", and 0 an empty string.
QString placeholders(qsizetype n) {
    QStringList q;
    q.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        q.append(QStringLiteral("?"));
    }
    return q.join(QStringLiteral(", "));
}

bool isPlainName(const QString& name) {
    if (name.isEmpty()) {
        return false;
    }
    for (const QChar c : name) {
        // isLetterOrNumber also accepts letters such as é, hence the ASCII bound.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_')) {
            return false;
        }
    }
    return true;
}

}  // namespace vorlen::db::sql
