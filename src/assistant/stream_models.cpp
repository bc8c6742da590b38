/*
 * Turns server JSON into typed records and folds the answer stream into a chat row. Chat,
 * AiAssistantContent and ChatItem hold their fields as a JSON object that check fills from a table
 * of keys and kinds, while the other models read into plain members through a json::Reader. A
 * streamed answer enters at syncChatStream: running pieces are added to the row, and the stop
 * piece carries a whole DialogueChatSyncModel as JSON text, which syncChatModelStream then copies
 * over what was gathered.
 */
#include "assistant/stream_models.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "foundation/local_log.h"
#include "models/model_read.h"

namespace vorlen::assistant {

using model_read::orNull;

// A key that is absent, null or not a number gives none, so callers cannot tell these cases apart.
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

// Copies the listed keys from o to out, each read as its kind. Keys that are not in the table
// never reach out, and a listed key that yields no value is left out instead of being stored as
// null. The first error ends the loop, with the keys before it already in out, so a caller must
// discard out when an error comes back.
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
                // The attachments are read into ContentAnalysi objects and written back, so out
                // holds what that type writes and not the server's own array.
                if (auto v = model_read::objectList<ContentAnalysi>(r, key)) {
                    out->insert(key, model_read::toArray(*v));
                }
                break;
        }
        // An empty optional alone does not tell an absent key from an unreadable one; the reader's
        // state does, so it is asked after each key.
        if (!r.ok()) {
            return r.error();
        }
    }
    return std::nullopt;
}

// The table decides which server fields a Chat can hold: a new field needs a line here with its
// kind, or it is dropped without an error. The content_analysis key is read as attachments here,
// whereas ChatItem keeps it raw.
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
    // The half-filled c is left behind on an error, so the caller gets either a complete record or
    // the error.
    if (error) {
        return ReadResult<Chat>::failure(*error);
    }
    return ReadResult<Chat>::success(std::move(c));
}

// Parses the stored array again on each call, so keep the result when it is needed more than once.
// No array gives none, while an empty array gives an empty list. Elements that cannot be read are
// skipped, so the list may be shorter than the array.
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

// The notes and files are taken raw, so their inner shape is not looked at here; only the scope
// fields have a fixed kind.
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

// The four reads share one reader, and finish makes the result from its state, so no check is
// needed between them. Of relates and relate_infos, only the typed relateInfos is used when the
// record is folded into a row.
ReadResult<DialogueChatSyncModel> DialogueChatSyncModel::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    DialogueChatSyncModel m;
    m.relates = assistant_read::raw(r, QStringLiteral("relates"));
    m.relateInfos = model_read::objectList<Relate>(r, QStringLiteral("relate_infos"));
    m.chat = model_read::object<Chat>(r, QStringLiteral("chat"));
    m.aiAssistantContent = model_read::object<AiAssistantContent>(r, QStringLiteral("ai_assistant_content"));
    return model_read::finish(r, std::move(m));
}

// The four keys are written each time, with null standing for a missing value, so a consumer can
// rely on the keys being there.
QJsonObject DialogueChatSyncModel::toJson() const {
    return {{QStringLiteral("relates"), relates.value_or(QJsonValue(QJsonValue::Null))},
            {QStringLiteral("relate_infos"), model_read::toArrayOrNull(relateInfos)},
            {QStringLiteral("chat"), chat ? QJsonValue(chat->toJson()) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("ai_assistant_content"),
             aiAssistantContent ? QJsonValue(aiAssistantContent->toJson()) : QJsonValue(QJsonValue::Null)}};
}

// The chats and content_analysis keys stay raw, so listing dialogues does not parse the messages
// inside them.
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

// An error in the result makes the history load give none, and the dialogues shown before then
// stay.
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
    // The two numbers are read from o directly and not through r, so one that cannot be read
    // becomes -1 and does not make the whole answer fail. The message goes through r, where an
    // error counts.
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

