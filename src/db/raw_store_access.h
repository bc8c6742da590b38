#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

#include "db/db_change.h"
#include "db/row_map.h"
#include "models/content_bean.h"

namespace vorlen::db {

class DBManager;

/// Generic condition-map access to the raw note store, over DBManager's connection.
/// Condition keys must be columns of the table (anything else is refused); every value is
/// bound; statements are scoped to the signed-in user wherever the table carries an owner
/// column. A failing statement inside a transaction rolls the whole transaction back and the
/// failure is reported to the caller.
class RawStoreAccess final {
public:
    static constexpr int kChunk = 500;
    static inline const QString kNoteTable = QStringLiteral("TABLE_NOTE_LIST");

    /// Fixed orders of a page of rows; callers choose one, nothing else reaches ORDER BY.
    enum class PageOrder {
        CreateTimeDesc,
        UpdateTimeDesc,
        TopThenCreateTimeDesc,  // "is_top DESC, create_time DESC, auto_id DESC"
        TopThenUpdateTimeDesc,  // "is_top DESC, update_time DESC, auto_id DESC"
    };
    [[nodiscard]] static QString orderSql(PageOrder order);

    /// Rows of the note table; a list value is an IN test, anything else an equality.
    static std::optional<Rows> findConditions(const RowMap& conditions, QString* error = nullptr);
    /// Matching note rows of the signed-in user.
    static std::optional<qint64> getCount(const RowMap& conditions, QString* error = nullptr);
    /// The first column of the first row as an integer; nothing when absent or not whole.
    [[nodiscard]] static std::optional<qint64> firstIntValue(const Rows& rows);
    /// One page (pages count from 1); empty on failure (logged).
    static Rows findCount(const QString& table, const RowMap& conditions, int pageSize, PageOrder order,
                          int page = 1);
    /// Matching rows, newest create_time first; the condition map must not be empty.
    static std::optional<Rows> find(const QString& table, const RowMap& conditions, QString* error = nullptr);
    /// Runs a program-written statement as given (no rewriting) with its values bound.
    static DbResult executeSql(const QString& sql, const QVariantList& params = {});
    /// Runs `unit` in one transaction; committed only when it succeeded, else rolled back.
    static bool outsideSql(const std::function<DbResult(DBManager&)>& unit);
    /// Deletes the links of the listed notes matching the conditions, in one transaction.
    static DbResult deleteList(const QStringList& uniqueIds, const RowMap& conditions);
    /// Writes each note's row form over the user's row of that unique id; false when any note
    /// failed (nothing is then stored).
    static bool updateBlockList(const QString& userId, QList<ContentBean> notes);
    /// Note rows of the signed-in user; sets "userId" in the caller's map.
    static Rows query(RowMap& conditions);

    // ---- helpers shared by the repositories over the raw store ----
    /// Distinct non-empty ids in first-appearance order.
    [[nodiscard]] static QStringList idSet(const QStringList& ids);
    [[nodiscard]] static QList<QStringList> chunks(const QStringList& ids, int size = kChunk);
    /// Keys of the map that are not columns of the table; empty when all are.
    [[nodiscard]] static QString unknownColumns(const QString& table, const RowMap& map);
    /// A JSON row form as a row map (nested values as compact JSON text).
    [[nodiscard]] static RowMap fromJson(const QJsonObject& json);
    [[nodiscard]] static QJsonObject toJson(const RowMap& row);
    /// "col = ? and col2 = ?" with values appended to `values`.
    [[nodiscard]] static QString equalities(const RowMap& conditions, QVariantList& values,
                                            const QString& joiner = QStringLiteral(" AND "));
    /// Runs a statement on the connection; the error when it fails.
    static DbResult run(const QString& sql, const QVariantList& values);
    static std::optional<Rows> rows(const QString& sql, const QVariantList& values, QString* error = nullptr);
    /// LIKE pattern text with "\", "%" and "_" escaped (use with ESCAPE '\').
    [[nodiscard]] static QString escapeLike(const QString& text);
};

}  // namespace vorlen::db
