#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "db/db_change.h"
#include "db/typed/theme_tables.h"

namespace vorlen::db {

class VLDatabase;

/// Statements on the `themes` table. Errors come back in `error` (nothing is thrown).
class ThemeDao final {
public:
    explicit ThemeDao(VLDatabase& db) : _db(db) {}

    std::optional<qint64> insertTheme(const Companion& c, QString* error);
    /// The row of that theme id and user; nothing in the optional when there is none.
    std::optional<std::optional<DbTheme>> getThemeById(const QString& themeId, qint64 userId, QString* error);
    /// False when no row of that theme and user exists; else whether the UPDATE changed a row.
    std::optional<bool> updateThemeById(const QString& themeId, const Companion& c, qint64 userId,
                                        QString* error);
    std::optional<int> deleteThemePermanently(const QString& themeId, qint64 userId, QString* error);
    /// Inserts each change set with insert-or-replace, all in one transaction.
    DbResult batchUpsertThemes(const QList<Companion>& changes);
    /// With `includeDeleted` every row of the user with status 0 or 1; with `isOnlyOffline`
    /// the rows waiting to be sent (sync state 1 or 3); otherwise the rows with status 1 or NULL.
    std::optional<QList<DbTheme>> getAllThemes(qint64 userId, bool includeDeleted, bool isOnlyOffline,
                                               QString* error);
    /// The soft delete: status 0, operation 3, sync state 1, updated now (server-corrected).
    std::optional<bool> deleteTheme(const QString& themeId, qint64 userId, QString* error);

private:
    VLDatabase& _db;
};

}  // namespace vorlen::db
