// Server access: the "Date" clock, configuration, visitor points, log tracking, reachability.
#include <QDateTime>
#include <QJsonDocument>
#include <QLocale>
#include <QTimeZone>

#include "local_service/local_service.h"
#include "local_service/routes/server_state.h"

namespace vorlen::local {
namespace {

// Installs the clock header, the configuration routes and the tracking and test routes, which all
// work on one ServerState. The handlers read that state when they run, so a change made through
// the control route or directly shows in the next answer. Dates are formatted in UTC with the C
// locale, which keeps day and month names English on any system: 0 ms gives "Thu, 01 Jan 1970
// 00:00:00 GMT".
QByteArray httpDate(qint64 ms) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    return QLocale::c().toString(t, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1() + " GMT";
}

// With sendDate off there is no header at all. Otherwise rawDate is sent word for word if set, and
// the skew applies only without it: a dateSkewMs of 60000 puts the clock one minute ahead.
void installClock(LocalService& s) {
    s.setCommonHeaders([&s]() {
        const ServerState& st = s.state<ServerState>();
        if (!st.sendDate) {
            return HeaderList();
        }
        return HeaderList{{"Date", st.rawDate
                                       ? *st.rawDate
                                       : httpDate(QDateTime::currentMSecsSinceEpoch() + st.dateSkewMs)}};
    });
}

void installConfig(LocalService& s) {
    s.route("GET", "/v1/user/global-config",
            [&s](const Request&) { return Reply::ok(s.state<ServerState>().userConfig); });
    s.route("POST", "/v1/user/global-config", [&s](const Request& r) {
        const QJsonObject body = r.jsonBody();
        const QJsonValue flag = body.value(QStringLiteral("ai_auto_summary_enabled"));
        // Only the numbers 1 and 2 pass. A boolean, a string or 1.5 is refused, as toInt gives 0
        // for a fraction. Other keys in the body are ignored.
        if (!flag.isDouble() || (flag.toInt() != 1 && flag.toInt() != 2)) {
            return Reply::envelope(400, QJsonValue(), QStringLiteral("参数错误"));
        }
        s.state<ServerState>().userConfig.insert(QStringLiteral("ai_auto_summary_enabled"), flag);
        return Reply::ok();
    });
    s.route("GET", "/v1/systemctl/config", [&s](const Request&) {
        const ServerState& st = s.state<ServerState>();
        // Works on a copy, so the keys added here do not end up in globalConfig.
        // "client_system_config" overrides an entry of that name, and "review_domain" is absent
        // until one is set.
        QJsonObject data = st.globalConfig;
        data.insert(QStringLiteral("client_system_config"), st.clientSystemConfig);
        if (st.reviewDomain) {
            data.insert(QStringLiteral("review_domain"), *st.reviewDomain);
        }
        return Reply::ok(data);
    });
    // Returns the same object that /v1/systemctl/config nests under a key, but here as the payload
    // itself.
    s.route("GET", "/v1/config/system", [&s](const Request& r) {
        if (r.queryValue(QStringLiteral("types")) != QLatin1String("client_system_config")) {
            return Reply::envelope(400, QJsonValue(), QStringLiteral("参数错误"));
        }
        return Reply::ok(s.state<ServerState>().clientSystemConfig);
    });
    s.route("GET", "/v1/system/visitor/{id}", [](const Request&) { return Reply::ok(); });
}

void installTracking(LocalService& s) {
    // The store name picks the list that the raw query is added to. An unknown store gets a 404
    // and leaves no record.
    s.route("GET", "/logstores/{store}/track", [&s](const Request& r) {
        ServerState& st = s.state<ServerState>();
        const QString store = r.params.value(QStringLiteral("store"));
        if (store == QLatin1String("ivorlen")) {
            st.errorTrackQueries << r.rawQuery.toUtf8();
        } else if (store == QLatin1String("vl-statistics-log")) {
            st.usageTrackQueries << r.rawQuery.toUtf8();
        } else {
            return Reply::raw(404, "no such log store");
        }
        return Reply::raw(200, QByteArray(), "text/plain");
    });
    // Reachability checks: any name under /reachability/ answers while the switch is on.
    s.route("GET", "/reachability/{name}", [&s](const Request&) {
        return s.state<ServerState>().reachable ? Reply::raw(200, "ok") : Reply::raw(503, "unreachable");
    });
    // Mirrors the GET route's status codes with an empty body, so both must change together.
    s.route("HEAD", "/reachability/{name}", [&s](const Request&) {
        return s.state<ServerState>().reachable ? Reply::raw(200, QByteArray())
                                                : Reply::raw(503, QByteArray());
    });
    // Plain envelope answers for client tests; the switches of the core change them per path.
    for (const char* method : {"GET", "POST", "PUT"}) {
        s.route(QString::fromLatin1(method), "/v1/test/echo", [](const Request& r) {
            return Reply::ok(QJsonObject{
                {"method", r.method}, {"query", r.rawQuery}, {"body", QString::fromUtf8(r.body)}});
        });
    }
    // A partial update: a key that is absent or of the wrong type leaves the skew and the
    // reachable switch as they were.
    s.route("POST", "/__control/server", [&s](const Request& r) {
        const QJsonObject o = r.jsonBody();
        ServerState& st = s.state<ServerState>();
        st.dateSkewMs = o.value(QStringLiteral("dateSkewMs")).toInteger(st.dateSkewMs);
        st.reachable = o.value(QStringLiteral("reachable")).toBool(st.reachable);
        // The presence check keeps an absent key from overwriting the domain. A present value that
        // is not a string sets it to empty text, which the configuration route then still sends.
        if (o.contains(QStringLiteral("reviewDomain"))) {
            st.reviewDomain = o.value(QStringLiteral("reviewDomain")).toString();
        }
        return Reply::ok();
    });
}

// The handlers hold the service by reference, so it has to outlive the routes registered on it.
const RouteRegistrar reg([](LocalService& s) {
    installClock(s);
    installConfig(s);
    installTracking(s);
});

}  // namespace
}  // namespace vorlen::local
