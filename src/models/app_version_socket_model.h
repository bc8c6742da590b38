#pragma once

#include "models/model_read.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vorlen {

/// The upgrade notice the server sends with code 403.
struct APPVersionSocketModel final {
    std::optional<QString> version;
    std::optional<QString> releaseContent;  // change sentences separated by "。"
    std::optional<qint64> isRequired;       // 1: forced upgrade
    std::optional<QString> downloadUrl;

    /// Each key only when present; a value of another kind fails the read.
    static ReadResult<APPVersionSocketModel> fromJson(const QJsonObject& o);
    /// All four keys, unset ones as null.
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] bool forced() const { return isRequired == 1; }
    bool operator==(const APPVersionSocketModel&) const = default;
};

}  // namespace vorlen
