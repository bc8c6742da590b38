// The note detail's mind map: reading (or starting) a note's map and editing one node's title.
#include <algorithm>

#include "local_service/local_service.h"
#include "local_service/routes/json_keys.h"
#include "local_service/routes/mind_map_state.h"

namespace vorlen::local {
namespace {

Reply missing(const QString& key) {
    return Reply::envelope(400, QJsonValue(), key + QStringLiteral(" required"));
}

Reply readMap(LocalService& s, const Request& r) {
    const QString id = r.queryValue(QStringLiteral("block_unique_id"));
    if (id.isEmpty()) {
        return missing(QStringLiteral("block_unique_id"));
    }
    MindMapState& st = s.state<MindMapState>();
    const auto it = st.scripts.constFind(id);
    // An empty script counts as no map, which also keeps the index below from becoming -1.
    if (it == st.scripts.cend() || it->isEmpty()) {
        return Reply::envelope(400026, QJsonValue(), QStringLiteral("思维导图不存在"));
    }
    int& taken = st.taken[id];
    // The count of earlier reads picks the entry, capped at the last: a script of 3 answers
    // entries 0, 1, 2, 2 and so on.
    const MindMapAnswer answer = it->at(std::min<qsizetype>(taken, it->size() - 1));
    ++taken;
    return Reply::envelope(answer.code, answer.data, answer.message);
}

Reply editNode(LocalService& s, const Request& r) {
    const QJsonObject body = r.jsonBody();
    if (body.value(QStringLiteral("block_unique_id")).toString().isEmpty()) {
        return missing(QStringLiteral("block_unique_id"));
    }
    // The node id must be a JSON number: 0 is accepted, "3" as a string is refused.
    if (!body.value(QStringLiteral("node_id")).isDouble()) {
        return missing(QStringLiteral("node_id"));
    }
    // Key order is taken from the raw body, because QJsonObject keeps its keys sorted and would
    // hide what the client sent. Ascending byte order passes, so "block_unique_id" must come
    // before "node_id".
    const QList<QByteArray> order = topLevelKeys(r.body);
    if (!std::is_sorted(order.cbegin(), order.cend())) {
        return Reply::envelope(400, QJsonValue(), QStringLiteral("签名错误"));
    }
    MindMapState& st = s.state<MindMapState>();
    // A scripted refusal applies only to requests that passed the checks above, and the refused
    // body is not recorded in the edits.
    if (st.editCode != 200) {
        return Reply::envelope(st.editCode, QJsonValue(), st.editMessage);
    }
    st.edits.append(body);
    return Reply::envelope(200, st.editData.value_or(QJsonValue()));
}

const RouteRegistrar reg([](LocalService& s) {
    s.route("GET", QStringLiteral("/v1/summary/mind-map"), [&s](const Request& r) { return readMap(s, r); });
    s.route("POST", QStringLiteral("/v1/summary/edit-mind-map-node"),
            [&s](const Request& r) { return editNode(s, r); });
});

}  // namespace
}  // namespace vorlen::local
