#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>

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

    /// Registered devices: by user (as the coherent state names users), then by "device_id",
    /// the registration's body with the "device_uid" answered.
    QHash<QString, QHash<QString, QJsonObject>> devices;
    /// Writes a registration to the data file, or removes it when `device` is empty (set when
    /// the service keeps one).
    std::function<void(const QString& user, const QString& deviceId, const QJsonObject& device)> keep;
};

}  // namespace vorlen::local
