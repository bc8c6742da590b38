#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

#include "db/typed/theme_tables.h"

namespace vorlen::db {

class VLDatabase;

/// Statements on `theme_block_relations`. Errors come back in `error`.
class ThemeBlockRelationDao final {
public:
    explicit ThemeBlockRelationDao(VLDatabase& db) : _db(db) {}

    std::optional<bool> isRelationExists(const QString& themeId, const QString& uniqueId, qint64 userId,
                                         QString* error);
    /// 0 when an active link exists; else the new row's id.
    std::optional<qint64> createRelation(const QString& themeId, const QString& uniqueId, qint64 userId,
                                         QString* error);
    /// How many of the ids got a new link.
    std::optional<int> createRelations(const QString& themeId, const QStringList& uniqueIds, qint64 userId,
                                       QString* error);
    std::optional<int> deleteAllRelationsByThemeIdPermanently(const QString& themeId, qint64 userId,
                                                              QString* error);
    /// Marks every link of the theme removed (status 1, operation 2, sync state 1, now).
    std::optional<int> deleteAllRelationsByThemeId(const QString& themeId, qint64 userId, QString* error);
    /// Note unique id to the theme id of its latest live theme (live link, live theme, the
    /// largest updated_at), first row per note winning; empty ids skipped.
    std::optional<QList<QPair<QString, QString>>> getLatestThemeByBlockIds(qint64 userId, QString* error);
    std::optional<QList<DbThemeBlockRelation>> relationsOfTheme(const QString& themeId, qint64 userId,
                                                                QString* error);

private:
    VLDatabase& _db;
};

}  // namespace vorlen::db
