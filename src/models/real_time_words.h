#pragma once

#include "models/model_read.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace vorlen {

/// One recognised word of a real-time speech message (keys in lower camel case).
struct RealTimeWords final {
    qint64 startTime = 0;  // milliseconds from the start of the task
    QString text;
    qint64 endTime = 0;
    std::optional<QString> speakerId;
    std::optional<QJsonValue> originalData;
    bool isTentative = false;  // the word may still change

    /// Times as integers parsed from their text forms (0 otherwise), "text" strictly, the
    /// speaker in its text form, the flag true only for the text form "true".
    static ReadResult<RealTimeWords> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
    /// The form sent to the server: without "isTentative".
    [[nodiscard]] QJsonObject toServiceJson() const;
    [[nodiscard]] size_t hash() const;
    bool operator==(const RealTimeWords&) const = default;
};

}  // namespace vorlen
