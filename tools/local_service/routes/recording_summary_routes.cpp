// A recording's summary and polish: create-async starts a note's summary (an accepted note then
// finishes through the summary script of GET /v1/block), polish-async starts its polish.
#include "local_service/local_service.h"
#include "local_service/routes/recording_summary_state.h"
#include "local_service/routes/request_service_state.h"

namespace vorlen::local {
namespace {

// Accepts or refuses summary and polish requests according to the codes set in
// RecordingSummaryState. Both handlers check the body first, then record it, then apply the set
// code, so a refused request is still recorded while a malformed one is not. An accepted summary
// also writes to RequestServiceState, which is how the note shows up in the block list and gets
// its summary progress.
Reply createSummary(LocalService& s, const Request& r) {
    auto& st = s.state<RecordingSummaryState>();
    const QJsonObject body = r.jsonBody();
    const QString uid = body.value(QStringLiteral("unique_id")).toString();
    if (uid.isEmpty() || !body.value(QStringLiteral("append_unique_ids")).isArray()) {
        return Reply::envelope(400, QJsonValue(), QStringLiteral("参数错误"));
    }
    st.createBodies.append(body);
    if (st.createCode != 200) {
        return Reply::envelope(st.createCode, QJsonValue(), st.createMessage);
    }
    // Reached by accepted requests only. A second request for the same note replaces its stored
    // body.
    st.transcripts.insert(uid, body);
    auto& requests = s.state<RequestServiceState>();
    bool listed = false;
    for (const QJsonValue& n : requests.notes) {
        listed = listed || n.toObject().value(QStringLiteral("unique_id")).toString() == uid;
    }
    // A note that is already listed keeps its entry and position, so repeated requests do not add
    // duplicates.
    if (!listed) {
        requests.notes.append(QJsonObject{{"unique_id", uid}, {"type", 7}, {"sound_type", 2}});
    }
    // A script set beforehand wins over this default. With processingQueries at 1, the first block
    // query naming the note reports status 1 and the second reports 2.
    if (!requests.summaryScripts.contains(uid)) {
        requests.summaryScripts.insert(uid, {st.processingQueries, 2});
    }
    return Reply::ok();
}

Reply polish(LocalService& s, const Request& r) {
    auto& st = s.state<RecordingSummaryState>();
    const QJsonObject body = r.jsonBody();
    if (body.value(QStringLiteral("unique_id")).toString().isEmpty()) {
        return Reply::envelope(400, QJsonValue(), QStringLiteral("参数错误"));
    }
    st.polishBodies.append(body);
    if (st.polishCode != 200) {
        return Reply::envelope(st.polishCode, QJsonValue(), st.polishMessage);
    }
    return Reply::ok();
}

const RouteRegistrar reg([](LocalService& s) {
    s.route("POST", "/v1/summary/create-async", [&s](const Request& r) { return createSummary(s, r); });
    s.route("POST", "/v1/polish/polish-async", [&s](const Request& r) { return polish(s, r); });
});

}  // namespace
}  // namespace vorlen::local
