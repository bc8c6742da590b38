/*
 * Reads and writes the links between themes and notes, one row per link. A link is live while its
 * status is 0; marking it removed sets status 1 and keeps the row, and the permanent delete takes
 * rows out. Every method answers nullopt when the store fails, which keeps that apart from a real
 * 0 or an empty list. createRelations goes through createRelation, and that through
 * isRelationExists, where the store is opened and a live link is looked for. No transaction is
 * started here, so a caller whose calls must hold together supplies one.
 */
#include "db/typed/theme_block_relation_dao.h"

#include <QSet>

#include "db/db_manager.h"
#include "db/typed/vl_database.h"
#include "foundation/clock.h"

namespace vorlen::db {

namespace {
// Link rows carry the device time, while theme rows take updated_at from theme_clock, so the two
// stamps can differ once a corrected clock is set.
QDateTime deviceNow() {
    return QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs());
}
}  // namespace

std::optional<bool> ThemeBlockRelationDao::isRelationExists(const QString& themeId, const QString& uniqueId,
                                                            qint64 userId, QString* error) {
    if (!_db.ensureOpen(error)) {
        return std::nullopt;
    }
    // Only status 0 counts, so a link marked removed answers false and createRelation then adds a
    // fresh row beside it.
    const auto rows = _db.statements().select(
        ThemeTables::themeBlockRelations(),
        RowMap{
            {"theme_id", themeId}, {"block_unique_id", uniqueId}, {"user_id", userId}, {"status", qint64(0)}},
        error);
    if (!rows) {
        return std::nullopt;
    }
    return !rows->isEmpty();
}

std::optional<qint64> ThemeBlockRelationDao::createRelation(const QString& themeId, const QString& uniqueId,
                                                            qint64 userId, QString* error) {
    const auto exists = isRelationExists(themeId, uniqueId, userId, error);
    if (!exists) {
        return std::nullopt;
    }
    if (*exists) {
        return 0;
    }
    const QDateTime now = deviceNow();
    const Companion c{{"user_id", userId},           {"theme_id", themeId},
                      {"block_unique_id", uniqueId}, {"status", qint64(0)},
                      {"operation_type", qint64(1)}, {"sync_state", qint64(1)},
                      {"created_at", now},           {"updated_at", now}};
    return _db.statements().insert(ThemeTables::themeBlockRelations(), c, TypedStatements::InsertMode::Plain,
                                   error);
}

std::optional<int> ThemeBlockRelationDao::createRelations(const QString& themeId,
                                                          const QStringList& uniqueIds, qint64 userId,
                                                          QString* error) {
    int created = 0;
    // Each id is checked against the rows already inserted, so a repeat is neither linked nor
    // counted twice: a, a, b with no earlier links gives 2. The first failure ends the loop, and
    // the links made before it stay unless the caller's transaction rolls them back.
    for (const QString& id : uniqueIds) {
        const auto r = createRelation(themeId, id, userId, error);
        if (!r) {
            return std::nullopt;
        }
        if (*r > 0) {
            ++created;
        }
    }
    return created;
}

std::optional<int> ThemeBlockRelationDao::deleteAllRelationsByThemeIdPermanently(const QString& themeId,
                                                                                 qint64 userId,
                                                                                 QString* error) {
    if (!_db.ensureOpen(error)) {
        return std::nullopt;
    }
    // The filter has no status, so links already marked removed go too.
    return _db.statements().remove(ThemeTables::themeBlockRelations(),
                                   RowMap{{"theme_id", themeId}, {"user_id", userId}}, {}, {}, error);
}

std::optional<int> ThemeBlockRelationDao::deleteAllRelationsByThemeId(const QString& themeId, qint64 userId,
                                                                      QString* error) {
    if (!_db.ensureOpen(error)) {
        return std::nullopt;
    }
    const Companion c{{"status", qint64(1)},
                      {"operation_type", qint64(2)},
                      {"sync_state", qint64(1)},
                      {"updated_at", deviceNow()}};
    // Rows marked earlier match as well; they are stamped again and counted in the result.
    return _db.statements().update(ThemeTables::themeBlockRelations(), c,
                                   RowMap{{"theme_id", themeId}, {"user_id", userId}}, error);
}

std::optional<QList<DbThemeBlockRelation>> ThemeBlockRelationDao::relationsOfTheme(const QString& themeId,
                                                                                   qint64 userId,
                                                                                   QString* error) {
    if (!_db.ensureOpen(error)) {
        return std::nullopt;
    }
    // Live and removed links come back alike, so a caller that wants only live ones has to check
    // the status.
    const auto rows = _db.statements().select(ThemeTables::themeBlockRelations(),
                                              RowMap{{"theme_id", themeId}, {"user_id", userId}}, error);
    if (!rows) {
        return std::nullopt;
    }
    QList<DbThemeBlockRelation> out;
    for (const RowMap& r : *rows) {
        out.append(DbThemeBlockRelation::fromRow(r));
    }
    return out;
}

std::optional<QList<QPair<QString, QString>>> ThemeBlockRelationDao::getLatestThemeByBlockIds(
    qint64 userId, QString* error) {
    if (!_db.ensureOpen(error)) {
        return std::nullopt;
    }
    // Keeps a link when its theme's updated_at equals the largest among the note's live themes.
    // With themes A at 100, B at 200 and C at 200, A drops out and both B and C come back. The
    // status values run opposite ways: 0 is live for a link, 1 for a theme. MAX skips nulls, so a
    // note whose live themes all lack updated_at yields no row.
    static const QString kLatest = QStringLiteral(
        "SELECT tbr.block_unique_id AS block_id, tbr.theme_id AS theme_id "
        "FROM theme_block_relations tbr JOIN themes t ON tbr.theme_id = t.theme_id "
        "WHERE tbr.user_id = ? AND tbr.status = 0 AND t.status = 1 AND t.user_id = ? "
        "AND t.updated_at = (SELECT MAX(t2.updated_at) FROM theme_block_relations tbr2 "
        "JOIN themes t2 ON tbr2.theme_id = t2.theme_id WHERE tbr2.block_unique_id = tbr.block_unique_id "
        "AND tbr2.user_id = ? AND t2.user_id = ? AND tbr2.status = 0 AND t2.status = 1)");
    // The user id is bound once for each placeholder: outer link, outer theme, inner link, inner
    // theme.
    const auto rows = _db.store().select(kLatest, {userId, userId, userId, userId}, error);
    if (!rows) {
        return std::nullopt;
    }
    QList<QPair<QString, QString>> out;
    QSet<QString> seen;
    for (const RowMap& r : *rows) {
        const QString block = r.value(QStringLiteral("block_id")).toString();
        const QString theme = r.value(QStringLiteral("theme_id")).toString();
        // Themes tied on updated_at leave several rows for one note. The query has no ORDER BY, so
        // which of them comes first and wins is up to the database.
        if (block.isEmpty() || theme.isEmpty() || seen.contains(block)) {
            continue;
        }
        seen.insert(block);
        out.append({block, theme});
    }
    return out;
}

}  // namespace vorlen::db
