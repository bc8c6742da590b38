/*
 * Maps one optional title between JSON and the struct; an unset title is written as null rather
 * than left out.
 */
#include "models/ai_hint_config.h"

namespace vorlen {

ReadResult<AiHintConfig> AiHintConfig::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    AiHintConfig h;
    h.title = r.strictString(QStringLiteral("title"));
    return model_read::finish(r, std::move(h));
}

QJsonObject AiHintConfig::toJson() const {
    return {{QStringLiteral("title"), model_read::orNull(title)}};
}

}  // namespace vorlen
