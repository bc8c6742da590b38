// The shared request services: note list pages, link and AI parse tasks, recording scenes,
// viewpoint binding and recording marks.
#include <QStringList>

#include "local_service/local_service.h"
#include "local_service/routes/request_service_state.h"
#include "local_service/routes/skin_state.h"

namespace vorlen::local {
namespace {

// Answers the shared services from RequestServiceState, with SummaryScript entries deciding how a
// note's summary appears to advance. Progress is driven by queries, not by time: each block
// request that names a scripted note moves its counter on. The task, scene and perspective
// handlers validate the body before anything else and share this 400 reply for bad input.
Reply badRequest() {
    return Reply::envelope(400, QJsonValue(), QStringLiteral("参数错误"));
}

/// One page of the stored notes, or the notes named by "unique_ids" (comma-separated).
Reply noteList(LocalService& s, const Request& r) {
    if (r.queryValue(QStringLiteral("is_skin")) == QStringLiteral("1")) {
        return skinNoteList(s, r);
    }
    auto& st = s.state<RequestServiceState>();
    const QJsonArray& notes = st.notes;
    const QString ids = r.queryValue(QStringLiteral("unique_ids"));
    // Returns before the counters below are touched, so a failed request does not use up a
    // processing query. Other codes than 200 still carry the list.
    if (st.blockListCode == 500) {
        return Reply::envelope(500, {}, QStringLiteral("server error"), 500);
    }
    QJsonArray matching;
    if (!ids.isEmpty()) {
        // The ids act as a filter: results keep the stored order, unknown ids are left out without
        // an error, and a value of just "," matches nothing.
        const QStringList wanted = ids.split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QJsonValue& n : notes) {
            // The note is a copy, so the status written below shows up in this answer and never in
            // the stored notes.
            QJsonObject note = n.toObject();
            const QString uid = note.value(QStringLiteral("unique_id")).toString();
            if (!wanted.contains(uid)) {
                continue;
            }
            if (st.summaryScripts.contains(uid)) {
                const auto& script = st.summaryScripts[uid];
                // A missing counter starts at 0, so the first query counts as 1. With
                // processingQueries at 2, queries 1 and 2 report status 1 and the third gets the
                // final status.
                const int asked = ++st.summaryQueries[uid];
                if (asked <= script.processingQueries) {
                    note.insert(QStringLiteral("summary_status"), 1);
                } else if (script.finalStatus) {
                    note.insert(QStringLiteral("summary_status"), *script.finalStatus);
                } else {
                    note.remove(QStringLiteral("summary_status"));
                }
            }
            matching.append(note);
        }
    } else {
        matching = notes;
    }
    bool okPage = true;
    bool okSize = true;
    const QString pageText = r.queryValue(QStringLiteral("page"));
    const QString sizeText = r.queryValue(QStringLiteral("size"));
    // An absent page or size takes its default, while text such as "abc" or a value below 1 is
    // refused.
    const int page = pageText.isEmpty() ? 1 : pageText.toInt(&okPage);
    const int size = sizeText.isEmpty() ? 20 : sizeText.toInt(&okSize);
    if (!okPage || !okSize || page < 1 || size < 1) {
        return badRequest();
    }
    QJsonArray list;
    // Page 3 of size 20 starts at index 40. The cast comes before the multiplication so that large
    // values do not overflow int, and a page past the end gives an empty list with the full total.
    for (qsizetype i = qsizetype(page - 1) * size; i < matching.size() && list.size() < size; ++i) {
        list.append(matching.at(i));
    }
    return Reply::envelope(st.blockListCode,
                           QJsonObject{{"list", list}, {"total", matching.size()}, {"page", page}});
}

/// A file's transcription task: scripted refusals, 500000 and a body that is not JSON.
Reply videoTask(LocalService& s, const Request& r) {
    auto& st = s.state<RequestServiceState>();
    if (r.jsonBody().value(QStringLiteral("file_id")).toString().isEmpty()) {
        return badRequest();
    }
    // Sent with HTTP 200, so a client notices the failure only by parsing the body. This switch
    // takes precedence over createTaskCode.
    if (st.createTaskNotJson) {
        return Reply::raw(200, "<html>gateway</html>", "text/html");
    }
    if (st.createTaskCode != 200) {
        return Reply::envelope(st.createTaskCode, QJsonValue(), st.createTaskMessage);
    }
    // Ids are used up by accepted tasks only: the first gets 1, the next 2, whatever was refused
    // in between.
    return Reply::ok(QJsonObject{{"task_id", st.nextTaskId++}});
}

Reply recognizeScene(LocalService& s, const Request& r) {
    const QJsonObject body = r.jsonBody();
    if (body.value(QStringLiteral("block_unique_id")).toString().isEmpty() ||
        !body.value(QStringLiteral("content")).isString()) {
        return badRequest();
    }
    // The content must be a string but may be empty, and it has no influence on the scene
    // returned.
    return Reply::ok(QJsonObject{{"scene_data", s.state<RequestServiceState>().scene}});
}

// Checks the shape of the request and stores nothing. The two ids must be JSON numbers, so "31" in
// quotes is refused.
Reply bindPerspective(const Request& r) {
    const QJsonObject body = r.jsonBody();
    if (body.value(QStringLiteral("block_unique_id")).toString().isEmpty() ||
        !body.value(QStringLiteral("scene_id")).isDouble() ||
        !body.value(QStringLiteral("perspective_id")).isDouble()) {
        return badRequest();
    }
    return Reply::ok();
}

const RouteRegistrar reg([](LocalService& s) {
    s.route("GET", "/v1/block", [&s](const Request& r) { return noteList(s, r); });
    s.route("POST", "/v1/video/create-task", [&s](const Request& r) { return videoTask(s, r); });
    s.route("POST", "/v1/summary/recognize-recording-scene",
            [&s](const Request& r) { return recognizeScene(s, r); });
    s.route("POST", "/v1/summary/bind-perspective", [](const Request& r) { return bindPerspective(r); });
    // A note without marks gets an empty array, not an error.
    s.route("GET", "/v1/block/point/{id}", [&s](const Request& r) {
        // The server's form: the marks under "point".
        return Reply::ok(QJsonObject{{QStringLiteral("point"), s.state<RequestServiceState>().marks.value(
                                                                   r.params.value(QStringLiteral("id")))}});
    });
});

}  // namespace
}  // namespace vorlen::local
