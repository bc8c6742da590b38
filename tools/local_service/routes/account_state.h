#pragma once

#include <QJsonValue>
#include <QString>

namespace vorlen::local {

/// What the account endpoints answer; tests change it between requests.
struct AccountState {
    /// The key the device registration answers its uid under ("device_uid", "deviceUid", "uid").
    QString deviceUidKey = QStringLiteral("device_uid");
    QString deviceUid = QStringLiteral("dev-uid-1");
    /// When set, the registration answers this value as its data instead of an object.
    QJsonValue registerDataOverride;
    /// The answer code of a device logout (0 accepts).
    int deviceLogoutCode = 0;
};

}  // namespace vorlen::local
