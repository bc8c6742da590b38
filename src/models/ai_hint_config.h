#pragma once

#include "models/model_read.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vorlen {

/// One welcome hint of the AI assistant.
struct AiHintConfig final {
    std::optional<QString> title;

    /// "title" text or absent; another kind fails.
    static ReadResult<AiHintConfig> fromJson(const QJsonObject& o);
    /// {"title": title}.
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const AiHintConfig&) const = default;
};

}  // namespace vorlen
