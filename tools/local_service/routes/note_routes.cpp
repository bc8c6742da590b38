// The note endpoints of the offline re-send: a scripted answer per unique id (200, 100, 423
// or 500), storing every note they accept.
#include "local_service/local_service.h"
#include "local_service/routes/note_service_state.h"

namespace vorlen::local {

namespace {

Reply answerNote(LocalService& s, const Request& r) {
    auto& st = s.state<NoteServiceState>();
    const QJsonObject body = r.jsonBody();
    const QString uid = body.value(QStringLiteral("unique_id")).toString();
    if (uid.isEmpty()) {
        return Reply::envelope(400, {}, QStringLiteral("unique_id missing"));
    }
    const int code = st.scripted.value(r.path + QLatin1Char(':') + uid, st.scripted.value(uid, 200));
    if (code == 500) {
        return Reply::envelope(500, {}, QStringLiteral("server error"), 500);
    }
    if (code == 200 || code == 100) {
        st.accepted.append({r.path, r.body, body});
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
});

}  // namespace

}  // namespace vorlen::local
