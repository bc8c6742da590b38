#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vorlen::assistant {

/// Drops the broken halves of surrogate pairs (as a stream cut inside a character leaves them);
/// whole pairs, emoji among them, stay.
class AiAssistantTextSanitizer final {
public:
    AiAssistantTextSanitizer() = delete;
    [[nodiscard]] static QString sanitize(const std::optional<QString>& text);
    /// Each text sanitized; the empty results dropped.
    [[nodiscard]] static QStringList sanitizeList(const QStringList& texts);
};

}  // namespace vorlen::assistant
