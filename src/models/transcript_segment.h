#pragma once

#include "models/model_read.h"
#include "models/real_time_words.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vorlen {

/// One speaker segment of a displayed transcript.
struct TranscriptSegment final {
    std::optional<qint64> beginTime;  // milliseconds
    std::optional<qint64> endTime;
    std::optional<qint64> id;
    QString text;
    std::optional<QString> userId;  // the speaker
    std::optional<QString> userName;
    std::optional<QList<RealTimeWords>> words;

    /// Integers and texts strictly; "words" not a list (or absent) gives an empty list.
    static ReadResult<TranscriptSegment> fromJson(const QJsonObject& o);
    /// All seven keys, the words in their service form or null when unset.
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const TranscriptSegment&) const = default;
};

}  // namespace vorlen
