#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace vorlen::db {

class VLDatabase;

/// Keeps a theme's note links in step with its note list, for the signed-in user.
class ThemeBlockRelationHelper final {
public:
    /// The helper over the current typed store (see `VLDatabase::instance`).
    static ThemeBlockRelationHelper& instance();
    /// A helper over `database` (which must outlive it).
    explicit ThemeBlockRelationHelper(VLDatabase& database);

    [[nodiscard]] static qint64 currentUserId();

    /// Replaces the theme's links with one per distinct non-empty id (first occurrence order)
    /// and stores the note count and list in the theme row, in one transaction. Answers the
    /// links created; 0 on any failure, with nothing changed.
    int syncThemeRelations(const QString& themeId, const QStringList& uniqueIds);
    /// Deletes every link of the theme whatever its status; the number deleted, 0 on error.
    int deleteAllRelationsByThemeIdPermanently(const QString& themeId);
    /// Marks every link of the theme deleted and, when there was one, zeroes the theme's note
    /// count; true when at least one link was marked, false otherwise or on error.
    bool deleteAllRelationsByThemeId(const QString& themeId);
    /// Each linked note of the current user with its latest live theme (stored form), in the
    /// order the store gave them; notes whose theme cannot be read are left out.
    QList<QPair<QString, QJsonObject>> getLatestThemeByBlockIds();

private:
    VLDatabase& _db;
};

}  // namespace vorlen::db
