#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace vorlen {

/// One user's row of pull watermarks in "TABLE_USERINFO_CATCH"; the map form uses the column
/// names as keys.
struct CatchUserInfo final {
    std::optional<QString> userId;
    std::optional<QString> blckLastUpdataTime;
    std::optional<QString> tagLastUpdataTime;
    std::optional<qint64> archiveBlockUpdateTime;
    std::optional<qint64> recycleBlockUpdateTime;
    std::optional<QString> safetyBoxBlockUpdateTime;

    /// Reads the six keys; an absent key or one of another type leaves the member unset.
    [[nodiscard]] static CatchUserInfo fromMap(const QJsonObject& row);
    /// All six keys, null for unset members.
    [[nodiscard]] QJsonObject toMap() const;
};

}  // namespace vorlen
