// Account: device registration and the two sign-out endpoints.
#include "local_service/local_service.h"
#include "local_service/routes/account_state.h"
#include "local_service/routes/coherent_state.h"

#include <QJsonObject>

namespace vorlen::local {
namespace {

// A registration of the request's user, kept by its "device_id" (a new one replaces the old).
void remember(LocalService& s, const Request& r, const QString& uid) {
    QJsonObject device = r.jsonBody();
    const QString deviceId = device.value(QStringLiteral("device_id")).toString();
    // Without an id there is no key to keep the device under; the registration is still answered
    // as usual.
    if (deviceId.isEmpty()) {
        return;
    }
    // Overwrites any uid the client sent, because forget later matches on this field. It also
    // means the object is never empty, which keep would take as a removal.
    device.insert(QStringLiteral("device_uid"), uid);
    const QString user = CoherentState::userOf(s, r.header("token"));
    AccountState& st = s.state<AccountState>();
    st.devices[user].insert(deviceId, device);
    if (st.keep) {
        st.keep(user, deviceId, device);
    }
}

// Drops the user's devices registered under `uid`.
void forget(LocalService& s, const Request& r, const QString& uid) {
    const QString user = CoherentState::userOf(s, r.header("token"));
    AccountState& st = s.state<AccountState>();
    QHash<QString, QJsonObject>& mine = st.devices[user];
    // Erasing returns the next entry, so the loop advances by itself only past devices that stay.
    // The file is told first, while the iterator still has its key.
    for (auto it = mine.begin(); it != mine.end();) {
        if (it->value(QStringLiteral("device_uid")).toString() != uid) {
            ++it;
            continue;
        }
        if (st.keep) {
            st.keep(user, it.key(), QJsonObject());
        }
        it = mine.erase(it);
    }
}

void installDevices(LocalService& s) {
    s.route("POST", "/v1/user/devices/register", [&s](const Request& r) {
        AccountState& st = s.state<AccountState>();
        // A default QJsonValue is null, so null and undefined both mean that no override is set.
        // An override answers without remembering the device.
        if (!st.registerDataOverride.isUndefined() && !st.registerDataOverride.isNull()) {
            return Reply::ok(st.registerDataOverride);
        }
        // Devices share this uid until it is changed, so one logout of dev-uid-1 drops all those
        // the user registered under it.
        remember(s, r, st.deviceUid);
        return Reply::ok(QJsonObject{{st.deviceUidKey, st.deviceUid}});
    });
    s.route("POST", "/v1/user/devices/{uid}/logout", [&s](const Request& r) {
        AccountState& st = s.state<AccountState>();
        // A refusal comes before forget, so the devices stay.
        if (st.deviceLogoutCode != 0) {
            return Reply::envelope(st.deviceLogoutCode, QJsonValue(), QStringLiteral("设备不存在"));
        }
        forget(s, r, r.params.value(QStringLiteral("uid")));
        return Reply::ok();
    });
    s.route("PUT", "/v1/user/logout", [](const Request&) { return Reply::ok(); });
    // The client reaches these on the API host only.
    for (const char* path :
         {"/v1/user/devices/register", "/v1/user/devices/{uid}/logout", "/v1/user/logout"}) {
        s.onlyOn(QString::fromLatin1(path), {Role::api});
    }
}

// Hands the routes over during static initialization; main never names them.
const RouteRegistrar reg([](LocalService& s) { installDevices(s); });

}  // namespace
}  // namespace vorlen::local
