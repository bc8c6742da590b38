#include "db/typed/typed_table.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "db/db_manager.h"
#include "db/sql_util.h"

namespace vorlen::db {

const ColumnSpec* TableSpec::column(const QString& n) const {
    for (const ColumnSpec& c : columns) {
        if (c.name == n) {
            return &c;
        }
    }
    return nullptr;
}

namespace {

bool isWhole(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::Bool:
            return true;
        default:
            return false;
    }
}

// The value as SQLite stores it: date-times become whole seconds.
QVariant storable(const ColumnSpec& c, const QVariant& v) {
    if (c.kind == ColumnKind::DateTime && v.typeId() == QMetaType::QDateTime) {
        return v.toDateTime().toSecsSinceEpoch();
    }
    return v;
}

}  // namespace

QString checkCompanion(const TableSpec& spec, const Companion& c, bool forInsert) {
    if (forInsert) {
        for (const QString& r : spec.requiredOnInsert) {
            if (!c.contains(r)) {
                return QStringLiteral("%1.%2 is required").arg(spec.name, r);
            }
        }
    }
    for (const auto& [name, value] : c.entries()) {
        const ColumnSpec* col = spec.column(name);
        if (!col) {
            return QStringLiteral("no such column: %1.%2").arg(spec.name, name);
        }
        if (value.isNull()) {
            if (!col->nullable) {
                return QStringLiteral("%1.%2 cannot be NULL").arg(spec.name, name);
            }
            continue;
        }
        const bool kindOk = col->kind == ColumnKind::Int ? isWhole(value)
                            : col->kind == ColumnKind::Text
                                ? value.typeId() == QMetaType::QString
                                : value.typeId() == QMetaType::QDateTime || isWhole(value);
        if (!kindOk) {
            return QStringLiteral("%1.%2 holds a value of the wrong kind").arg(spec.name, name);
        }
        if (col->maxLength > 0) {
            const qsizetype n = value.toString().size();
            if (n < col->minLength || n > col->maxLength) {
                return QStringLiteral("%1.%2 must have %3 to %4 characters")
                    .arg(spec.name, name)
                    .arg(col->minLength)
                    .arg(col->maxLength);
            }
        }
    }
    return {};
}

std::optional<RowMap> readTyped(const TableSpec& spec, const RowMap& row, QString* error) {
    RowMap out;
    for (const ColumnSpec& c : spec.columns) {
        const QVariant v = row.value(c.name);
        if (v.isNull()) {
            if (!c.nullable) {
                if (error) {
                    *error = QStringLiteral("%1.%2 is NULL").arg(spec.name, c.name);
                }
                return std::nullopt;
            }
            out.set(c.name, QVariant());
            continue;
        }
        switch (c.kind) {
            case ColumnKind::Int: {
                bool ok = false;
                const qint64 n = v.typeId() == QMetaType::QString ? v.toString().trimmed().toLongLong(&ok)
                                                                  : v.toLongLong(&ok);
                out.set(c.name, ok ? QVariant(n) : QVariant());
                break;
            }
            case ColumnKind::Text:
                out.set(c.name, v.toString());
                break;
            case ColumnKind::DateTime:
                out.set(c.name, QDateTime::fromSecsSinceEpoch(v.toLongLong()));
                break;
        }
    }
    return out;
}

SQLite::Statement* TypedStatements::prepare(const QString& sqlText, QString* error) {
    SQLite::Database* db = _store.myDB();
    if (!db) {
        *error = _store.lastOpenError();
        return nullptr;
    }
    auto it = _cache.find(sqlText);
    if (it == _cache.end()) {
        try {
            it = _cache.insert(sqlText, std::make_shared<SQLite::Statement>(*db, sqlText.toStdString()));
        } catch (const std::exception& e) {
            *error = QString::fromUtf8(e.what());
            return nullptr;
        }
    }
    SQLite::Statement* st = it->get();
    st->reset();
    st->clearBindings();
    return st;
}

void TypedStatements::clear() {
    _cache.clear();
}

