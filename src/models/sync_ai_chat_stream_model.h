#pragma once

#include "models/model_read.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace vorlen {

/// Token counts of an AI answer.
struct Usage final {
    std::optional<qint64> promptTokens;
    std::optional<qint64> completionTokens;
    std::optional<qint64> totalTokens;
    std::optional<qint64> reasoningTokens;

    static ReadResult<Usage> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const Usage&) const = default;
};

/// One pushed chunk of a streamed AI chat answer.
struct SyncAiChatStreamModel final {
    std::optional<QString> uniqueId;
    std::optional<QString> dialogueId;
    std::optional<QString> message;
    std::optional<QString> reasoningContent;
    std::optional<qint64> reasoningTime;
    std::optional<Usage> usage;
    std::optional<QStringList> recommendQuestions;  // every element must be text
    std::optional<bool> isStop;

    /// Every key strictly.
    static ReadResult<SyncAiChatStreamModel> fromJson(const QJsonObject& o);
    /// Every key; "usage" only when set.
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const SyncAiChatStreamModel&) const = default;
};

}  // namespace vorlen
