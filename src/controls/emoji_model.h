#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

#include "models/read_result.h"

namespace vorlen::controls {

/// One entry of an emoji catalogue: its character name and code point.
struct EmojiModel {
    std::optional<QString> name;
    std::optional<qint64> unicode;

    /// "name" text or absent, "unicode" an integer or absent; any other kind fails the read.
    static ReadResult<EmojiModel> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
    /// The character of the code point; empty without a valid one.
    [[nodiscard]] QString character() const;
    bool operator==(const EmojiModel&) const = default;
};

}  // namespace vorlen::controls
