#pragma once

#include <QString>

#include <array>

namespace vorlen {

/// ULIDs in their canonical 26-character Crockford base-32 form: 48 bits of milliseconds
/// then 80 random bits. Ids made in the same millisecond increase strictly (the random part
/// is incremented), so they sort in the order they were made.
class Ulid final {
public:
    /// A new id for the current time of the process clock.
    [[nodiscard]] static QString generate();
    /// A new id for `timestampMs`; monotonic against the previous call of this process.
    [[nodiscard]] static QString generateAt(qint64 timestampMs);
    /// The canonical text of a timestamp and 80 random bits (no monotonic adjustment).
    [[nodiscard]] static QString encode(qint64 timestampMs, const std::array<quint8, 10>& random);
    /// True for 26 characters of the Crockford alphabet whose first character is 0-7.
    [[nodiscard]] static bool isValid(const QString& text);
};

}  // namespace vorlen
