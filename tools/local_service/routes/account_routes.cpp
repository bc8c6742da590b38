// Account: device registration and the two sign-out endpoints.
#include "local_service/local_service.h"
#include "local_service/routes/account_state.h"

#include <QJsonObject>

namespace vorlen::local {
namespace {

void installDevices(LocalService& s) {
    s.route("POST", "/v1/user/devices/register", [&s](const Request&) {
        const AccountState& st = s.state<AccountState>();
        if (!st.registerDataOverride.isUndefined() && !st.registerDataOverride.isNull()) {
            return Reply::ok(st.registerDataOverride);
        }
        return Reply::ok(QJsonObject{{st.deviceUidKey, st.deviceUid}});
    });
    s.route("POST", "/v1/user/devices/{uid}/logout", [&s](const Request&) {
        const int code = s.state<AccountState>().deviceLogoutCode;
        return code == 0 ? Reply::ok() : Reply::envelope(code, QJsonValue(), QStringLiteral("设备不存在"));
    });
    s.route("PUT", "/v1/user/logout", [](const Request&) { return Reply::ok(); });
    // The client reaches these on the API host only.
    for (const char* path :
         {"/v1/user/devices/register", "/v1/user/devices/{uid}/logout", "/v1/user/logout"}) {
        s.onlyOn(QString::fromLatin1(path), {Role::api});
    }
}

const RouteRegistrar reg([](LocalService& s) { installDevices(s); });

}  // namespace
}  // namespace vorlen::local