std::optional<qint64> TypedStatements::insert(const TableSpec& spec, const Companion& c, InsertMode mode,
                                              QString* error) {
    *error = checkCompanion(spec, c, true);
    if (!error->isEmpty()) {
        return std::nullopt;
    }
    const QString verb =
        mode == InsertMode::Replace ? QStringLiteral("INSERT OR REPLACE") : QStringLiteral("INSERT");
    const QString sqlText = c.isEmpty() ? QStringLiteral("%1 INTO %2 DEFAULT VALUES").arg(verb, spec.name)
                                        : QStringLiteral("%1 INTO %2 (%3) VALUES (%4)")
                                              .arg(verb, spec.name, c.keys().join(QStringLiteral(", ")),
                                                   sql::placeholders(c.size()));
    SQLite::Statement* st = prepare(sqlText, error);
    if (!st) {
        return std::nullopt;
    }
    try {
        int i = 1;
        for (const auto& [name, value] : c.entries()) {
            sql::bind(*st, i++, storable(*spec.column(name), value));
        }
        st->exec();
        return _store.lastInsertRowId();
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

std::optional<int> TypedStatements::update(const TableSpec& spec, const Companion& c, const RowMap& where,
                                           QString* error) {
    *error = checkCompanion(spec, c, false);
    if (error->isEmpty() && (c.isEmpty() || where.isEmpty())) {
        *error = QStringLiteral("an update needs values and conditions");
    }
    for (const QString& k : where.keys()) {
        if (error->isEmpty() && !spec.column(k)) {
            *error = QStringLiteral("no such column: ") + k;
        }
    }
    if (!error->isEmpty()) {
        return std::nullopt;
    }
    QStringList sets;
    for (const QString& k : c.keys()) {
        sets.append(k + QStringLiteral(" = ?"));
    }
    QStringList conds;
    for (const QString& k : where.keys()) {
        conds.append(k + QStringLiteral(" = ?"));
    }
    SQLite::Statement* st = prepare(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                        .arg(spec.name, sets.join(QStringLiteral(", ")), conds.join(" AND ")),
                                    error);
    if (!st) {
        return std::nullopt;
    }
    try {
        int i = 1;
        for (const auto& [name, value] : c.entries()) {
            sql::bind(*st, i++, storable(*spec.column(name), value));
        }
        for (const QVariant& v : where.values()) {
            sql::bind(*st, i++, v);
        }
        return st->exec();
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

namespace {

QString whereClause(const TableSpec& spec, const RowMap& where, const QString& inColumn, qsizetype inCount,
                    QString* error) {
    QStringList conds;
    for (const QString& k : where.keys()) {
        if (!spec.column(k) && k != spec.key) {
            *error = QStringLiteral("no such column: ") + k;
        }
        conds.append(k + QStringLiteral(" = ?"));
    }
    if (!inColumn.isEmpty()) {
        if (!spec.column(inColumn)) {
            *error = QStringLiteral("no such column: ") + inColumn;
        }
        conds.append(QStringLiteral("%1 IN (%2)").arg(inColumn, sql::placeholders(inCount)));
    }
    return conds.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
}

// Binds, steps and reads every row of a prepared SELECT; the statement is left reset.
std::optional<Rows> readAllTyped(const TableSpec& spec, SQLite::Statement& st, const QVariantList& values,
                                 QString* error) {
    try {
        sql::bindAll(st, values);
        const sql::ResultColumns columns = sql::resultColumns(st);
        Rows rows;
        while (st.executeStep()) {
            auto typed = readTyped(spec, sql::readRow(st, columns), error);
            if (!typed) {
                st.reset();
                return std::nullopt;
            }
            rows.append(*typed);
        }
        st.reset();
        return rows;
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        st.reset();
        return std::nullopt;
    }
}

}  // namespace

std::optional<int> TypedStatements::remove(const TableSpec& spec, const RowMap& where,
                                           const QString& inColumn, const QVariantList& inValues,
                                           QString* error) {
    if (where.isEmpty() && inColumn.isEmpty()) {
        *error = QStringLiteral("a delete needs conditions");
        return std::nullopt;
    }
    if (!inColumn.isEmpty() && inValues.isEmpty()) {
        return 0;
    }
    error->clear();
    const QString clause = whereClause(spec, where, inColumn, inValues.size(), error);
    if (!error->isEmpty()) {
        return std::nullopt;
    }
    SQLite::Statement* st = prepare(QStringLiteral("DELETE FROM %1%2").arg(spec.name, clause), error);
    if (!st) {
        return std::nullopt;
    }
    try {
        sql::bindAll(*st, where.values() + inValues);
        return st->exec();
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

std::optional<Rows> TypedStatements::select(const TableSpec& spec, const RowMap& where, QString* error,
                                            const QString& inColumn, const QVariantList& inValues) {
    error->clear();
    const QString clause = whereClause(spec, where, inColumn, inValues.size(), error);
    if (!error->isEmpty()) {
        return std::nullopt;
    }
    SQLite::Statement* st = prepare(QStringLiteral("SELECT * FROM %1%2").arg(spec.name, clause), error);
    if (!st) {
        return std::nullopt;
    }
    return readAllTyped(spec, *st, where.values() + inValues, error);
}

std::optional<Rows> TypedStatements::selectTail(const TableSpec& spec, const QString& tail,
                                                const QVariantList& values, QString* error) {
    error->clear();
    SQLite::Statement* st = prepare(QStringLiteral("SELECT * FROM %1 %2").arg(spec.name, tail), error);
    if (!st) {
        return std::nullopt;
    }
    return readAllTyped(spec, *st, values, error);
}

std::optional<int> TypedStatements::insertOrUpdate(const TableSpec& spec, const Companion& c,
                                                   const QString& conflictColumn, const QString& ownerColumn,
                                                   QString* error) {
    *error = checkCompanion(spec, c, true);
    if (error->isEmpty() && (!c.contains(conflictColumn) || !c.contains(ownerColumn))) {
        *error = QStringLiteral("%1: an upsert needs %2 and %3").arg(spec.name, conflictColumn, ownerColumn);
    }
    if (!error->isEmpty()) {
        return std::nullopt;
    }
    QStringList sets;
    for (const QString& k : c.keys()) {
        if (k != conflictColumn && k != spec.key) {
            sets.append(QStringLiteral("%1 = excluded.%1").arg(k));
        }
    }
    const QString action = sets.isEmpty() ? QStringLiteral("DO NOTHING")
                                          : QStringLiteral("DO UPDATE SET %1 WHERE %2.%3 = excluded.%3")
                                                .arg(sets.join(QStringLiteral(", ")), spec.name, ownerColumn);
    const QString sqlText = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT(%4) %5")
                                .arg(spec.name, c.keys().join(QStringLiteral(", ")),
                                     sql::placeholders(c.size()), conflictColumn, action);
    SQLite::Statement* st = prepare(sqlText, error);
    if (!st) {
        return std::nullopt;
    }
    try {
        int i = 1;
        for (const auto& [name, value] : c.entries()) {
            sql::bind(*st, i++, storable(*spec.column(name), value));
        }
        return st->exec();
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

}  // namespace vorlen::db
