// The template cards of the note detail's right pane: categories, the cards of one, and the
// recently used ones. The rewrite stream itself is the SSE script's (sse_routes.cpp).
#include "local_service/local_service.h"
#include "local_service/routes/detail_state.h"

namespace vorlen::local {
namespace {

Reply listed(LocalService& s, const Request& r, const QJsonArray& items) {
    if (r.queryValue(QStringLiteral("unique_id")).isEmpty()) {
        return Reply::envelope(400, QJsonValue(), QStringLiteral("unique_id required"));
    }
    const int code = s.state<DetailState>().templateCode;
    if (code != 200) {
        return Reply::envelope(code, QJsonValue(), QStringLiteral("暂无数据"));
    }
    return Reply::ok(items);
}

const RouteRegistrar reg([](LocalService& s) {
    s.route("GET", QStringLiteral("/v1/card/category/list"),
            [&s](const Request& r) { return listed(s, r, s.state<DetailState>().templateCategories); });
    s.route("GET", QStringLiteral("/v1/card/usage/list"),
            [&s](const Request& r) { return listed(s, r, s.state<DetailState>().recentTemplateCards); });
    s.route("GET", QStringLiteral("/v1/card/list"), [&s](const Request& r) {
        bool ok = false;
        const qint64 category = r.queryValue(QStringLiteral("cate_id")).toLongLong(&ok);
        if (!ok) {
            return Reply::envelope(400, QJsonValue(), QStringLiteral("cate_id required"));
        }
        return listed(s, r, s.state<DetailState>().templateCards.value(category));
    });
});

}  // namespace
}  // namespace vorlen::local
