#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "db/db_change.h"
#include "db/typed/theme_tables.h"

namespace vorlen::db {

class VLDatabase;

/// Orders of the theme list (the numbers are the stored and sent ordinals).
enum class ThemeSortType { createdAtDesc = 0, createdAtAsc = 1, updatedAtDesc = 2, updatedAtAsc = 3 };

/// What `getAllThemes` lists beyond the user.
struct ThemeListQuery {
    bool includeDeleted = false;
    bool isOnlyOffline = false;
    std::optional<QString> search;  // titles holding it literally; blank adds nothing
    std::optional<ThemeSortType> sortType;
};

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
    /// Writes each change set in one transaction: a new theme id is inserted; a stored one of
    /// the same user gets only the columns the change set holds (the others keep their values);
    /// a stored one of another user is left alone.
    DbResult batchUpsertThemes(const QList<Companion>& changes);
    /// With `isOnlyOffline` the rows waiting to be sent (sync state 1 or 3, any status); else
    /// with `includeDeleted` the rows with status 0 or 1; otherwise status 1 or NULL.
    std::optional<QList<DbTheme>> getAllThemes(qint64 userId, const ThemeListQuery& query, QString* error);
    std::optional<QList<DbTheme>> getAllThemes(qint64 userId, bool includeDeleted, bool isOnlyOffline,
                                               QString* error) {
        return getAllThemes(userId, ThemeListQuery{includeDeleted, isOnlyOffline, {}, {}}, error);
    }
    /// The soft delete: status 0, operation 3, sync state 1, updated now (server-corrected).
    std::optional<bool> deleteTheme(const QString& themeId, qint64 userId, QString* error);
    /// Note count 0 and updated now (server-corrected); false when the theme is missing.
    std::optional<bool> updateNoteCount(const QString& themeId, qint64 userId, QString* error);
    /// The text with "\", "%" and "_" escaped for LIKE … ESCAPE '\'.
    [[nodiscard]] static QString escapeLike(const QString& text);

private:
    VLDatabase& _db;
};

}  // namespace vorlen::db
