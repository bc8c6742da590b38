/*
 * Maps the user's configuration to and from JSON without a failure result: an unreadable switch
 * counts as off, and limits that cannot be read become the default limits.
 */
#include "foundation/config/user_global_config.h"

#include "foundation/json_util.h"

namespace vorlen {

bool UserGlobalConfig::parseAiAutoSummaryEnabled(const QJsonValue& v) {
    if (v.isNull() || v.isUndefined()) {
        return false;
    }
    bool ok = false;
    // The whole text must be an integer, so "true" or "1.0" fails to parse and counts as off, as
    // does a parsed 2.
    const qint64 n = json::textForm(v).toLongLong(&ok, 10);
    return ok && n == 1;
}

UserGlobalConfig UserGlobalConfig::fromJson(const QJsonObject& o) {
    UserGlobalConfig c;
    c.aiAutoSummaryEnabled = parseAiAutoSummaryEnabled(o.value(QStringLiteral("ai_auto_summary_enabled")));
    const QJsonValue limits = o.value(QStringLiteral("ai_assistant_file_limit"));
    // A missing or null section stays unset, so toJson leaves it out again. Any other value goes
    // to fromDynamic, which stores the defaults when it finds no map.
    if (!limits.isNull() && !limits.isUndefined()) {
        c.aiAssistantFileLimit = AiAssistantFileLimitConfig::fromDynamic(limits);
    }
    return c;
}

QJsonObject UserGlobalConfig::toJson() const {
    // Off is written as 2, which the parser reads back as false because only 1 means on.
    QJsonObject o{{"ai_auto_summary_enabled", aiAutoSummaryEnabled ? 1 : 2}};
    if (aiAssistantFileLimit) {
        o.insert(QStringLiteral("ai_assistant_file_limit"), aiAssistantFileLimit->toJson());
    }
    return o;
}

UserGlobalConfig UserGlobalConfig::copyWith(bool enabled) const {
    // Starting from a full copy carries the file limits over unchanged.
    UserGlobalConfig c = *this;
    c.aiAutoSummaryEnabled = enabled;
    return c;
}

}  // namespace vorlen
