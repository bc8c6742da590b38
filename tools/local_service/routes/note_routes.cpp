// The note endpoints of the offline re-send: a scripted answer per unique id (200, 100, 423
// or 500), storing every note they accept.
#include "local_service/local_service.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/note_service_state.h"

#include <QJsonArray>

namespace vorlen::local {

namespace {

// Answers one upload or update of a note. The scripted code is looked up before anything is
// stored, so a refused note leaves no record. With 200 or 100 the request is recorded and, when
// the coherent state is enabled, handed to acceptNote(), whose "update_time" goes back to the
// client; otherwise the answer holds the id alone.
Reply answerNote(LocalService& s, const Request& r) {
    auto& st = s.state<NoteServiceState>();
    const QJsonObject body = r.jsonBody();
    const QString uid = body.value(QStringLiteral("unique_id")).toString();
    if (uid.isEmpty()) {
        return Reply::envelope(400, {}, QStringLiteral("unique_id missing"));
    }
    // The key with the path wins over the bare id, so one note can fail on one route and pass on
    // another: with "/v1/block/update-block:a" set to 423 and "a" set to 100, an update of "a"
    // gets 423 and an upload of it gets 100.
    const int code = st.scripted.value(r.path + QLatin1Char(':') + uid, st.scripted.value(uid, 200));
    if (code == 500) {
        return Reply::envelope(500, {}, QStringLiteral("server error"), 500);
    }
    if (code == 200 || code == 100) {
        st.accepted.append({r.path, r.body, body});
        auto& coherent = s.state<CoherentState>();
        if (coherent.enabled) {
            // The two update paths match neither ending, so acceptNote() receives false for them.
            const bool isNew = r.path.endsWith(QLatin1String("upload-block")) ||
                               r.path.endsWith(QLatin1String("upload_vault_block"));
            const QJsonObject note = coherent.acceptNote(s, r, body, isNew);
            return Reply::envelope(
                code, QJsonObject{{"unique_id", uid}, {"update_time", note.value("update_time")}});
        }
    }
    return Reply::envelope(code, QJsonObject{{"unique_id", uid}});
}

const RouteRegistrar reg([](LocalService& s) {
    for (const char* path : {"/v1/block/upload-block", "/v1/vault/upload_vault_block",
                             "/v1/block/update-block", "/v1/vault/update_vault_block"}) {
        s.route(QStringLiteral("POST"), QString::fromLatin1(path),
                [&s](const Request& r) { return answerNote(s, r); });
        s.onlyOn(QString::fromLatin1(path), {Role::api});
    }
    // A status change (recycle, delete, archive) of one note or several.
    s.route(QStringLiteral("POST"), QStringLiteral("/v1/block/update-status"), [&s](const Request& r) {
        const QJsonObject body = r.jsonBody();
        QStringList ids;
        for (const QJsonValue& v : body.value(QStringLiteral("unique_ids")).toArray()) {
            ids << v.toString();
        }
        if (body.contains(QStringLiteral("unique_id"))) {
            ids << body.value(QStringLiteral("unique_id")).toString();
        }
        // toString() gives an empty string for a value that is not a string, so this drops such
        // entries too, and a request left without ids gets the 400 below.
        ids.removeAll(QString());
        if (ids.isEmpty() || !body.value(QStringLiteral("status")).isDouble()) {
            return Reply::envelope(400, {}, QStringLiteral("unique_id or status missing"));
        }
        const int status = body.value(QStringLiteral("status")).toInt();
        const QStringList changed = s.state<CoherentState>().acceptStatus(s, r, ids, status);
        // Notes served for pulls follow the change too, as the server's next pull would bring it: a
        // note deleted for good is no longer pulled.
        auto& served = s.state<NoteServiceState>().pullStore;
        // With a status other than -1 the predicate is false for each item, so nothing is erased
        // and the loop below updates the matching notes instead.
        std::erase_if(served, [&](const auto& item) {
            return status == -1 && ids.contains(QString::fromStdString(item.unique_id()));
        });
        for (auto& item : served) {
            if (ids.contains(QString::fromStdString(item.unique_id()))) {
                item.set_status(status);
                // The pull selects notes by update time, so the change needs a new one to reach a
                // client whose align time is already past the old one.
                item.set_update_time(s.state<CoherentState>().nextUpdateTime());
            }
        }
        return Reply::ok(QJsonObject{{"unique_ids", QJsonArray::fromStringList(changed)}});
    });
    s.onlyOn(QStringLiteral("/v1/block/update-status"), {Role::api});
});

}  // namespace

}  // namespace vorlen::local
