// Theme symbols: the list of the symbol pictures' addresses and the pictures themselves.
#include <QJsonArray>

#include "local_service/local_service.h"
#include "local_service/routes/png_tile.h"
#include "local_service/routes/theme_state.h"

namespace vorlen::local {
namespace {

const QString kSymbolPath = QStringLiteral("/app/theme/symbol/");

const RouteRegistrar reg([](LocalService& s) {
    s.route("GET", "/v1/theme/symbol", [&s](const Request&) {
        const ThemeServiceState& st = s.state<ThemeServiceState>();
        if (st.symbolCode) {
            return Reply::envelope(*st.symbolCode, QJsonValue(), QStringLiteral("服务器错误"));
        }
        QJsonArray list;
        for (const QString& file : st.symbolFiles) {
            list.append(s.baseUrl() + kSymbolPath + file);
        }
        return Reply::ok(list);
    });
    // Each symbol is a small tile whose colour follows from its name.
    s.route("GET", "/app/theme/symbol/{file}", [&s](const Request& r) {
        const QString file = r.params.value(QStringLiteral("file"));
        if (!s.state<ThemeServiceState>().symbolFiles.contains(file)) {
            return Reply::raw(404, "not found");
        }
        return Reply::raw(200, solidPng(24, colourOfName(file)), "image/png");
    });
});

}  // namespace
}  // namespace vorlen::local
