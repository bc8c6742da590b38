// The settings pages' endpoints: the feedback and the released versions for Windows.
#include <QUrlQuery>

#include "local_service/local_service.h"
#include "local_service/routes/settings_state.h"

namespace vorlen::local {
namespace {

// The client posts a JSON object; a form body is read as well.
QJsonObject bodyOf(const Request& r) {
    QJsonObject body = r.jsonBody();
    if (!body.isEmpty()) {
        return body;
    }
    const QUrlQuery form(QString::fromUtf8(r.body));
    for (const auto& [key, value] : form.queryItems(QUrl::FullyDecoded)) {
        body.insert(key, value);
    }
    return body;
}

const RouteRegistrar reg([](LocalService& s) {
    s.route(QStringLiteral("POST"), QStringLiteral("/v1/feedback"), [&s](const Request& r) {
        auto& st = s.state<SettingsState>();
        const QJsonObject body = bodyOf(r);
        if (st.feedbackCode != 200) {
            return Reply::envelope(st.feedbackCode, {}, st.feedbackMessage);
        }
        if (!body.value(QStringLiteral("content")).isString() ||
            body.value(QStringLiteral("content")).toString().isEmpty()) {
            return Reply::envelope(400, {}, QStringLiteral("content missing"));
        }
        st.feedback.append(body);
        return Reply::ok(QJsonObject{});
    });
    s.route(QStringLiteral("GET"), QStringLiteral("/v1/sys/version/list"), [&s](const Request& r) {
        if (r.queryValue(QStringLiteral("os")) != QLatin1String("windows")) {
            return Reply::envelope(400, {}, QStringLiteral("os missing"));
        }
        return Reply::ok(s.state<SettingsState>().versions);
    });
});

}  // namespace
}  // namespace vorlen::local
