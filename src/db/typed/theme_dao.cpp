/*
 * Reads and writes theme rows, with lookups, updates and deletes limited to one user. Changes to a
 * single theme go through updateThemeById, which looks the row up first and so can answer false
 * for a missing theme and nullopt for a store failure. deleteTheme only sets status 0, which hides
 * the row from the default list of getAllThemes, while deleteThemePermanently removes it. The
 * stamps made here come from theme_clock.
 */
#include "db/typed/theme_dao.h"

#include "db/db_manager.h"
#include "db/raw_store_access.h"
#include "db/typed/theme_clock.h"
#include "db/typed/vl_database.h"

namespace vorlen::db {

std::optional<qint64> ThemeDao::insertTheme(const Companion& c, QString* error) {
    if (!_db.ensureOpen(error)) {
        return std::nullopt;
    }
    return _db.statements().insert(ThemeTables::themes(), c, TypedStatements::InsertMode::Plain, error);
}

// The outer optional is empty when the store fails, the inner one when no row matches. Status is
// not filtered, so a theme deleted with status 0 is still found.
std::optional<std::optional<DbTheme>> ThemeDao::getThemeById(const QString& themeId, qint64 userId,
                                                             QString* error) {
    if (!_db.ensureOpen(error)) {
        return std::nullopt;
    }
    const auto rows = _db.statements().select(ThemeTables::themes(),
                                              RowMap{{"theme_id", themeId}, {"user_id", userId}}, error);
    if (!rows) {
        return std::nullopt;
    }
    if (rows->isEmpty()) {
        return std::optional<DbTheme>();
    }
    return std::optional<DbTheme>(DbTheme::fromRow(rows->first()));
}

std::optional<bool> ThemeDao::updateThemeById(const QString& themeId, const Companion& c, qint64 userId,
                                              QString* error) {
    // This lookup also opens the store, so no separate ensureOpen is needed before the update.
    const auto found = getThemeById(themeId, userId, error);
    if (!found) {
        return std::nullopt;
    }
    if (!*found) {
        return false;
    }
    const auto n = _db.statements().update(ThemeTables::themes(), c,
                                           RowMap{{"theme_id", themeId}, {"user_id", userId}}, error);
    if (!n) {
        return std::nullopt;
    }
    return *n > 0;
}

std::optional<int> ThemeDao::deleteThemePermanently(const QString& themeId, qint64 userId, QString* error) {
    if (!_db.ensureOpen(error)) {
        return std::nullopt;
    }
    return _db.statements().remove(ThemeTables::themes(), RowMap{{"theme_id", themeId}, {"user_id", userId}},
                                   {}, {}, error);
}

DbResult ThemeDao::batchUpsertThemes(const QList<Companion>& changes) {
    // The first failed change fails the whole batch through the transaction; an empty list
    // succeeds without writing a row.
    return _db.transaction([&]() -> DbResult {
        QString error;
        for (const Companion& c : changes) {
            if (!_db.statements().insertOrUpdate(ThemeTables::themes(), c, QStringLiteral("theme_id"),
                                                 QStringLiteral("user_id"), &error)) {
                return dbFailure(error);
            }
        }
        return DbResult::success();
    });
}

QString ThemeDao::escapeLike(const QString& text) {
    return RawStoreAccess::escapeLike(text);
}

std::optional<QList<DbTheme>> ThemeDao::getAllThemes(qint64 userId, const ThemeListQuery& query,
                                                     QString* error) {
    if (!_db.ensureOpen(error)) {
        return std::nullopt;
    }
    QString tail = QStringLiteral("WHERE user_id = ?");
    QVariantList values{userId};
    // The offline filter is tested first and wins over includeDeleted. It puts no condition on
    // status, so deleted themes in sync state 1 or 3 are listed too.
    if (query.isOnlyOffline) {
        tail += QStringLiteral(" AND sync_state IN (1, 3)");
    } else if (query.includeDeleted) {
        tail += QStringLiteral(" AND status IN (0, 1)");
    } else {
        // A null status counts as live here; status = 1 alone would drop such rows, since
        // comparing with null is not true in SQL.
        tail += QStringLiteral(" AND (status = 1 OR status IS NULL)");
    }
    const QString search = query.search.value_or(QString()).trimmed();
    // Blank input means no filter. The pattern is appended after the user id because the values
    // follow the order of the placeholders, so a search for " plan " adds %plan% as the second
    // value.
    if (!search.isEmpty()) {
        tail += QStringLiteral(" AND title LIKE ? ESCAPE '\\'");
        values.append(QLatin1Char('%') + escapeLike(search) + QLatin1Char('%'));
    }
    // Without a sort type there is no ORDER BY, and the row order is left to the database.
    if (query.sortType) {
        switch (*query.sortType) {
            case ThemeSortType::createdAtDesc:
                tail += QStringLiteral(" ORDER BY created_at DESC");
                break;
            case ThemeSortType::createdAtAsc:
                tail += QStringLiteral(" ORDER BY created_at ASC");
                break;
            case ThemeSortType::updatedAtDesc:
                tail += QStringLiteral(" ORDER BY updated_at DESC");
                break;
            case ThemeSortType::updatedAtAsc:
                tail += QStringLiteral(" ORDER BY updated_at ASC");
                break;
        }
    }
    const auto rows = _db.statements().selectTail(ThemeTables::themes(), tail, values, error);
    if (!rows) {
        return std::nullopt;
    }
    QList<DbTheme> out;
    out.reserve(rows->size());
    for (const RowMap& r : *rows) {
        out.append(DbTheme::fromRow(r));
    }
    return out;
}

std::optional<bool> ThemeDao::deleteTheme(const QString& themeId, qint64 userId, QString* error) {
    // The row stays in the table, and sync_state 1 makes the offline filter of getAllThemes pick
    // it up.
    const Companion c{{"status", qint64(0)},
                      {"operation_type", qint64(3)},
                      {"sync_state", qint64(1)},
                      {"updated_at", theme_clock::correctedNow()}};
    return updateThemeById(themeId, c, userId, error);
}

std::optional<bool> ThemeDao::updateNoteCount(const QString& themeId, qint64 userId, QString* error) {
    // The count is set to 0 whatever it was before; callers cannot pass another value.
    const Companion c{{"note_count", qint64(0)}, {"updated_at", theme_clock::correctedNow()}};
    return updateThemeById(themeId, c, userId, error);
}

}  // namespace vorlen::db
