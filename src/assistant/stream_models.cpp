#include "assistant/stream_models.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "foundation/local_log.h"
#include "models/model_read.h"

namespace vorlen::assistant {

using model_read::orNull;

std::optional<qint64> CheckedRecord::integer(const QString& key) const {
    const QJsonValue v = _json.value(key);
    if (!v.isDouble()) {
        return std::nullopt;
    }
    return model_read::truncatedInt(v);
}

std::optional<QString> CheckedRecord::text(const QString& key) const {
    const QJsonValue v = _json.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

std::optional<json::ReadError> CheckedRecord::check(const QJsonObject& o, std::initializer_list<Key> keys,
                                                    QJsonObject* out) {
    json::Reader r(o);
    for (const Key& k : keys) {
        const QString key = QLatin1String(k.name);
        switch (k.kind) {
            case Kind::integer:
                if (auto v = assistant_read::integer(r, key)) {
                    out->insert(key, *v);
                }
                break;
            case Kind::text:
                if (auto v = r.strictString(key)) {
                    out->insert(key, *v);
                }
                break;
            case Kind::raw:
                if (auto v = assistant_read::raw(r, key)) {
                    out->insert(key, *v);
                }
                break;
            case Kind::attachments:
                if (auto v = model_read::objectList<ContentAnalysi>(r, key)) {
                    out->insert(key, model_read::toArray(*v));
                }
                break;
        }
        if (!r.ok()) {
            return r.error();
        }
    }
    return std::nullopt;
}

ReadResult<Chat> Chat::fromJson(const QJsonObject& o) {
    using K = Kind;
    Chat c;
    const auto error = check(o,
                             {{"id", K::integer},
                              {"client", K::integer},
                              {"category", K::integer},
                              {"block_id", K::integer},
                              {"unique_id", K::text},
                              {"dialogue_id", K::integer},
                              {"send_type", K::integer},
                              {"send_id", K::integer},
                              {"type", K::integer},
                              {"message", K::text},
                              {"reasoning_content", K::text},
                              {"reasoning_time", K::integer},
                              {"is_card", K::integer},
                              {"card_id", K::integer},
                              {"index", K::integer},
                              {"path", K::text},
                              {"tokens", K::integer},
                              {"reasoning_tokens", K::integer},
                              {"real_tokens", K::integer},
                              {"embedding_tokens", K::integer},
                              {"is_deleted", K::integer},
                              {"created_at", K::text},
                              {"status", K::integer},
                              {"card_info", K::raw},
                              {"relates", K::raw},
                              {"content_analysis", K::attachments},
                              {"query_rewrite", K::text},
                              {"recommend_questions", K::text},
                              {"is_reasoning", K::integer},
                              {"block_ids", K::text},
                              {"folder_id", K::integer},
                              {"related_key", K::text}},
                             &c._json);
    if (error) {
        return ReadResult<Chat>::failure(*error);
    }
    return ReadResult<Chat>::success(std::move(c));
}

std::optional<ContentAnalysiList> Chat::contentAnalysis() const {
    const QJsonValue v = _json.value(QStringLiteral("content_analysis"));
    if (!v.isArray()) {
        return std::nullopt;
    }
    ContentAnalysiList out;
    for (const QJsonValue& e : v.toArray()) {
        auto a = ContentAnalysi::fromJson(e.toObject());
        if (a.ok()) {
            out.append(std::move(a).value());
        }
    }
    return out;
}

ReadResult<AiAssistantContent> AiAssistantContent::fromJson(const QJsonObject& o) {
    using K = Kind;
    AiAssistantContent c;
    const auto error = check(o,
                             {{"selected_notes", K::raw},
                              {"uploaded_files", K::raw},
                              {"search_scope", K::integer},
                              {"scope_desc", K::text}},
                             &c._json);
    if (error) {
        return ReadResult<AiAssistantContent>::failure(*error);
    }
    return ReadResult<AiAssistantContent>::success(std::move(c));
}

ReadResult<DialogueChatSyncModel> DialogueChatSyncModel::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    DialogueChatSyncModel m;
    m.relates = assistant_read::raw(r, QStringLiteral("relates"));
    m.relateInfos = model_read::objectList<Relate>(r, QStringLiteral("relate_infos"));
    m.chat = model_read::object<Chat>(r, QStringLiteral("chat"));
    m.aiAssistantContent = model_read::object<AiAssistantContent>(r, QStringLiteral("ai_assistant_content"));
    return model_read::finish(r, std::move(m));
}

QJsonObject DialogueChatSyncModel::toJson() const {
    return {{QStringLiteral("relates"), relates.value_or(QJsonValue(QJsonValue::Null))},
            {QStringLiteral("relate_infos"), model_read::toArrayOrNull(relateInfos)},
            {QStringLiteral("chat"), chat ? QJsonValue(chat->toJson()) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("ai_assistant_content"),
             aiAssistantContent ? QJsonValue(aiAssistantContent->toJson()) : QJsonValue(QJsonValue::Null)}};
}

ReadResult<ChatItem> ChatItem::fromJson(const QJsonObject& o) {
    using K = Kind;
    ChatItem c;
    const auto error = check(o,
                             {{"id", K::integer},
                              {"llm_id", K::integer},
                              {"user_id", K::integer},
                              {"unique_id", K::text},
                              {"client", K::integer},
                              {"category", K::integer},
                              {"file_id", K::integer},
                              {"title", K::text},
                              {"tokens", K::integer},
                              {"real_tokens", K::integer},
                              {"embedding_tokens", K::integer},
                              {"is_deleted", K::integer},
                              {"created_at", K::text},
                              {"updated_at", K::text},
                              {"block_id", K::integer},
                              {"chats", K::raw},
                              {"content_analysis", K::raw},
                              {"block_ids", K::text},
                              {"folder_id", K::integer},
                              {"search_scope", K::integer},
                              {"block_unique_id", K::text}},
                             &c._json);
    if (error) {
        return ReadResult<ChatItem>::failure(*error);
    }
    return ReadResult<ChatItem>::success(std::move(c));
}

ReadResult<ChatHistoryModel> ChatHistoryModel::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    ChatHistoryModel m;
    m.total = assistant_read::integer(r, QStringLiteral("total"));
    m.list = model_read::objectList<ChatItem>(r, QStringLiteral("list"));
    return model_read::finish(r, std::move(m));
}

QJsonObject ChatHistoryModel::toJson() const {
    return {{QStringLiteral("total"), orNull(total)},
            {QStringLiteral("list"), model_read::toArrayOrNull(list)}};
}

ReadResult<AiSSEAnswerModel> AiSSEAnswerModel::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    AiSSEAnswerModel m;
    m.code = json::wholeNumber(o.value(QStringLiteral("code"))).value_or(-1);
    m.message = r.strictString(QStringLiteral("message"));
    m.isAppend = json::wholeNumber(o.value(QStringLiteral("is_append"))).value_or(-1);
    return model_read::finish(r, std::move(m));
}

QJsonObject AiSSEAnswerModel::toJson() const {
    return {{QStringLiteral("code"), code},
            {QStringLiteral("message"), orNull(message)},
            {QStringLiteral("isAppend"), isAppend}};
}

QString AiSSEAnswerModel::toText() const {
    return QString::fromUtf8(QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
}

}  // namespace vorlen::assistant
