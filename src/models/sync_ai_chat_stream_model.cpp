/*
 * Reads and writes one message of an AI chat stream together with its token usage. Each level
 * passes its keys through its own reader, and the usage map is read as a nested object within the
 * message. Fields stay optional throughout, so a part that was not sent can be told from an empty
 * text, a zero or a false.
 */
#include "models/sync_ai_chat_stream_model.h"

namespace vorlen {

using model_read::orNull;

ReadResult<Usage> Usage::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    Usage u;
    // The counts get no default, so an absent count stays unset and is not taken for 0.
    u.promptTokens = r.strictInt(QStringLiteral("prompt_tokens"));
    u.completionTokens = r.strictInt(QStringLiteral("completion_tokens"));
    u.totalTokens = r.strictInt(QStringLiteral("total_tokens"));
    u.reasoningTokens = r.strictInt(QStringLiteral("reasoning_tokens"));
    return model_read::finish(r, std::move(u));
}

QJsonObject Usage::toJson() const {
    return {{QStringLiteral("prompt_tokens"), orNull(promptTokens)},
            {QStringLiteral("completion_tokens"), orNull(completionTokens)},
            {QStringLiteral("total_tokens"), orNull(totalTokens)},
            {QStringLiteral("reasoning_tokens"), orNull(reasoningTokens)}};
}

ReadResult<SyncAiChatStreamModel> SyncAiChatStreamModel::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    SyncAiChatStreamModel m;
    m.uniqueId = r.strictString(QStringLiteral("unique_id"));
    m.dialogueId = r.strictString(QStringLiteral("dialogue_id"));
    m.message = r.strictString(QStringLiteral("message"));
    m.reasoningContent = r.strictString(QStringLiteral("reasoning_content"));
    m.reasoningTime = r.strictInt(QStringLiteral("reasoning_time"));
    // Reads the nested map with the usage type's own reader function; without a usage the field
    // stays unset.
    m.usage = model_read::object<Usage>(r, QStringLiteral("usage"));
    m.recommendQuestions = model_read::strings(r, QStringLiteral("recommend_questions"));
    // Kept as an optional, so callers must separate an unset flag from false before testing it.
    m.isStop = r.strictBool(QStringLiteral("is_stop"));
    return model_read::finish(r, std::move(m));
}

QJsonObject SyncAiChatStreamModel::toJson() const {
    // These keys are present in every output, null when unset, whatever order they are listed in,
    // since QJsonObject sorts them.
    QJsonObject o{{QStringLiteral("unique_id"), orNull(uniqueId)},
                  {QStringLiteral("dialogue_id"), orNull(dialogueId)},
                  {QStringLiteral("message"), orNull(message)},
                  {QStringLiteral("reasoning_content"), orNull(reasoningContent)},
                  {QStringLiteral("reasoning_time"), orNull(reasoningTime)},
                  {QStringLiteral("is_stop"), orNull(isStop)},
                  {QStringLiteral("recommend_questions"), orNull(recommendQuestions)}};
    // Usage is the exception to the null rule: when unset, its key is left out altogether. When
    // set, its map holds all four counts, with null for those unset.
    if (usage) {
        o.insert(QStringLiteral("usage"), usage->toJson());
    }
    return o;
}

}  // namespace vorlen
