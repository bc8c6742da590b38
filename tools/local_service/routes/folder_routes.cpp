// GET "/v1/pull/folder": every folder of the user in the data bytes of a protobuf Response,
// or an error Response without data.
#include "local_service/local_service.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/folder_state.h"
#include "response.pb.h"

namespace vorlen::local {

namespace {

Reply pullFolders(LocalService& s, const Request& r) {
    const auto& st = s.state<FolderServiceState>();
    // A user without kept folders gets an empty map, so the answer then holds just the shared
    // `folders`.
    const QMap<QString, QJsonObject> mine = st.kept.value(CoherentState::userOf(s, r.header("token")));
    response::Response out;
    // The error travels inside the message; the HTTP status below is 200 in both cases.
    if (st.errorCode != 0) {
        out.set_code(st.errorCode);
        out.set_message("error");
    } else {
        folder::FolderList list;
        for (const auto& f : st.folders) {
            *list.add_folder() = f;
        }
        // QMap iterates by key, so these folders come in the order of their unique ids, not of
        // their creation.
        for (const QJsonObject& f : mine) {
            // This `out` hides the Response of the same name until the loop body ends.
            folder::Folder* out = list.add_folder();
            out->set_id(static_cast<uint32_t>(f.value("id").toInteger()));
            out->set_pid(static_cast<uint32_t>(f.value("pid").toInteger()));
            // An absent "user_id" or "level" becomes 1; the other numbers fall back to 0 and the
            // texts to empty.
            out->set_userid(static_cast<uint32_t>(f.value("user_id").toInteger(1)));
            out->set_uniqueid(f.value("unique_id").toString().toStdString());
            out->set_name(f.value("name").toString().toStdString());
            out->set_level(static_cast<uint32_t>(f.value("level").toInteger(1)));
            out->set_ispinned(static_cast<uint32_t>(f.value("is_pinned").toInteger()));
            out->set_isrecycle(static_cast<uint32_t>(f.value("is_recycle").toInteger()));
            out->set_sort(static_cast<uint32_t>(f.value("sort").toInteger()));
            out->set_createdat(f.value("created_at").toString().toStdString());
            out->set_updatedat(f.value("updated_at").toString().toStdString());
        }
        out.set_code(200);
        out.set_message("success");
        // The list is serialized on its own and placed in the outer message as bytes, so a client
        // parses twice: first the Response, then the FolderList in its data.
        out.set_data(list.SerializeAsString());
    }
    const std::string bytes = out.SerializeAsString();
    return Reply::raw(200, QByteArray(bytes.data(), qsizetype(bytes.size())), "application/x-protobuf");
}

// The handler reads the state at each request, so folders changed later appear in the next answer.
const RouteRegistrar reg([](LocalService& s) {
    s.route(QStringLiteral("GET"), QStringLiteral("/v1/pull/folder"),
            [&s](const Request& r) { return pullFolders(s, r); });
    s.onlyOn(QStringLiteral("/v1/pull/folder"), {Role::api});  // a full URL on the API host
});

}  // namespace

}  // namespace vorlen::local
