#pragma once

#include "models/model_read.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace vorlen {

/// The pending operation of a theme; the number is what the stored forms hold.
enum class ThemeOperationType { initial = 0, create = 1, edit = 2, deleted = 3 /* "delete" */ };

namespace theme_operation {
/// The value carrying the number; `initial` when none does.
[[nodiscard]] ThemeOperationType fromValue(qint64 value);
}  // namespace theme_operation

/// A theme: a user's collection of notes with a name, cover, symbol, tags and remark.
struct ThemeCover final {
    QString uniqueId;              // empty when the source has none
    std::optional<QString> cover;  // object-storage path or address once uploaded
    std::optional<QString> themeName;
    std::optional<QString> themeSymbol;
    std::optional<QStringList> themeTags;
    std::optional<QString> remark;
    std::optional<qint64> userId;
    std::optional<QString> createdAt;  // ISO-8601 text
    std::optional<QString> updatedAt;
    std::optional<qint64> isLocalData;
    qint64 noteCount = 0;
    std::optional<QString> localCoverPath;
    qint64 syncState = 0;  // 0 as received, 1 waiting, 2 confirmed, 3 waiting again
    std::optional<QString> localThemeId;
    std::optional<QStringList> blocks;  // unique ids of the theme's notes
    ThemeOperationType operationType = ThemeOperationType::initial;
    qint64 coverUploaded = 0;
    qint64 status = 0;  // 1 normal, 0 deleted

    /// The fields a copy may replace.
    struct Changes {
        std::optional<QString> createdAt;
        std::optional<qint64> isLocalData;
        std::optional<QString> localCoverPath;
        std::optional<ThemeOperationType> operationType;
        std::optional<qint64> syncState;
        std::optional<QString> updatedAt;
    };

    /// Reads a server answer or the full form; the name, symbol and remark must be texts.
    static ReadResult<ThemeCover> fromJson(const QJsonObject& o);
    /// The full form: the eighteen keys, unset values as null.
    [[nodiscard]] QJsonObject toJson() const;
    /// The body of the create and edit requests; "tag_names" only when there are tags.
    [[nodiscard]] QJsonObject toSyncJson() const;
    [[nodiscard]] ThemeCover copyWith(const Changes& changes = {}) const;
    /// Tag names from a list (of maps with "name", or texts), a JSON list text, or a
    /// comma-separated text; empty names dropped; nothing for anything else.
    [[nodiscard]] static std::optional<QStringList> tagNames(const QJsonValue& v);
    bool operator==(const ThemeCover&) const = default;
};

}  // namespace vorlen
