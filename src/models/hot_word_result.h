#pragma once

#include "models/model_read.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace vorlen {

/// The user's hot-word set for speech recognition (the "data" of the hot-word query).
struct HotWordResult final {
    using Entries = QList<std::pair<QString, QJsonValue>>;

    /// Word to value, in the order the server wrote them.
    std::optional<Entries> hotWords;
    std::optional<qint64> type;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;

    /// "hotword" is the JSON text of an object; when it is not, a warning is logged and the
    /// words stay unset while the rest is read. "id", "uid", "status", "official" must be
    /// integers and "name" text when present (none is kept).
    static ReadResult<HotWordResult> fromJson(const QJsonObject& o);
    /// The words in their order; empty when there are none.
    [[nodiscard]] QStringList hotWordKeys() const;
    bool operator==(const HotWordResult&) const = default;
};

}  // namespace vorlen
