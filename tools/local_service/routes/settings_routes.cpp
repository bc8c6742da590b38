// The settings pages' endpoints: the feedback, the released versions for Windows and the
// user's hot words.
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include "local_service/local_service.h"
#include "local_service/routes/coherent_state.h"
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

constexpr int kMaxHotWords = 300;
constexpr int kMaxHotWordLength = 10;

// The server writes the words as the JSON text of a map, keys in the saved order (a JSON object
// of Qt's would sort them).
QString hotWordText(const QStringList& words) {
    QStringList entries;
    for (const QString& w : words) {
        const QByteArray quoted = QJsonDocument(QJsonArray{w}).toJson(QJsonDocument::Compact);
        entries << QString::fromUtf8(quoted.mid(1, quoted.size() - 2)) + QStringLiteral(":1");
    }
    return QLatin1Char('{') + entries.join(QLatin1Char(',')) + QLatin1Char('}');
}

// The words of a save, or nothing when the body is not a list of short texts within the bound.
std::optional<QStringList> savedWords(const QJsonObject& body) {
    const QJsonValue list = body.value(QStringLiteral("hot_word"));
    if (!list.isArray() || list.toArray().size() > kMaxHotWords) {
        return std::nullopt;
    }
    QStringList words;
    for (const QJsonValue& v : list.toArray()) {
        if (!v.isString() || v.toString().isEmpty() || v.toString().size() > kMaxHotWordLength) {
            return std::nullopt;
        }
        words << v.toString();
    }
    return words;
}

const RouteRegistrar reg([](LocalService& s) {
    s.route(QStringLiteral("GET"), QStringLiteral("/v1/hotword/user"), [&s](const Request& r) {
        auto& st = s.state<SettingsState>();
        if (st.hotWordLoadCode != 200) {
            return Reply::envelope(st.hotWordLoadCode, {}, QStringLiteral("load refused"));
        }
        const QString user = CoherentState::userOf(s, r.header("token"));
        return Reply::ok(QJsonObject{{QStringLiteral("hotword"), hotWordText(st.hotWords.value(user))},
                                     {QStringLiteral("type"), 1}});
    });
    s.route(QStringLiteral("POST"), QStringLiteral("/v1/hotword"), [&s](const Request& r) {
        auto& st = s.state<SettingsState>();
        const QJsonObject body = r.jsonBody();
        st.hotWordSaves.append(body);
        if (st.hotWordSaveCode != 200) {
            return Reply::envelope(st.hotWordSaveCode, {}, st.hotWordSaveMessage);
        }
        const std::optional<QStringList> words = savedWords(body);
        if (!words) {
            return Reply::envelope(400, {}, QStringLiteral("hot_word invalid"));
        }
        st.hotWords.insert(CoherentState::userOf(s, r.header("token")), *words);
        return Reply::ok(QJsonObject{});
    });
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
