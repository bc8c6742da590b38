#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vorlen::local {

/// Switches and records of the link parse routes ("/v1/parser/parse_task" and
/// "/v1/parser/parse-task-automatic"), the sensitive-content check and the share link.
struct ParseState {
    /// The envelope code of an answer to a parse task: 200 accepts it (with a task id), 500 is an
    /// HTTP 500 whose body code is 500, any other a refusal with `refusalMessage` (none when empty).
    int taskCode = 200;
    QString refusalMessage;
    int nextTaskId = 1;
    /// What the server pushes to the user's sync sockets after accepting a task, `resultDelayMs`
    /// later: "sync_parse" with this content ("unique_id" is the task's when missing), or, with
    /// `stopInstead`, "sync_stop_parse". Nothing when unset.
    std::optional<QJsonObject> result;
    /// Without a scripted `result`: answer every accepted task as the server does (the service
    /// program's default): a "sync_parse" whose text names the link (nothing is fetched) and
    /// whose one resource is a web video of it, opened in the extraction page.
    bool answerTasks = false;
    bool stopInstead = false;
    int resultDelayMs = 30;
    /// Every parse task body the routes received, with its path, in order.
    struct Received {
        QString path;
        QJsonObject body;
    };
    QList<Received> tasks;

    /// GET "/v1/block/sensitive/{unique_id}": `sensitiveMessage` in the data when not empty (a
    /// refusal of the content); a late answer is a `Behaviour` delay on the note's path.
    QString sensitiveMessage;
    QList<QString> sensitiveIds;

    /// POST "/v1/block/generate-share-link-v2": the link is `shareUrlBase` + the unique id + the
    /// running count; `shareLinkCode` other than 200 refuses.
    QString shareUrlBase = QStringLiteral("https://share.example.com/s/");
    int shareLinkCode = 200;
    int shareLinks = 0;
    QList<QJsonObject> shareLinkBodies;
};

}  // namespace vorlen::local
