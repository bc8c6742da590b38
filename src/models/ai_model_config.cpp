/*
 * Reads and writes the assistant's model settings field by field, leaving each hint to
 * AiHintConfig. One reader serves all the reads, and its state goes with the filled object into
 * model_read::finish() to make the result.
 */
#include "models/ai_model_config.h"

namespace vorlen {

ReadResult<AiModelConfig> AiModelConfig::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    AiModelConfig c;
    c.llmId = r.strictInt(QStringLiteral("llm_id"));
    c.name = r.strictString(QStringLiteral("name"));
    c.characterSetting = r.strictString(QStringLiteral("character_setting"));
    c.description = r.strictString(QStringLiteral("description"));
    c.title = r.strictString(QStringLiteral("title"));
    c.introduce = r.strictString(QStringLiteral("introduce"));
    c.icon = r.strictString(QStringLiteral("icon"));
    // The list is optional as a whole, so an unset list and an empty one compare as different.
    c.aiHintList = model_read::objectList<AiHintConfig>(r, QStringLiteral("aiHintList"));
    return model_read::finish(r, std::move(c));
}

QJsonObject AiModelConfig::toJson() const {
    using model_read::orNull;
    // Key spelling is mixed, "llm_id" beside "aiHintList", and has to match fromJson().
    return {{QStringLiteral("llm_id"), orNull(llmId)},
            {QStringLiteral("name"), orNull(name)},
            {QStringLiteral("title"), orNull(title)},
            {QStringLiteral("introduce"), orNull(introduce)},
            {QStringLiteral("character_setting"), orNull(characterSetting)},
            {QStringLiteral("description"), orNull(description)},
            {QStringLiteral("icon"), orNull(icon)},
            {QStringLiteral("aiHintList"), model_read::toArrayOrNull(aiHintList)}};
}

}  // namespace vorlen
