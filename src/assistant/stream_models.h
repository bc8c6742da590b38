#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

#include "assistant/dialogue_models.h"
#include "models/read_result.h"

namespace vorlen::assistant {

/// A server record kept as its checked JSON object: every listed key has its kind (integer,
/// text, raw, or a list of attachments), and the fields the client reads have accessors; the
/// others are carried as they came.
class CheckedRecord {
public:
    [[nodiscard]] const QJsonObject& json() const { return _json; }
    [[nodiscard]] std::optional<qint64> integer(const QString& key) const;
    [[nodiscard]] std::optional<QString> text(const QString& key) const;
    bool operator==(const CheckedRecord&) const = default;

protected:
    enum class Kind { integer, text, raw, attachments };
    struct Key {
        const char* name;
        Kind kind;
    };
    /// Fails on the first listed key of another kind; keeps the listed keys only.
    static std::optional<json::ReadError> check(const QJsonObject& o, std::initializer_list<Key> keys,
                                                QJsonObject* out);
    QJsonObject _json;
};

/// The stored answer row as the server closes it.
class Chat final : public CheckedRecord {
public:
    static ReadResult<Chat> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const { return _json; }
    [[nodiscard]] std::optional<qint64> id() const { return integer(QStringLiteral("id")); }
    [[nodiscard]] std::optional<qint64> status() const { return integer(QStringLiteral("status")); }
    [[nodiscard]] std::optional<qint64> index() const { return integer(QStringLiteral("index")); }
    [[nodiscard]] std::optional<qint64> reasoningTime() const {
        return integer(QStringLiteral("reasoning_time"));
    }
    [[nodiscard]] std::optional<QString> message() const { return text(QStringLiteral("message")); }
    [[nodiscard]] std::optional<QString> reasoningContent() const {
        return text(QStringLiteral("reasoning_content"));
    }
    [[nodiscard]] std::optional<QString> path() const { return text(QStringLiteral("path")); }
    [[nodiscard]] std::optional<ContentAnalysiList> contentAnalysis() const;
};

/// The question's context as the server records it; carried.
class AiAssistantContent final : public CheckedRecord {
public:
    static ReadResult<AiAssistantContent> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const { return _json; }
};

/// The closing record of a streamed answer.
struct DialogueChatSyncModel final {
    std::optional<QJsonValue> relates;  // raw
    std::optional<QList<Relate>> relateInfos;
    std::optional<Chat> chat;
    std::optional<AiAssistantContent> aiAssistantContent;

    static ReadResult<DialogueChatSyncModel> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// One dialogue of the user's list.
class ChatItem final : public CheckedRecord {
public:
    static ReadResult<ChatItem> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const { return _json; }
    [[nodiscard]] std::optional<QString> uniqueId() const { return text(QStringLiteral("unique_id")); }
    [[nodiscard]] std::optional<QString> title() const { return text(QStringLiteral("title")); }
    [[nodiscard]] std::optional<QString> blockUniqueId() const {
        return text(QStringLiteral("block_unique_id"));
    }
};

/// One page of the user's dialogues.
struct ChatHistoryModel final {
    std::optional<qint64> total;
    std::optional<QList<ChatItem>> list;

    static ReadResult<ChatHistoryModel> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// One event of the answer stream: code 200 carries a piece as JSON text.
struct AiSSEAnswerModel final {
    qint64 code = -1;
    std::optional<QString> message;
    qint64 isAppend = -1;

    /// Never fails on "code" or "is_append": unreadable values become -1.
    static ReadResult<AiSSEAnswerModel> fromJson(const QJsonObject& o);
    /// {"code", "message", "isAppend"}.
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QString toText() const;
};

}  // namespace vorlen::assistant
