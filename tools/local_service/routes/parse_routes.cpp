// Link parsing and sharing: the parse tasks (accepted with a task id, refused, or an HTTP 500),
// the later "sync_parse" or "sync_stop_parse" push to the user's sync sockets, the sensitive-content
// check before sharing and the share link.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>

#include "local_service/local_service.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/parse_state.h"
#include "local_service/routes/sync_socket_state.h"

namespace vorlen::local {

namespace {

/// Writes `event` with `content` on every open sync connection of the user of `token`.
void pushToUser(LocalService& s, const QByteArray& token, const QString& event, const QJsonObject& content) {
    // Static, so the number runs on over all users and services of the process and no two pushes
    // share a request id.
    static qint64 count = 0;
    // `content` goes into the frame as JSON text, not as an object, so the receiver has to parse
    // twice.
    const QJsonObject frame{
        {"request_id", QStringLiteral("parse-push-%1").arg(++count)},
        {"event", event},
        {"code", 100},
        {"message", QString::number(QDateTime::currentSecsSinceEpoch())},
        {"content", QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact))}};
    const QString text = QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
    const QString user = CoherentState::userOf(s, token);
    auto& sock = s.state<SyncSocketState>();
    // `sockets` and `identities` are parallel lists matched by index, and the loop stops at the
    // shorter one. Users are compared, not tokens, so the push also reaches connections the same
    // user opened with another token.
    for (qsizetype i = 0; i < sock.sockets.size() && i < sock.identities.size(); ++i) {
        const auto& socket = sock.sockets.at(i);
        if (socket && socket->state() == QAbstractSocket::ConnectedState &&
            CoherentState::userOf(s, sock.identities.at(i).token) == user) {
            socket->sendTextMessage(text);
        }
    }
}

// "share_parse_task_status" of a link the server has read.
constexpr int kParsed = 2;

// The first address the task's text holds: a link operation's, else one written in the text.
QString linkOf(const QJsonArray& content) {
    static const QRegularExpression address(QStringLiteral("https?://[^\\s]+"));
    QString text;
    for (const QJsonValue& v : content) {
        const QJsonObject op = v.toObject();
        const QString link =
            op.value(QStringLiteral("attributes")).toObject().value(QStringLiteral("link")).toString();
        // A link attribute wins at once, even over an address written in an earlier operation's
        // text.
        if (!link.isEmpty()) {
            return link;
        }
        // The texts are joined before the search, so an address split over two operations is still
        // found. It ends at the first white space, and without a match the result is an empty
        // string.
        text += op.value(QStringLiteral("insert")).toString();
    }
    return address.match(text).captured(0);
}

// What the server pushes once it has read a link: its text and the link as a web video.
QJsonObject parsedResult(const QJsonObject& task, int taskId) {
    const QString link = linkOf(task.value(QStringLiteral("content")).toArray());
    const QString title = QStringLiteral("网页视频");
    const QJsonObject video{
        {"id", QStringLiteral("parse-%1").arg(taskId)},
        {"name", title},
        {"url", link},
        {"size", 0},
        {"is_iframe", 1},
        {"iframe_content",
         QJsonObject{
             {"title", title}, {"width", 1280}, {"height", 720}, {"play_url", link}, {"share_type", 1}}}};
    const QJsonArray content{
        QJsonObject{{"insert", QStringLiteral("链接内容：") + link + QStringLiteral("\n")}}};
    // The five extra characters are the label "链接内容：" in front of the link; the line break is not
    // counted, so a link of 20 characters gives 25. A task without a type gets 1.
    QJsonObject out{{"unique_id", task.value(QStringLiteral("unique_id")).toString()},
                    {"type", task.value(QStringLiteral("type")).toInt(1)},
                    {"content", content},
                    {"number_of_words", link.size() + 5},
                    {"resources", QJsonArray{QJsonObject{{"attachment", video}, {"resources", link}}}}};
    // Copied only when the task names a folder, so that keepParsed() leaves the folder of a stored
    // note alone otherwise.
    if (task.contains(QStringLiteral("folder_id"))) {
        out.insert(QStringLiteral("folder_id"), task.value(QStringLiteral("folder_id")));
    }
    return out;
}

