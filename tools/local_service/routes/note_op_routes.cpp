// The single-note operations of the card menu: content, favourite, to-do and encipher (the
// safety-box moves are vault_routes.cpp's). Each answers 200 unless a code is scripted for its path.
#include "local_service/local_service.h"
#include "local_service/routes/note_op_state.h"

namespace vorlen::local {

namespace {

struct OpRoute {
    const char* path;
    const char* idKey;
    const char* valueKey;  // a required integer field, or nullptr
};

constexpr OpRoute kRoutes[] = {
    {"/v1/block/update-content", "unique_id", nullptr},
    {"/v1/block/update-collect", "unique_id", "is_collect"},
    {"/v1/block/update-todo", "unique_id", "is_todo"},
    {"/v1/block/encipher-or-decrypt-block", "block_unique_id", "encipher_block_status"},
};

const RouteRegistrar reg([](LocalService& s) {
    for (const OpRoute& route : kRoutes) {
        const QString path = QString::fromLatin1(route.path);
        s.route(QStringLiteral("POST"), path, [&s, route, path](const Request& r) {
            auto& st = s.state<NoteOpState>();
            const QJsonObject body = r.jsonBody();
            st.received.append({path, body});
            const QString id = body.value(QLatin1String(route.idKey)).toString();
            if (id.isEmpty() || (route.valueKey && !body.value(QLatin1String(route.valueKey)).isDouble())) {
                return Reply::envelope(400, {}, QStringLiteral("参数错误"));
            }
            const int code = st.scripted.value(path, 200);
            if (code == 500) {
                return Reply::envelope(500, {}, QStringLiteral("server error"), 500);
            }
            if (code != 200) {
                return Reply::envelope(code, {}, st.messages.value(path, QStringLiteral("操作失败")));
            }
            return Reply::ok(QJsonObject{{QLatin1String(route.idKey), id}});
        });
        s.onlyOn(path, {Role::api});
    }
});

}  // namespace

}  // namespace vorlen::local
