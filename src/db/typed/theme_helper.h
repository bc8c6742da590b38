#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

#include "db/typed/theme_dao.h"
#include "db/typed/theme_tables.h"

namespace vorlen::db {

class VLDatabase;

/// The signed-in user's themes, local first. Themes are passed in their stored form (the
/// theme model's JSON: "unique_id", "theme_name", "cover", "localCoverPath", "cover_uploaded",
/// "note_count", "theme_symbol", "theme_tags", "blocks", "remark", "status", "operation_type",
/// "sync_state", "user_id", "created_at", "updated_at"). Every operation catches its errors,
/// logs them and answers false, nothing or an empty list.
class ThemeHelper final {
public:
    /// The helper over the current typed store (see `VLDatabase::instance`).
    static ThemeHelper& instance();
    /// A helper over `database` (which must outlive it).
    explicit ThemeHelper(VLDatabase& database);

    [[nodiscard]] static qint64 currentUserId();
    /// The server-corrected clock; the server-time service installs its own.
    static void setCorrectedClock(std::function<qint64()> nowMs);
    [[nodiscard]] static QDateTime correctedNow();

    [[nodiscard]] std::optional<QJsonObject> getByThemeId(const QString& themeId);
    bool insert(const QJsonObject& theme);
    bool updateByThemeId(const QString& themeId, const QJsonObject& theme);
    /// Applies themes in one pass and answers the applied ones (deleted ones included).
    QList<QJsonObject> batchUpsertFast(const QList<QJsonObject>& themes, bool compareUpdatedAt = false);
    /// The themes of the current user (status 1 or NULL), or with `isOnlyOffline` those
    /// waiting to be sent (deleted ones too); titles holding `search` literally; in the
    /// chosen order (SQLite's without one).
    QList<QJsonObject> listAll(bool isOnlyOffline = false, const std::optional<QString>& search = {},
                               std::optional<ThemeSortType> sortType = {});
    /// Soft delete of the theme and its links in one transaction; false (nothing changed)
    /// when the theme is not the current user's or a statement failed.
    bool deleteTheme(const QString& themeId);
    /// Deletes the theme's links, then the theme (no transaction: links already deleted stay
    /// deleted); true when a theme row went.
    bool deletePermanently(const QString& themeId);

    [[nodiscard]] static Companion toDb(const QJsonObject& theme);
    [[nodiscard]] static QJsonObject fromDb(const DbTheme& row);
    /// NULL for a null or empty list, else a compact JSON array of strings.
    [[nodiscard]] static QVariant listToString(const QJsonValue& list);
    /// The list text read back: JSON array elements as text; non-JSON text split at commas.
    [[nodiscard]] static std::optional<QStringList> parseList(const std::optional<QString>& text);
    /// ISO-8601 date or date-time (T or space, optional fraction and zone; no zone = local).
    [[nodiscard]] static std::optional<QDateTime> parseDateTime(const QJsonValue& value);

private:
    VLDatabase& _db;
};

}  // namespace vorlen::db
