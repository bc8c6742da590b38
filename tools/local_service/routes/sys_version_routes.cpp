// The application's version check, the declined upgrade and the installer download.
#include "local_service/local_service.h"
#include "local_service/routes/sys_version_state.h"

namespace vorlen::local {
namespace {

// Serves the version check and the installer files from `SysVersionState`, and records declined
// versions there. The state is read at each request, so a change shows in the next answer; `file`
// treats empty bytes as an absent file.
Reply file(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return Reply::raw(404, "not found");
    }
    return Reply::raw(200, bytes, "application/octet-stream");
}

const RouteRegistrar reg([](LocalService& s) {
    s.route("GET", "/v1/sys/version",
            [&s](const Request&) { return Reply::ok(s.state<SysVersionState>().version); });
    s.route("PUT", "/v1/user/cancel_client_upgrade", [&s](const Request& r) {
        // A body without "version" still adds an entry, an empty string, so the list's length
        // counts the requests.
        s.state<SysVersionState>().cancelled << r.jsonBody().value(QStringLiteral("version")).toString();
        return Reply::ok();
    });
    s.route("GET", "/download/Vorlen.exe",
            [&s](const Request&) { return file(s.state<SysVersionState>().installer); });
    s.route("GET", "/download/Vorlen.exe.sig",
            [&s](const Request&) { return file(s.state<SysVersionState>().signature); });
});

}  // namespace
}  // namespace vorlen::local
