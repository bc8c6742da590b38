// Themes: the list since a pull time, create, edit and delete, and the "delete" publication.
#include <QJsonDocument>

#include "local_service/local_service.h"
#include "local_service/routes/notify_socket_state.h"
#include "local_service/routes/theme_state.h"

namespace vorlen::local {
namespace {

// Keeps themes as JSON objects in `ThemeServiceState::themes`, keyed by unique id, and serves
// list, create, edit and delete over that map. Create and edit shape the body with `fromBody`,
// which writes the update time twice: as text, and as the seconds the list route compares.
// Scripted failure codes are looked at before the map, so a forced failure leaves it unchanged.
// `put` and `deleteElsewhere` change the map without a request, and the latter also publishes the
// deletion.
constexpr int kThemeUnknown = 400021;
constexpr int kThemeExists = 400022;
constexpr int kThemeRefused = 400023;

QString serverTime(const QDateTime& t) {
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

/// The request body as the server keeps it.
QJsonObject fromBody(const QJsonObject& body, QJsonObject theme, const QDateTime& now) {
    // `theme` is the base to write over: empty on create, the stored object on edit, so keys not
    // touched below survive an edit.
    theme.insert(QStringLiteral("unique_id"), body.value(QStringLiteral("unique_id")));
    for (const char* key : {"cover", "name", "symbol", "remarks"}) {
        // A key missing from the body yields an undefined value, and inserting that removes the
        // key. An edit must therefore send all four fields, as an omitted one is lost, not kept.
        theme.insert(QLatin1String(key), body.value(QLatin1String(key)));
    }
    const QJsonArray blocks = body.value(QStringLiteral("block_unique_ids")).toArray();
    theme.insert(QStringLiteral("blocks"), blocks);
    // Derived from the ids sent, so three entries in "block_unique_ids" give 3; a "note_count" in
    // the body is ignored.
    theme.insert(QStringLiteral("note_count"), blocks.size());
    theme.insert(QStringLiteral("tag_names"), body.value(QStringLiteral("tag_names")).toArray());
    theme.insert(QStringLiteral("status"), 1);
    // Only a theme without a creation time gets one, so an edit keeps the original.
    if (!theme.contains(QStringLiteral("created_at"))) {
        theme.insert(QStringLiteral("created_at"), serverTime(now));
    }
    theme.insert(QStringLiteral("updated_at"), serverTime(now));
    theme.insert(QStringLiteral("updated_secs"), now.toSecsSinceEpoch());
    return theme;
}

// Takes the front code off the list, so each code fails one request: with two codes queued, the
// next two requests fail and the third is handled normally.
std::optional<int> nextCode(QList<int>& codes) {
    if (codes.isEmpty()) {
        return std::nullopt;
    }
    return codes.takeFirst();
}

QByteArray themePublication(const QString& action, const QString& uniqueId) {
    const QJsonObject message{{"version", "1"},
                              {"message_id", QStringLiteral("theme-") + uniqueId},
                              {"timestamp", QDateTime::currentSecsSinceEpoch()},
                              {"type", "notify"},
                              {"subtype", "ws_publish_subtype_for_theme_todo"},
                              {"event_type", QStringLiteral("theme_") + action},
                              {"data", QJsonObject{{"action", action}, {"theme_unique_id", uniqueId}}}};
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

const RouteRegistrar reg([](LocalService& s) {
    s.route("GET", "/v1/theme", [&s](const Request& r) {
        const ThemeServiceState& st = s.state<ThemeServiceState>();
        const bool all = r.queryValue(QStringLiteral("is_pull")) == QLatin1String("true");
        const qint64 since = r.queryValue(QStringLiteral("updated_at")).toLongLong();
        QJsonArray list;
        for (const QJsonObject& theme : st.themes) {
            // The comparison is strict: a theme updated at second 100 is left out for `since` 100
            // and listed for 99. A missing or unreadable "updated_at" reads as 0.
            if (all || theme.value(QStringLiteral("updated_secs")).toInteger() > since) {
                list.append(theme);
            }
        }
        // Extra items skip the time filter and are counted in "total".
        for (const QJsonValue& extra : st.extraItems) {
            list.append(extra);
        }
        return Reply::ok(QJsonObject{{st.listKey, list}, {"total", list.size()}});
    });
    s.route("POST", "/v1/theme/create", [&s](const Request& r) {
        ThemeServiceState& st = s.state<ThemeServiceState>();
        const QJsonObject body = r.jsonBody();
        const QString id = body.value(QStringLiteral("unique_id")).toString();
        // The queued code is used up before the body is checked, so even an invalid request
        // consumes one.
        if (const std::optional<int> code = nextCode(st.createCodes)) {
            return Reply::envelope(*code, QJsonValue(), QStringLiteral("创建失败"));
        }
        if (id.isEmpty() || body.value(QStringLiteral("name")).toString().isEmpty()) {
            return Reply::envelope(400, QJsonValue(), QStringLiteral("参数错误"));
        }
        if (st.themes.contains(id)) {
            return Reply::envelope(kThemeExists, QJsonValue(), QStringLiteral("主题已存在"));
        }
        st.themes.insert(id, fromBody(body, {}, QDateTime::currentDateTime()));
        return Reply::ok();
    });
    s.route("POST", "/v1/theme/edit", [&s](const Request& r) {
        ThemeServiceState& st = s.state<ThemeServiceState>();
        const QJsonObject body = r.jsonBody();
        const QString id = body.value(QStringLiteral("unique_id")).toString();
        if (const std::optional<int> code = nextCode(st.editCodes)) {
            // Only `kThemeRefused` carries the configurable `editMessage`; other codes get the
            // fixed text.
            return Reply::envelope(*code, QJsonValue(),
                                   *code == kThemeRefused ? st.editMessage : QStringLiteral("编辑失败"));
        }
        if (!st.themes.contains(id)) {
            return Reply::envelope(kThemeUnknown, QJsonValue(), QStringLiteral("主题不存在"));
        }
        // Passing the stored theme as the base is what carries "created_at" over.
        st.themes.insert(id, fromBody(body, st.themes.value(id), QDateTime::currentDateTime()));
        return Reply::ok();
    });
    s.route("GET", "/v1/theme/delete/{id}", [&s](const Request& r) {
        ThemeServiceState& st = s.state<ThemeServiceState>();
        // Unlike the create and edit codes, this one is not consumed: it fails every delete until
        // it is reset.
        if (st.deleteCode) {
            return Reply::envelope(*st.deleteCode, QJsonValue(), QStringLiteral("删除失败"));
        }
        // `remove` returns how many entries went, so one call both deletes and detects an unknown
        // id.
        if (st.themes.remove(r.params.value(QStringLiteral("id"))) == 0) {
            return Reply::envelope(kThemeUnknown, QJsonValue(), QStringLiteral("主题不存在"));
        }
        return Reply::ok();
    });
});

}  // namespace

// Stores the theme as given, replacing one with the same id. The caller's time sets both time
// fields, so a theme can be placed before or after a given pull time; "status" becomes 1 only when
// absent.
void ThemeServiceState::put(const QJsonObject& theme, const QDateTime& updatedAt) {
    QJsonObject stored = theme;
    stored.insert(QStringLiteral("updated_at"), serverTime(updatedAt));
    stored.insert(QStringLiteral("updated_secs"), updatedAt.toSecsSinceEpoch());
    if (!stored.contains(QStringLiteral("status"))) {
        stored.insert(QStringLiteral("status"), 1);
    }
    themes.insert(theme.value(QStringLiteral("unique_id")).toString(), stored);
}

void ThemeServiceState::deleteElsewhere(LocalService& service, const QString& uniqueId) {
    // Removed before publishing, so a client that pulls on hearing the event no longer finds the
    // theme. The event goes out even if the id was not stored.
    themes.remove(uniqueId);
    NotifySocketState& notify = service.state<NotifySocketState>();
    notify.publish(notify.notifyChannel, themePublication(QStringLiteral("delete"), uniqueId));
}

}  // namespace vorlen::local
