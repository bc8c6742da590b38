// The AI assistant: dialogues per user, the question's context, the answer stream of each
// dialogue (a script), history, evaluation and the welcome texts.
#include <QDateTime>
#include <QHttpServerResponder>
#include <QJsonDocument>

#include <QSet>

#include <algorithm>

#include "local_service/local_service.h"
#include "local_service/routes/assistant_state.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/server_state.h"
#include "local_service/routes/sse_writer.h"

namespace vorlen::local {

namespace {

QByteArray event(const QJsonObject& o) {
    // One server-sent event: a data line ended by a blank line. Compact JSON escapes line breaks
    // inside strings, so the object always fits on that one line.
    return "data: " + QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n\n";
}

// JSON as a string value, for nesting one object inside the message of another.
QString text(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString userOf(LocalService& s, const Request& r) {
    return CoherentState::userOf(s, r.header("token"));
}

// A kept note's plain text: its operations as an array, or as the text of one (an import).
QString plainOf(const QJsonObject& note) {
    QJsonValue content = note.value(QStringLiteral("content"));
    if (content.isString()) {
        // Text that doesn't parse as an array gives an empty one, and so an empty plain text.
        content = QJsonDocument::fromJson(content.toString().toUtf8()).array();
    }
    QString out;
    for (const QJsonValue& op : content.toArray()) {
        const QJsonValue insert = op.toObject().value(QStringLiteral("insert"));
        // Inserts that are not text, such as embedded objects, add nothing.
        if (insert.isString()) {
            out += insert.toString();
        }
    }
    // Runs of whitespace, line breaks included, become one space, so a note fits on a single line
    // of the answer.
    return out.simplified();
}

// The words of a text as the answer matches them: each pair of characters of its CJK runs and its
// Latin words of two letters or more, lower-cased.
QSet<QString> wordsOf(const QString& text) {
    // For example, "Qt笔记本" gives "qt", "笔记" and "记本": the Latin run is closed by the first CJK
    // character, and the pairs overlap so that a match doesn't depend on where a word begins.
    QSet<QString> words;
    QString latin;
    const auto flush = [&] {
        if (latin.size() >= 2) {
            words.insert(latin.toLower());
        }
        latin.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // CJK characters count as letters too, so the upper bound is what keeps them out of the
        // Latin run. Digits are part of it.
        if (c.isLetterOrNumber() && c.unicode() < 0x2E80) {
            latin.append(c);
            continue;
        }
        flush();
        // The next character must be CJK as well, so one standing alone gives no word.
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF && i + 1 < text.size() &&
            text.at(i + 1).unicode() >= 0x4E00 && text.at(i + 1).unicode() <= 0x9FFF) {
            words.insert(text.mid(i, 2));
        }
    }
    // Closes a Latin run that reaches the end of the text.
    flush();
    return words;
}

// The answer to `question` from the user's own notes (not the box's, not records), newest first.
QString answerFromNotes(LocalService& s, const QString& user, const QString& question) {
    // A question without any words, such as a single letter, intersects nothing and gets the
    // not-found answer.
    const QSet<QString> asked = wordsOf(question);
    QList<QJsonObject> found;
    for (const QJsonObject& note : s.state<CoherentState>().notes.value(user)) {
        // A note without a status counts as 1 and is searched; any other status, a vault note or
        // one with a parent is passed over.
        if (note.value(QStringLiteral("status")).toInt(1) != 1 ||
            note.value(QStringLiteral("is_vault")).toInt() == 1 ||
            !note.value(QStringLiteral("parent_id")).toString().isEmpty()) {
            continue;
        }
        // One shared word is enough for a match.
        if (wordsOf(plainOf(note)).intersects(asked)) {
            found << note;
        }
    }
    if (found.isEmpty()) {
        return QStringLiteral("你的笔记里没有找到和“%1”相关的内容。").arg(question);
    }
    std::sort(found.begin(), found.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value(QStringLiteral("update_time")).toInteger() >
               b.value(QStringLiteral("update_time")).toInteger();
    });
    // The count covers every match, while the list below stops at five: 12 matches say 12 and show
    // the five newest, each cut to 60 characters.
    QString answer = QStringLiteral("在你的 %1 条笔记里找到相关内容：\n").arg(found.size());
    for (const QJsonObject& note : found.mid(0, 5)) {
        answer += QStringLiteral("- ") + plainOf(note).left(60) + QLatin1Char('\n');
    }
    return answer;
}

// An answer streamed as the server writes it: pieces of a few characters and the closing record.
AssistantStreamScript streamed(const QString& dialogueId, const QString& answerId, const QString& answer) {
    AssistantStreamScript script;
    // The last piece takes what is left: an answer of 20 characters goes out as 8, 8 and 4.
    for (qsizetype at = 0; at < answer.size(); at += 8) {
        script.chunks << AssistantState::piece(dialogueId, answerId, answer.mid(at, 8));
    }
    // The closing record repeats the whole answer, so it doesn't have to be joined from the
    // pieces.
    script.chunks << AssistantState::closing(dialogueId, answerId, answer);
    script.delayMs = 30;
    return script;
}

Reply createDialogue(LocalService& s, const Request& r) {
    auto& st = s.state<AssistantState>();
    const QJsonObject body = r.jsonBody();
    const QString id = body.value("unique_id").toString();
    if (id.isEmpty()) {
        return Reply::envelope(400, QJsonValue(), QStringLiteral("会话标识不能为空"));
    }
    // Creates the dialogue or finds the one with this id. Creating it again keeps its chats and
    // its first creation time, but renews the title and the order, which moves it to the top of
    // the list.
    AssistantState::Dialogue& d = st.dialogues[id];
    d.id = id;
    d.user = userOf(s, r);
    d.title = body.value("title").toString();
    d.blockUniqueId = body.value("block_unique_id").toString();
    d.sceneType = body.value("scene_type").toInteger();
    d.order = st.nextOrder++;
    if (d.createdAt.isEmpty()) {
        d.createdAt = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return Reply::ok(QJsonObject{{"unique_id", id}});
}

Reply dialogueList(LocalService& s, const Request& r) {
    auto& st = s.state<AssistantState>();
    const QString user = userOf(s, r);
    const QString block = r.queryValue("block_unique_id");
    // Recorded before the override is looked at, so each list request leaves its query here
    // whatever is answered.
    st.listQueries.append(QJsonObject{{"page", r.queryValue("page")},
                                      {"size", r.queryValue("size")},
                                      {"category", r.queryValue("category")},
                                      {"block_unique_id", block}});
    if (st.listOverride) {
        return Reply::ok(QJsonObject{{"total", qint64(st.listOverride->size())}, {"list", *st.listOverride}});
    }
    // Points into the state's table, which must not change until the list is built.
    std::vector<const AssistantState::Dialogue*> mine;
    for (const auto& d : st.dialogues) {
        if (d.user == user && (block.isEmpty() || d.blockUniqueId == block)) {
            mine.push_back(&d);
        }
    }
    // The order grows with each creation, so the latest dialogue comes first. Creation times have
    // only whole seconds and could tie.
    std::sort(mine.begin(), mine.end(), [](auto* a, auto* b) { return a->order > b->order; });
    // A missing or unreadable size parses as 0 and is raised to 1.
    const int size = std::max(1, r.queryValue("size").toInt());
    QJsonArray list;
    for (const auto* d : mine) {
        if (list.size() >= size) {
            break;
        }
        list.append(QJsonObject{{"unique_id", d->id},
                                {"title", d->title},
                                {"block_unique_id", d->blockUniqueId},
                                {"created_at", d->createdAt},
                                {"category", 0}});
    }
    // The total is taken before the cut: three dialogues at size 2 answer total 3 with two
    // entries.
    return Reply::ok(QJsonObject{{"total", qint64(mine.size())}, {"list", list}});
}

Reply chatList(LocalService& s, const Request& r) {
    auto& st = s.state<AssistantState>();
    const QString id = r.queryValue("dialogue_id");
    const auto it = st.dialogues.constFind(id);
    // Another user's dialogue gets the same answer as one that doesn't exist.
    if (it == st.dialogues.constEnd() || it->user != userOf(s, r)) {
        return Reply::envelope(404, QJsonValue(), QStringLiteral("会话不存在"));
    }
    QJsonArray chats;
    for (const QJsonObject& c : it->chats) {
        chats.append(c);
    }
    return Reply::ok(QJsonObject{{"dialogue_id", id},
                                 {"total", chats.size()},
                                 {"list", chats},
                                 {"title", it->title},
                                 {"block_unique_id", it->blockUniqueId},
                                 {"scene_type", it->sceneType}});
}

Reply deleteDialogue(LocalService& s, const Request& r) {
    auto& st = s.state<AssistantState>();
    // A refusal set in the state is answered before the request is read, so nothing is removed or
    // recorded.
    if (st.deleteRefusal != 0) {
        return Reply::envelope(st.deleteRefusal, QJsonValue(), QStringLiteral("删除失败"));
    }
    const QJsonObject body = r.jsonBody();
    QStringList ids;
    for (const QJsonValue& v : body.value("dialogue_ids").toArray()) {
        ids << v.toString();
    }
    // Without a list, the body names a single dialogue, and unique_id wins over dialogue_id when
    // both are there.
    if (ids.isEmpty()) {
        ids << (body.contains("unique_id") ? body.value("unique_id").toString()
                                           : body.value("dialogue_id").toString());
    }
    const QString user = userOf(s, r);
    for (const QString& id : ids) {
        const auto it = st.dialogues.constFind(id);
        // Only the owner's dialogue is removed. The id is recorded below in either case, and the
        // reply is the same, so the record shows what was asked for, not what was removed.
        if (it != st.dialogues.constEnd() && it->user == user) {
            st.dialogues.remove(id);
        }
        st.deleted << id;
    }
    return Reply::ok();
}

Reply presetQuestions(LocalService& s, const Request& r) {
    auto& st = s.state<AssistantState>();
    // Scene type 3 with block b1 looks up "3|b1"; without a block the key is "3|". A key that
    // isn't there gets the default questions.
    const QString key = r.queryValue("scene_type") + QLatin1Char('|') + r.queryValue("block_unique_id");
    return Reply::ok(st.presetQuestions.value(key, st.defaultQuestions));
}

void chatStream(LocalService& s, const Request& r, Responder responder) {
    auto& st = s.state<AssistantState>();
    // The question arrives as JSON text inside one query parameter, because the stream is opened
    // with a GET. Text that doesn't parse gives an empty object and takes the general script
    // below.
    const QJsonObject params = QJsonDocument::fromJson(r.queryValue("params").toUtf8()).object();
    const QString dialogueId = params.value("dialogue_id").toString();
    const auto dialogue = st.dialogues.find(dialogueId);
    if (params.isEmpty() || dialogue == st.dialogues.end()) {
        // No dialogue of the assistant: the stream's general script.
        const SseScript script = s.state<SseState>().script;
        // An error is one plain JSON reply, so it must be decided before the event stream begins.
        if (script.status != 200) {
            responder->write(Reply::envelope(script.status, QJsonValue(), QStringLiteral("error")).body,
                             "application/json",
                             static_cast<QHttpServerResponder::StatusCode>(script.status));
            return;
        }
        beginSseAnswer(s, responder);
        if (script.atOnceHoldMs > 0) {
            writeSseAtOnce(std::move(responder), script.chunks, script.atOnceHoldMs);
            return;
        }
        writeSseChunks(&s, std::move(responder), script.chunks, script.chunkDelayMs);
        return;
    }
    st.params.append(params);
    // The question (send_type 0) joins the history before the status is looked at, so it stays
    // there even when the stream is refused. The answer (send_type 1) follows it below.
    dialogue->chats.append(QJsonObject{{"unique_id", params.value("unique_id")},
                                       {"dialogue_id", dialogueId},
                                       {"send_type", 0},
                                       {"message", params.value("message")}});
    const bool scripted = st.scripts.contains(dialogueId);
    // Derived from the question's id, so the streamed pieces and the kept chat agree: question q7
    // is answered by answer-q7.
    const QString answerId = QStringLiteral("answer-") + params.value("unique_id").toString();
    const QString answer = st.answerFromNotes
                               ? answerFromNotes(s, userOf(s, r), params.value("message").toString())
                               : QStringLiteral("你好，世界");
    // A script set for the dialogue wins, then the answer from the notes, then the fixed greeting.
    const AssistantStreamScript script = scripted ? st.scripts.value(dialogueId)
                                         : st.answerFromNotes
                                             ? streamed(dialogueId, answerId, answer)
                                             : AssistantState::defaultAnswer(dialogueId, answerId);
    // A script is ready-made stream bytes with no plain answer to keep, so only the question is in
    // the history then.
    if (!scripted) {
        dialogue->chats.append(QJsonObject{
            {"unique_id", answerId}, {"dialogue_id", dialogueId}, {"send_type", 1}, {"message", answer}});
    }
    if (script.status != 200) {
        responder->write(Reply::envelope(script.status, QJsonValue(), QStringLiteral("error")).body,
                         "application/json", static_cast<QHttpServerResponder::StatusCode>(script.status));
        return;
    }
    beginSseAnswer(s, responder);
    if (script.holdOpen) {
        // Every chunk, then silence with the stream open.
        for (const QByteArray& chunk : script.chunks) {
            // Written by hand as HTTP chunks: the size in hex, a line break, the bytes, a line
            // break. A chunk of 26 bytes starts with 1a. The zero-size chunk that would end the
            // body is never sent here.
            responder->writeBody(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
        }
        // The state takes ownership, because the responder would otherwise be destroyed on return.
        st.held.push_back(std::move(responder));
        return;
    }
    writeSseChunks(&s, std::move(responder), script.chunks, script.delayMs);
}

const RouteRegistrar reg([](LocalService& s) {
    s.route("POST", "/v1/ai-assistant/create-dialogue",
            [&s](const Request& r) { return createDialogue(s, r); });
    // These accept any body and keep nothing.
    for (const char* path : {"/v1/ai-assistant/select-scope", "/v1/ai-assistant/upload-files",
                             "/v1/ai-assistant/select-notes", "/v1/ai-assistant/chat-evaluation"}) {
        s.route("POST", QString::fromLatin1(path), [](const Request&) { return Reply::ok(); });
    }
    s.route("GET", "/v1/dialogue/list", [&s](const Request& r) { return dialogueList(s, r); });
    s.route("GET", "/v1/dialogue/chat-list", [&s](const Request& r) { return chatList(s, r); });
    s.route("POST", "/v1/dialogue/delete", [&s](const Request& r) { return deleteDialogue(s, r); });
    s.route("GET", "/v1/system/get-ai-handler-info",
            [&s](const Request&) { return Reply::ok(s.state<AssistantState>().handlerInfo); });
    s.route("GET", "/v1/prompt/recommend-qa", [&s](const Request& r) { return presetQuestions(s, r); });
    // The handler owns its responder and passes it on, since the answer may still be running after
    // chatStream returns.
    s.streamRoute("GET", "/v1/ai-assistant/sse-chat",
                  [&s](const Request& r, Responder responder) { chatStream(s, r, std::move(responder)); });
});

}  // namespace

// Part of an answer. The piece is itself JSON text inside the event's message, so a reader parses
// twice to reach the words. is_stop stays false until the closing event.
QByteArray AssistantState::piece(const QString& dialogueId, const QString& uniqueId, const QString& message,
                                 const QString& reasoning, const QJsonArray& relates) {
    const QJsonObject p{{"unique_id", uniqueId},          {"dialogue_id", dialogueId}, {"message", message},
                        {"reasoning_content", reasoning}, {"is_stop", false},          {"relates", relates}};
    return event({{"code", 200}, {"message", text(p)}, {"is_append", 1}});
}

// Ends an answer with a record of the caller's choice; closing builds the usual one.
QByteArray AssistantState::closingWith(const QString& dialogueId, const QString& uniqueId,
                                       const QJsonObject& record) {
    const QJsonObject p{
        {"unique_id", uniqueId}, {"dialogue_id", dialogueId}, {"message", text(record)}, {"is_stop", true}};
    return event({{"code", 200}, {"message", text(p)}, {"is_append", 1}});
}

// The record is text inside the piece, which is text inside the event, so the full message takes
// three parses to reach.
QByteArray AssistantState::closing(const QString& dialogueId, const QString& uniqueId, const QString& message,
                                   const QJsonArray& relateInfos) {
    const QJsonObject record{
        {"relate_infos", relateInfos},
        {"chat", QJsonObject{{"id", 91}, {"unique_id", uniqueId}, {"message", message}, {"status", 1}}}};
    return closingWith(dialogueId, uniqueId, record);
}

// Here the message is plain text, not a nested piece. The code is any JSON value, so a script can
// send a number or a string.
QByteArray AssistantState::error(const QJsonValue& code, const QString& message) {
    return event({{"code", code}, {"message", message}, {"is_append", 1}});
}

// Two pieces that join to exactly the message of the closing record.
AssistantStreamScript AssistantState::defaultAnswer(const QString& dialogueId, const QString& answer) {
    AssistantStreamScript s;
    s.chunks = {piece(dialogueId, answer, QStringLiteral("你好")),
                piece(dialogueId, answer, QStringLiteral("，世界")),
                closing(dialogueId, answer, QStringLiteral("你好，世界"))};
    return s;
}

}  // namespace vorlen::local
