// GET "/v1/pull/folder": every folder of the user in the data bytes of a protobuf Response,
// or an error Response without data.
#include "local_service/local_service.h"
#include "local_service/routes/folder_state.h"
#include "response.pb.h"

namespace vorlen::local {

namespace {

Reply pullFolders(LocalService& s) {
    const auto& st = s.state<FolderServiceState>();
    response::Response out;
    if (st.errorCode != 0) {
        out.set_code(st.errorCode);
        out.set_message("error");
    } else {
        folder::FolderList list;
        for (const auto& f : st.folders) {
            *list.add_folder() = f;
        }
        out.set_code(200);
        out.set_message("success");
        out.set_data(list.SerializeAsString());
    }
    const std::string bytes = out.SerializeAsString();
    return Reply::raw(200, QByteArray(bytes.data(), qsizetype(bytes.size())), "application/x-protobuf");
}

const RouteRegistrar reg([](LocalService& s) {
    s.route(QStringLiteral("GET"), QStringLiteral("/v1/pull/folder"),
            [&s](const Request&) { return pullFolders(s); });
    s.onlyOn(QStringLiteral("/v1/pull/folder"), {Role::api});  // a full URL on the API host
});

}  // namespace

}  // namespace vorlen::local
