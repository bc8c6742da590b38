#pragma once

#include "models/model_read.h"

#include <QJsonObject>

#include <optional>

namespace vorlen {

/// A note's skin choice: the catalogue entry's id and the display mode.
struct NoteContentSkin final {
    std::optional<qint64> skinId;
    std::optional<qint64> mode;

    static ReadResult<NoteContentSkin> fromJson(const QJsonObject& o);
    /// {"skin_id", "mode"}, unset values as null.
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const NoteContentSkin&) const = default;
};

}  // namespace vorlen
