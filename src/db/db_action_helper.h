#pragma once

#include <QString>

#include <optional>

#include "db/db_change.h"
#include "db/db_manager.h"
#include "db/row_map.h"

namespace vorlen::db {

/// The facade with which features read and write rows by maps. Inserting into the note
/// table is an insert-or-update by the note's unique id (of the signed-in user).
class DBActionHelper final {
public:
    static std::optional<Rows> findOne(const QString& table, const RowMap& conditions,
                                       const RowMap& orCondition = {});
    static Rows findOrcondition(const QString& table, const RowMap& conditions, const QString& orderBy = {},
                                const QString& sortStr = {});
    static Rows queryList(const QString& table, const QueryListArgs& args = {});
    static DbResult updateById(const QString& table, const RowMap& row);
    static DbResult updateByFields(const QString& table, const RowMap& conditions, const RowMap& values);
    static DbResult update(const QString& table, const RowMap& row, const QString& keyColumn);
    static DbResult deleteRows(const QString& table, const RowMap& conditions);
    static DbResult insert(const QString& table, const RowMap& row);
    static DbResult upsertNote(const RowMap& row);
};

/// Base of the per-table repositories.
class DBBaseActionHelper {
public:
    explicit DBBaseActionHelper(QString table) : _table(std::move(table)) {}
    virtual ~DBBaseActionHelper() = default;
    [[nodiscard]] const QString& table() const { return _table; }
    DbResult insert(const QString& table, const RowMap& row) {
        return DBManager::instance().insert(table, row);
    }

private:
    QString _table;
};

/// Per-note data kept only on this device.
class NoteLocalDataActionHelper final : public DBBaseActionHelper {
public:
    static NoteLocalDataActionHelper& instance();
    /// The row of the note, nothing when there is none; an error is reported in `error`.
    std::optional<RowMap> getDataByUniqueId(const QString& uniqueId, QString* error = nullptr);

private:
    NoteLocalDataActionHelper() : DBBaseActionHelper(QStringLiteral("TABLE_NOTE_LOCAL_DATA")) {}
};

}  // namespace vorlen::db
