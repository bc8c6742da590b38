#pragma once

#include "models/ai_hint_config.h"
#include "models/model_read.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vorlen {

/// The common base of the assistant's chat models; carries nothing.
struct BaseChatAIModel {};

/// The chat selected on the assistant's history page; nothing creates one yet, so it is empty.
struct AiChatModel final : BaseChatAIModel {};

/// The AI model the assistant offers.
struct AiModelConfig final : BaseChatAIModel {
    std::optional<qint64> llmId;
    std::optional<QString> name;
    std::optional<QString> characterSetting;  // the assistant's persona text
    std::optional<QString> description;
    std::optional<QString> title;
    std::optional<QString> introduce;
    std::optional<QString> icon;
    std::optional<QList<AiHintConfig>> aiHintList;

    /// Every key strictly; "aiHintList" must be a list of objects when present.
    static ReadResult<AiModelConfig> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const AiModelConfig&) const = default;
};

}  // namespace vorlen