// The server keeps what it read of a link in the user's note, as the push carries it: a pull or
// another device sees the web video as the device that asked does.
void keepParsed(LocalService& s, const QByteArray& token, const QJsonObject& content) {
    auto& coherent = s.state<CoherentState>();
    const QString uid = content.value(QStringLiteral("unique_id")).toString();
    // Only the storing is skipped here; parseTask() pushes the content in either case.
    if (!coherent.enabled || uid.isEmpty()) {
        return;
    }
    const QString user = CoherentState::userOf(s, token);
    QJsonArray attachment;
    for (const QJsonValue& v : content.value(QStringLiteral("resources")).toArray()) {
        // The push keeps the medium and its link side by side in "resources", while a stored note
        // has a flat "attachment" list, so the link is written into the medium as its "url".
        // Entries without an attachment object are dropped.
        QJsonObject media = v.toObject().value(QStringLiteral("attachment")).toObject();
        if (!media.isEmpty()) {
            media.insert(QStringLiteral("url"), v.toObject().value(QStringLiteral("resources")).toString());
            attachment.append(media);
        }
    }
    // The reference points into the shared state: an unknown note is created, and a known one is
    // changed in place, keeping the fields that the push does not carry.
    QJsonObject& stored = coherent.notes[user][uid];
    stored.insert(QStringLiteral("unique_id"), uid);
    for (const char* key : {"type", "content", "number_of_words", "folder_id"}) {
        if (content.contains(QLatin1String(key))) {
            stored.insert(QLatin1String(key), content.value(QLatin1String(key)));
        }
    }
    stored.insert(QStringLiteral("attachment"), attachment);
    stored.insert(QStringLiteral("share_parse_task_status"), kParsed);
    // A note created here gets the same time as "create_time" and "update_time"; an existing one
    // keeps its creation time.
    const qint64 when = coherent.nextUpdateTime();
    stored.insert(QStringLiteral("update_time"), when);
    if (!stored.contains(QStringLiteral("create_time"))) {
        stored.insert(QStringLiteral("create_time"), when);
    }
    if (!stored.contains(QStringLiteral("status"))) {
        stored.insert(QStringLiteral("status"), 1);
    }
    // Called last, so that the note passed on already has its status and times.
    coherent.save(user, stored);
}

// Answers both parse routes. Each request is recorded first, refused or not. Then the body is
// checked, then the scripted code applies, so a malformed body gets 400 whatever `taskCode` says.
// Only an accepted task uses up a task id and may schedule a push.
Reply parseTask(LocalService& s, const Request& r) {
    auto& st = s.state<ParseState>();
    const QJsonObject body = r.jsonBody();
    st.tasks.append({r.path, body});
    if (body.isEmpty() || !body.value(QStringLiteral("content")).isArray()) {
        return Reply::envelope(400, {}, QStringLiteral("参数错误"));
    }
    if (st.taskCode == 500) {
        return Reply::envelope(500, {}, QStringLiteral("server error"), 500);
    }
    if (st.taskCode != 200) {
        Reply refused = Reply::envelope(st.taskCode, {}, st.refusalMessage);
        // An empty message stands for an answer with no message at all, so both keys are taken out
        // of the finished envelope instead of being sent empty.
        if (st.refusalMessage.isEmpty()) {
            QJsonObject o = QJsonDocument::fromJson(refused.body).object();
            o.remove(QStringLiteral("message"));
            o.remove(QStringLiteral("msg"));
            refused.body = QJsonDocument(o).toJson(QJsonDocument::Compact);
        }
        return refused;
    }
    const int taskId = st.nextTaskId++;
    // A scripted `result` goes before `answerTasks`, and `stopInstead` changes only the event's
    // name. With `stopInstead` alone the content is just the unique id; with a `result` as well,
    // "sync_stop_parse" carries that result.
    if (st.result || st.stopInstead || st.answerTasks) {
        const QString uid = body.value(QStringLiteral("unique_id")).toString();
        QJsonObject content =
            st.result ? *st.result : (st.answerTasks ? parsedResult(body, taskId) : QJsonObject());
        // parsedResult() sets the id itself, so this fills in a scripted result without one and
        // the empty object.
        if (!content.contains(QStringLiteral("unique_id"))) {
            content.insert(QStringLiteral("unique_id"), uid);
        }
        const QString event =
            st.stopInstead ? QStringLiteral("sync_stop_parse") : QStringLiteral("sync_parse");
        const QByteArray token = r.header("token");
        // Only content built by parsedResult() is stored. With neither `result` nor `stopInstead`
        // set, this block is entered only because of `answerTasks`.
        const bool keep = !st.result && !st.stopInstead;
        // The request is gone when the timer fires, so the token and content are captured by
        // value. `&s` as context object cancels the timer if the service is destroyed first. The
        // note is stored before the push, so a client that pulls as soon as it hears of the result
        // finds it.
        QTimer::singleShot(st.resultDelayMs, &s, [&s, token, event, content, keep] {
            if (keep) {
                keepParsed(s, token, content);
            }
            pushToUser(s, token, event, content);
        });
    }
    return Reply::ok(QJsonObject{{"task_id", taskId}});
}

