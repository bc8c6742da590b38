#pragma once

#include "models/read_result.h"

#include <QJsonObject>
#include <QStringList>

namespace vorlen {

/// Result of a batch archive pushed by the server.
struct BatchBlockStatus final {
    qint64 status = 0;
    QStringList unique_ids;
    qint64 is_archive = 0;

    [[nodiscard]] static ReadResult<BatchBlockStatus> fromJson(const QJsonObject& json);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const BatchBlockStatus&) const = default;
};

/// Result of a batch delete pushed by the server.
struct BatchDeleteStatus final {
    qint64 status = 0;
    QStringList unique_ids;

    [[nodiscard]] static ReadResult<BatchDeleteStatus> fromJson(const QJsonObject& json);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const BatchDeleteStatus&) const = default;
};

}  // namespace vorlen
