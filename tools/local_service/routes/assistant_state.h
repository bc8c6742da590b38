#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "local_service/local_service.h"

namespace vorlen::local {

/// How the answer stream of one dialogue goes: its chunks as written (whole events or parts of
/// them, so a character can be split), their spacing, and whether the stream then stays open
/// without a word (a stalled answer).
struct AssistantStreamScript {
    QList<QByteArray> chunks;
    int delayMs = 5;
    bool holdOpen = false;
    int status = 200;
};

/// The assistant's dialogues per user, its answer scripts and its configuration texts.
struct AssistantState {
    struct Dialogue {
        QString user;
        QString id;
        QString title;
        QString blockUniqueId;
        qint64 sceneType = 0;
        QList<QJsonObject> chats;  // questions and answers in order
        qint64 order = 0;          // higher is newer
        QString createdAt;
    };
    QHash<QString, Dialogue> dialogues;  // by dialogue id
    qint64 nextOrder = 1;
    /// Scripts by dialogue id; a dialogue without one gets the default answer.
    QHash<QString, AssistantStreamScript> scripts;
    /// Every "params" the stream was asked with, decoded, in order.
    QList<QJsonObject> params;
    QJsonObject handlerInfo{{"id", 7},
                            {"title", QStringLiteral("👋 **您好，我是VorlenAI**")},
                            {"description", QStringLiteral("我可以帮您阅读笔记")},
                            {"icon", ""}};
    /// Preset questions by "<scene_type>|<block_unique_id>"; others get `defaultQuestions`.
    QHash<QString, QJsonArray> presetQuestions;
    QJsonArray defaultQuestions{QStringLiteral("帮我总结最近的笔记"), QStringLiteral("我最近在关注什么？")};
    /// The dialogue list's answer in place of the stored dialogues (repeats and all), when set.
    std::optional<QJsonArray> listOverride;
    /// Every dialogue-list query, in order, and the deleted ids.
    QList<QJsonObject> listQueries;
    QStringList deleted;
    /// A refused delete answers this code.
    int deleteRefusal = 0;
    /// A dialogue without a script is answered from the user's notes as the server reads them
    /// (the service program's default): the notes sharing a word with the question, quoted in a
    /// few pieces; off, the default answer.
    bool answerFromNotes = false;
    /// Streams held open by a stalled script.
    std::vector<Responder> held;

    /// One answer piece as its event: {"code":200,"message":<piece JSON text>,"is_append":1}.
    static QByteArray piece(const QString& dialogueId, const QString& uniqueId, const QString& message,
                            const QString& reasoning = {}, const QJsonArray& relates = {});
    /// The closing piece whose message is the closing record with the stored answer `message`.
    static QByteArray closing(const QString& dialogueId, const QString& uniqueId, const QString& message,
                              const QJsonArray& relateInfos = {});
    /// A closing piece with a record of the caller's.
    static QByteArray closingWith(const QString& dialogueId, const QString& uniqueId,
                                  const QJsonObject& record);
    /// An error event with `code` (any JSON value) and `message`.
    static QByteArray error(const QJsonValue& code, const QString& message);
    /// The default answer of a dialogue: two pieces and the closing record.
    static AssistantStreamScript defaultAnswer(const QString& dialogueId, const QString& answerId);
};

}  // namespace vorlen::local