// The envelope is a success in both cases; a refusal shows only in the two message fields added to
// the data.
Reply sensitive(LocalService& s, const Request& r) {
    auto& st = s.state<ParseState>();
    st.sensitiveIds.append(r.params.value(QStringLiteral("unique_id")));
    QJsonObject data{{"type", ""}, {"word", ""}};
    if (!st.sensitiveMessage.isEmpty()) {
        data.insert(QStringLiteral("message"), st.sensitiveMessage);
        data.insert(QStringLiteral("sensitive_tips"), st.sensitiveMessage);
    }
    return Reply::ok(data);
}

Reply shareLink(LocalService& s, const Request& r) {
    auto& st = s.state<ParseState>();
    const QJsonObject body = r.jsonBody();
    st.shareLinkBodies.append(body);
    // isDouble() accepts JSON numbers only, so the two switches must come as 0 or 1 and a true or
    // false gets the 400. This check comes before the scripted code.
    if (!body.value(QStringLiteral("unique_id")).isString() ||
        !body.value(QStringLiteral("is_allow_save")).isDouble() ||
        !body.value(QStringLiteral("is_share_show_audio")).isDouble()) {
        return Reply::envelope(400, {}, QStringLiteral("参数错误"));
    }
    if (st.shareLinkCode == 500) {
        return Reply::envelope(500, {}, QStringLiteral("server error"), 500);
    }
    if (st.shareLinkCode != 200) {
        return Reply::envelope(st.shareLinkCode, {}, QStringLiteral("生成失败"));
    }
    // The count makes each link differ, even for the same note: "n1" gives "n1-1" and then "n1-2".
    // Refused requests do not use up a number.
    const QString url = st.shareUrlBase + body.value(QStringLiteral("unique_id")).toString() +
                        QStringLiteral("-%1").arg(++st.shareLinks);
    return Reply::ok(QJsonObject{{"share_url", url}});
}

const RouteRegistrar reg([](LocalService& s) {
    for (const char* path : {"/v1/parser/parse_task", "/v1/parser/parse-task-automatic"}) {
        s.route(QStringLiteral("POST"), QString::fromLatin1(path),
                [&s](const Request& r) { return parseTask(s, r); });
        s.onlyOn(QString::fromLatin1(path), {Role::api});
    }
    s.route(QStringLiteral("GET"), QStringLiteral("/v1/block/sensitive/{unique_id}"),
            [&s](const Request& r) { return sensitive(s, r); });
    s.route(QStringLiteral("POST"), QStringLiteral("/v1/block/generate-share-link-v2"),
            [&s](const Request& r) { return shareLink(s, r); });
    s.onlyOn(QStringLiteral("/v1/block/sensitive/{unique_id}"), {Role::api});
    s.onlyOn(QStringLiteral("/v1/block/generate-share-link-v2"), {Role::api});
});

}  // namespace
}  // namespace vorlen::local
