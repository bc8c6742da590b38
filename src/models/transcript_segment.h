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

    // Derived values for the transcript list and its export.
    /// The start as minutes and seconds ("60:00" for one hour), hours beyond; empty without a start.
    [[nodiscard]] QString beginTimeText() const;
    /// The name; else "发言人 " and the speaker id; else empty.
    [[nodiscard]] QString speakerInfo() const;
    /// The name is the server's "发言人<id>" (blanks and the id removed, "发言人" is left).
    [[nodiscard]] bool isDefaultName() const;
    /// The avatar's text: the id for a default name (a blank without one), else the name's first
    /// character, the id's first character, or a blank.
    [[nodiscard]] QString avatarText() const;
    /// The speaker palette's entry (0..7): the id read as a number n gives (n - 1) mod 8, an
    /// absent id is 1, an id that is not a number the first entry.
    [[nodiscard]] int paletteIndex() const;
};

}  // namespace vorlen