// The stream folded into a chat row (declared with DialogueChat).

DialogueChat& DialogueChat::syncChatStream(const QJsonObject& pieceJson) {
    // The flag has three outcomes: false adds a piece, true ends the stream, and a value that is
    // not a bool, such as 1, is ignored like a missing one.
    const QJsonValue stop = pieceJson.value(QStringLiteral("is_stop"));
    if (!stop.isBool()) {
        return *this;  // absent or null: the row is not changed
    }
    // The piece is read before the row is touched, so an unreadable one leaves the text and the
    // state as they were.
    auto read = DialogueChat::fromJson(pieceJson);
    if (!read.ok()) {
        LogUtils::e(QStringLiteral("ai stream piece unreadable: ") + read.error().message());
        return *this;
    }
    const DialogueChat piece = std::move(read).value();
    if (!stop.toBool()) {
        state = ChatStateEnum::answer;
        isStopChatStream = false;
        // Text pieces are increments: a row holding "Hel" and a piece with "lo" give "Hello". A
        // missing text on either side counts as empty, so the message is set from the first piece
        // on.
        message = message.value_or(QString()) + piece.message.value_or(QString());
        reasoningContent = reasoningContent.value_or(QString()) + piece.reasoningContent.value_or(QString());
        // Relations that arrived earlier survive pieces that bring none.
        if (piece.relates && !piece.relates->isEmpty()) {
            relates = piece.relates;
        }
        // From here on the latest piece wins even where it has no value: a piece without a path
        // clears the row's path.
        reasoningTime = piece.reasoningTime;
        recommendQuestions = piece.recommendQuestions;
        contentAnalysis = piece.contentAnalysis;
        blockIds = piece.blockIds;
        files = piece.files;
        index = piece.index;
        path = piece.path;
        type = piece.type;
        return *this;
    }
    // Set before the record is parsed, so the row leaves the answer state even when the parsing
    // below fails; the text gathered so far then stays.
    isStopChatStream = true;
    state = ChatStateEnum::normal;
    // The message of the stop piece is the final record as JSON text, not more answer text, so it
    // must not be appended.
    const QString text = piece.message.value_or(QString());
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Valid JSON that is no object, such as [1], has no parser error to report, hence the two log
    // texts. A stop piece without a message ends here too.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        LogUtils::e(QStringLiteral("推流结束转json异常：") + (error.error != QJsonParseError::NoError
                                                                  ? error.errorString()
                                                                  : QStringLiteral("not an object")));
        return *this;
    }
    auto record = DialogueChatSyncModel::fromJson(doc.object());
    if (!record.ok()) {
        LogUtils::e(QStringLiteral("推流结束转json异常：") + record.error().message());
        return *this;
    }
    return syncChatModelStream(record.value());
}

// Takes the final record as the truth: its values replace the gathered ones and are not appended.
// The recommended questions, block ids, files and type are not copied, so they keep what the last
// piece gave.
DialogueChat& DialogueChat::syncChatModelStream(const DialogueChatSyncModel& record) {
    // Without related infos in the record, the relations gathered from the pieces are kept.
    if (record.relateInfos && !record.relateInfos->isEmpty()) {
        relates = record.relateInfos;
    }
    const std::optional<Chat>& c = record.chat;
    // Each of these is unset when the record has no chat, the gathered message included.
    reasoningTime = c ? c->reasoningTime() : std::nullopt;
    message = c ? c->message() : std::nullopt;
    reasoningContent = c ? c->reasoningContent() : std::nullopt;
    // The running pieces do not set id or status, so in this stream handling the row gets both
    // from the final record.
    id = c ? c->id() : std::nullopt;
    status = c ? c->status() : std::nullopt;
    contentAnalysis = c ? c->contentAnalysis() : std::nullopt;
    index = c ? c->index() : std::nullopt;
    path = c ? c->path() : std::nullopt;
    return *this;
}

}  // namespace vorlen::assistant
