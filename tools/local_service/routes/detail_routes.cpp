// The note detail's queries: transcript task, processed file, image parse, chapters, question-
// and-answer points with their create, and the list of viewpoint summaries.
#include <algorithm>

#include "local_service/local_service.h"
#include "local_service/routes/detail_state.h"
#include "local_service/routes/json_keys.h"

namespace vorlen::local {
namespace {

// The code goes into the answer's envelope with null data, and the message names the absent key,
// as in "file_id required".
Reply missing(const QString& key) {
    return Reply::envelope(400, QJsonValue(), key + QStringLiteral(" required"));
}

// The code is read from the state on each call, so a change of `unknownCode` (404 by default)
// applies from the next unknown id on.
Reply unknown(const DetailState& st) {
    return Reply::envelope(st.unknownCode, QJsonValue(), QStringLiteral("记录不存在"));
}

/// The next answer of `id`'s sequence under `path`; the last one repeats.
Reply next(DetailState& st, const QString& path, const QHash<QString, QList<QJsonObject>>& scripts,
           const QString& id) {
    // An id with an empty sequence counts as unknown too; without that test the index below would
    // be -1.
    const auto it = scripts.constFind(id);
    if (it == scripts.cend() || it->isEmpty()) {
        return unknown(st);
    }
    // Counted per path and id, so two routes asked for the same id advance separately. The first
    // use of a key inserts 0.
    int& taken = st.taken[path + u'|' + id];
    // With two answers the calls take index 0, 1, 1 and so on: the count keeps growing while the
    // index stops at size - 1.
    const QJsonObject answer = it->at(std::min<qsizetype>(taken, it->size() - 1));
    ++taken;
    return Reply::ok(answer);
}

// Answers a route that replays sequences. `scripts` picks which of the state's hashes to read, and
// `path` only names the counter, so it must differ between routes.
Reply byKey(LocalService& s, const Request& r, const QString& path, const QString& key,
            QHash<QString, QList<QJsonObject>> DetailState::*scripts) {
    const QString id = r.queryValue(key);
    if (id.isEmpty()) {
        return missing(key);
    }
    DetailState& st = s.state<DetailState>();
    return next(st, path, st.*scripts, id);
}

// Picks between two sequences: `qaPoints` before an accepted create, `qaAfterCreate` after one.
Reply qaStatus(LocalService& s, const Request& r) {
    const QString id = r.queryValue(QStringLiteral("unique_id"));
    if (id.isEmpty()) {
        return missing(QStringLiteral("unique_id"));
    }
    DetailState& st = s.state<DetailState>();
    // Must be spelled exactly as the key `qaCreate` counts under, or an accepted create goes
    // unnoticed here.
    const QString created = QStringLiteral("/v1/question-answer/create-async|") + id;
    // A note without an after-create script stays on its first sequence even after a create.
    // `value` reads the count without inserting an entry.
    if (st.taken.value(created) > 0 && st.qaAfterCreate.contains(id)) {
        // A counter name of its own starts this sequence at its first entry, however often the
        // note was polled before the create.
        return next(st, QStringLiteral("/v1/question-answer/after-create"), st.qaAfterCreate, id);
    }
    return next(st, QStringLiteral("/v1/question-answer"), st.qaPoints, id);
}

// Takes the id from the JSON body, where the queries take theirs from the URL.
Reply qaCreate(LocalService& s, const Request& r) {
    const QString id = r.jsonBody().value(QStringLiteral("unique_id")).toString();
    if (id.isEmpty()) {
        return missing(QStringLiteral("unique_id"));
    }
    DetailState& st = s.state<DetailState>();
    // Counts refused creates as well, but not requests without an id.
    ++st.qaCreates;
    if (st.qaCreateCode != 200) {
        return Reply::envelope(st.qaCreateCode, QJsonValue(), QStringLiteral("创建任务失败"));
    }
    // Reached by accepted creates only, so a refused one leaves `qaStatus` on `qaPoints`.
    ++st.taken[QStringLiteral("/v1/question-answer/create-async|") + id];
    return Reply::ok(QJsonObject{{QStringLiteral("unique_id"), id}});
}

// For routes with one fixed answer per id: no counter is involved, and repeated calls answer the
// same until the state changes.
Reply single(LocalService& s, const Request& r, const QString& key,
             QHash<QString, QJsonObject> DetailState::*answers) {
    const QString id = r.queryValue(key);
    if (id.isEmpty()) {
        return missing(key);
    }
    DetailState& st = s.state<DetailState>();
    const auto it = (st.*answers).constFind(id);
    return it == (st.*answers).cend() ? unknown(st) : Reply::ok(*it);
}

/// The speaker rename: the file and the new name are required; the body's keys come sorted.
Reply renameSpeaker(LocalService& s, const Request& r) {
    const QJsonObject body = r.jsonBody();
    // A value that is not a string reads as empty here, so a numeric "file_id" is refused like an
    // absent one.
    for (const char* key : {"file_id", "speaker_name"}) {
        if (body.value(QLatin1String(key)).toString().isEmpty()) {
            return missing(QLatin1String(key));
        }
    }
    // The order has to come from the raw bytes, since a QJsonObject sorts its keys and would hide
    // how they were sent.
    const QList<QByteArray> order = topLevelKeys(r.body);
    // "file_id" before "speaker_name" passes, the reverse is refused. Keys beyond these two must
    // fit the order as well.
    if (!std::is_sorted(order.cbegin(), order.cend())) {
        return Reply::envelope(400, QJsonValue(), QStringLiteral("签名错误"));
    }
    DetailState& st = s.state<DetailState>();
    if (st.speakerRenameCode != 200) {
        return Reply::envelope(st.speakerRenameCode, QJsonValue(), QStringLiteral("修改失败"));
    }
    // Only renames that passed each check above are kept, with the whole parsed body.
    st.speakerRenames.append(body);
    return Reply::ok(QJsonObject{{QStringLiteral("file_id"), body.value(QStringLiteral("file_id"))}});
}

// The handlers hold the service by reference, so it must outlive its routes. They look the state
// up on each request instead of keeping a copy.
const RouteRegistrar reg([](LocalService& s) {
    s.route("POST", QStringLiteral("/v1/nls/modify-segment-speaker"),
            [&s](const Request& r) { return renameSpeaker(s, r); });
    s.route("GET", QStringLiteral("/v1/nls/get-task-info"), [&s](const Request& r) {
        return byKey(s, r, QStringLiteral("/v1/nls/get-task-info"), QStringLiteral("file_id"),
                     &DetailState::taskInfo);
    });
    s.route("GET", QStringLiteral("/v1/nls/get-task-chapters"), [&s](const Request& r) {
        return byKey(s, r, QStringLiteral("/v1/nls/get-task-chapters"), QStringLiteral("file_id"),
                     &DetailState::chapters);
    });
    s.route("GET", QStringLiteral("/v1/video/detail"), [&s](const Request& r) {
        return single(s, r, QStringLiteral("file_id"), &DetailState::videoDetail);
    });
    s.route("GET", QStringLiteral("/v1/parser/parser-rich-text-detail"), [&s](const Request& r) {
        return single(s, r, QStringLiteral("unique_id"), &DetailState::imageParse);
    });
    s.route("GET", QStringLiteral("/v1/question-answer"), [&s](const Request& r) { return qaStatus(s, r); });
    s.route("POST", QStringLiteral("/v1/question-answer/create-async"),
            [&s](const Request& r) { return qaCreate(s, r); });
    s.route("GET", QStringLiteral("/v1/summary/perspetive-summary-list"), [&s](const Request& r) {
        const QString id = r.queryValue(QStringLiteral("block_unique_id"));
        if (id.isEmpty()) {
            return missing(QStringLiteral("block_unique_id"));
        }
        // Unlike the other queries, an id without an entry gets a successful answer with an empty
        // array, not `unknownCode`.
        return Reply::ok(s.state<DetailState>().perspectives.value(id));
    });
});

}  // namespace
}  // namespace vorlen::local
