#include "db/typed/theme_dao.h"

#include "db/db_manager.h"
#include "db/typed/theme_helper.h"
#include "db/typed/vl_database.h"

namespace vorlen::db {

std::optional<qint64> ThemeDao::insertTheme(const Companion& c, QString* error) {
    if (!_db.ensureOpen(error)) {
        return std::nullopt;
    }
    return _db.statements().insert(ThemeTables::themes(), c, TypedStatements::InsertMode::Plain, error);
}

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
    return _db.transaction([&]() -> DbResult {
        QString error;
        for (const Companion& c : changes) {
            if (!_db.statements().insert(ThemeTables::themes(), c, TypedStatements::InsertMode::Replace,
                                         &error)) {
                return DbResult::failure(error);
            }
        }
        return DbResult::success();
    });
}

std::optional<QList<DbTheme>> ThemeDao::getAllThemes(qint64 userId, bool includeDeleted, bool isOnlyOffline,
                                                     QString* error) {
    if (!_db.ensureOpen(error)) {
        return std::nullopt;
    }
    const auto rows = _db.statements().select(ThemeTables::themes(), RowMap{{"user_id", userId}}, error);
    if (!rows) {
        return std::nullopt;
    }
    QList<DbTheme> out;
    for (const RowMap& r : *rows) {
        const DbTheme t = DbTheme::fromRow(r);
        const bool keep = isOnlyOffline    ? (t.syncState == 1 || t.syncState == 3)
                          : includeDeleted ? (t.status == 0 || t.status == 1)
                                           : t.status == 1;
        if (keep) {
            out.append(t);
        }
    }
    return out;
}

std::optional<bool> ThemeDao::deleteTheme(const QString& themeId, qint64 userId, QString* error) {
    const Companion c{{"status", qint64(0)},
                      {"operation_type", qint64(3)},
                      {"sync_state", qint64(1)},
                      {"updated_at", ThemeHelper::correctedNow()}};
    return updateThemeById(themeId, c, userId, error);
}

}  // namespace vorlen::db
