#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "assistant/assistant_enums.h"
#include "models/content_bean.h"
#include "models/media.h"
#include "models/read_result.h"

namespace vorlen::assistant {

/// Client upload states of an attachment.
namespace upload_type {
inline constexpr qint64 kUploading = 1;
inline constexpr qint64 kReady = 2;
inline constexpr qint64 kFailed = 3;
}  // namespace upload_type

/// Content types of an attachment.
namespace content_type {
inline constexpr qint64 kNote = 1;
inline constexpr qint64 kFile = 2;
inline constexpr qint64 kImage = 3;
}  // namespace content_type

/// One note, file or image attached to a question.
struct ContentAnalysi final {
    std::optional<qint64> id;
    std::optional<QString> dialogueId;
    std::optional<QString> chatId;
    std::optional<qint64> userId;
    std::optional<qint64> client;
    std::optional<qint64> contentType;
    std::optional<QString> contentId;
    std::optional<QString> fileId;
    std::optional<QString> filePath;
    std::optional<QString> fileName;
    std::optional<qint64> fileSize;
    std::optional<qint64> fileType;
    std::optional<QString> fileMd5;
    std::optional<qint64> uploadType;
    std::optional<qint64> parseStatus;
    std::optional<QString> parseResult;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;
    bool isRemove = true;  // the row shows a remove control

    static ReadResult<ContentAnalysi> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;

    /// A note attachment: ready, a fresh file id, its first 20 characters trimmed as the title.
    [[nodiscard]] static ContentAnalysi fromNote(const ContentBean& note, bool isRemove = true);
    /// A file being uploaded (content type 2, file type 1).
    [[nodiscard]] static ContentAnalysi uploadingResource(const QString& fileId, const QString& fileName,
                                                          const QString& path, qint64 size);
    /// A copy with the upload state replaced, and the path and MD5 when given.
    [[nodiscard]] ContentAnalysi copyWith(qint64 uploadState, std::optional<QString> path = std::nullopt,
                                          std::optional<QString> md5 = std::nullopt) const;
    /// The form sent to the upload-files endpoint.
    [[nodiscard]] QJsonObject toSyncJson() const;
    /// 2 for a file whose name has a picture extension, else `fileType` as it is.
    [[nodiscard]] std::optional<qint64> syncFileType() const;
    /// The attachment as a media entry for previews.
    [[nodiscard]] Media media() const;

    bool operator==(const ContentAnalysi&) const = default;
};
using ContentAnalysiList = QList<ContentAnalysi>;

/// The attachment as the server lists it for a whole dialogue; carried, never interpreted.
struct DialogueContentAnalysi final {
    QJsonObject raw;  // the keys of ContentAnalysi without "file_type" and "file_md5"

    static ReadResult<DialogueContentAnalysi> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const { return raw; }
    bool operator==(const DialogueContentAnalysi&) const = default;
};

/// One source of an answer: one of the user's notes (`block`) or a web page (`url`).
struct Relate final {
    std::optional<qint64> id;
    std::optional<qint64> chatId;
    std::optional<QString> blockUniqueId;
    std::optional<QString> createdAt;
    std::optional<ContentBean> block;
    std::optional<qint64> source;
    std::optional<QString> url;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> icon;
    std::optional<QString> date;
    std::optional<QString> sourceName;

    static ReadResult<Relate> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const Relate&) const = default;
};

struct DialogueChatSyncModel;

/// One row of a dialogue: a question (send type 0) or an answer (1).
struct DialogueChat final {
    std::optional<qint64> id;
    std::optional<QString> uniqueId;
    std::optional<QString> dialogueId;
    std::optional<qint64> sendType;
    std::optional<qint64> type;
    std::optional<QString> path;
    std::optional<qint64> index;
    std::optional<qint64> status;
    std::optional<QString> message;
    std::optional<QList<Relate>> relates;
    std::optional<QString> reasoningContent;
    std::optional<qint64> reasoningTime;
    std::optional<QStringList> recommendQuestions;
    std::optional<ContentAnalysiList> contentAnalysis;
    std::optional<qint64> regenerate;
    std::optional<QStringList> blockIds;
    std::optional<QJsonArray> files;
    std::optional<QString> sourceUniqueId;
    std::optional<bool> isUnfoldContent = false;
    std::optional<bool> isStopChatStream;
    ChatStateEnum state = ChatStateEnum::normal;
    bool isSourceExpanded = false;

    static ReadResult<DialogueChat> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;

    [[nodiscard]] ChatEnum chatEnum() const { return chatEnumOf(sendType); }

    /// A question with a fresh id.
    [[nodiscard]] static DialogueChat sendMsg(const QString& dialogueId, const QString& message,
                                              ContentAnalysiList attachments);
    /// The placeholder of an answer that has not begun.
    [[nodiscard]] static DialogueChat wait(const std::optional<QString>& dialogueId);

    /// The query object of the chat request.
    [[nodiscard]] QJsonObject toSocketJson(int reasoning, int regenerate, int sceneType,
                                           int searchScope) const;
    /// Folds a streamed piece (its JSON object) into this answer row.
    DialogueChat& syncChatStream(const QJsonObject& piece);
    /// Applies the closing record of a streamed answer.
    DialogueChat& syncChatModelStream(const DialogueChatSyncModel& record);

    bool operator==(const DialogueChat&) const = default;
};

/// One dialogue with its chats in display order.
struct DialogueDetailModel final {
    std::optional<QString> dialogueId;
    std::optional<QList<DialogueContentAnalysi>> dialogueContentAnalysis;
    std::optional<qint64> total;
    std::optional<QList<DialogueChat>> list;
    std::optional<qint64> isDelete;
    std::optional<QString> blockUniqueId;
    std::optional<qint64> sceneType;
    std::optional<QString> title;
    std::optional<qint64> syncNetworkState;  // 1 once the dialogue exists on the server

    /// The keys of the table; attachments of a stored dialogue read as ready.
    static ReadResult<DialogueDetailModel> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;

    /// The chat list, created empty on first use.
    QList<DialogueChat>& chatList();
    [[nodiscard]] int chatCount() const { return list ? int(list->size()) : 0; }
    [[nodiscard]] std::optional<ChatStateEnum> chatState() const;
    /// An answer is awaited or streaming.
    [[nodiscard]] bool isAwaitAnswer() const;
    /// Sets the title when it has none; true when it did.
    bool setTitle(const QString& text);
    void setSyncNetwork() { syncNetworkState = 1; }

    [[nodiscard]] static DialogueDetailModel createNewDialogue(const std::optional<QString>& blockUniqueId,
                                                               int sceneType);
    [[nodiscard]] QJsonObject toSSocketJson() const;
    [[nodiscard]] QJsonObject toCreateDialogueJson() const;

    bool operator==(const DialogueDetailModel&) const = default;
};

/// 1 when any attachment is a file, else 2: the "upload_type" of the upload-files request.
[[nodiscard]] int resolveAiAssistantUploadType(const ContentAnalysiList& list);
/// A copy of the list with `extra` appended when it names a note not yet in it.
[[nodiscard]] ContentAnalysiList mergeAiAssistantContentAnalysis(const ContentAnalysiList& list,
                                                                 const std::optional<ContentAnalysi>& extra);

namespace assistant_read {
/// Any JSON number, its integer part; absent or null gives none; another kind fails the read.
std::optional<qint64> integer(json::Reader& r, const QString& key);
/// The decoded value whatever its type; absent or null gives none.
std::optional<QJsonValue> raw(const json::Reader& r, const QString& key);
}  // namespace assistant_read

}  // namespace vorlen::assistant
