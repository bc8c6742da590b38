#pragma once

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

#include "foundation/config/ai_assistant_file_limit_config.h"

namespace vorlen {

/// The signed-in user's configuration. On the wire the switch is 1 (on) or 2 (off).
class UserGlobalConfig final {
public:
    bool aiAutoSummaryEnabled = false;
    std::optional<AiAssistantFileLimitConfig> aiAssistantFileLimit;

    /// Never fails on content: unreadable parts fall back as the reading rules say.
    [[nodiscard]] static UserGlobalConfig fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] UserGlobalConfig copyWith(bool enabled) const;

    /// On exactly when the value's text form parses as the integer 1.
    [[nodiscard]] static bool parseAiAutoSummaryEnabled(const QJsonValue& v);
};

}  // namespace vorlen
