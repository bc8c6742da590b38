#pragma once

#include <QString>
#include <QStringList>

namespace vorlen::db {

class VLDatabase;

/// Keeps a theme's note links in step with its note list, for the signed-in user.
class ThemeBlockRelationHelper final {
public:
    static ThemeBlockRelationHelper& instance();

    [[nodiscard]] static qint64 currentUserId();

    /// Replaces the theme's links with one per distinct non-empty id (first occurrence order)
    /// and stores the note count and list in the theme row, in one transaction. Answers the
    /// links created; 0 on any failure, with nothing changed.
    int syncThemeRelations(const QString& themeId, const QStringList& uniqueIds);
    /// Deletes every link of the theme whatever its status; the number deleted, 0 on error.
    int deleteAllRelationsByThemeIdPermanently(const QString& themeId);

private:
    ThemeBlockRelationHelper();
    VLDatabase& _db;
};

}  // namespace vorlen::db
