#include "account/device_info_source.h"

#include "foundation/local_log.h"

#include <QSysInfo>

namespace vorlen {

namespace {

class QtDeviceInfo final : public DeviceInfoSource {
public:
    [[nodiscard]] std::optional<QJsonObject> deviceInfo() const override {
        return QJsonObject{{QStringLiteral("computerName"), QSysInfo::machineHostName()},
                           {QStringLiteral("hostName"), QSysInfo::machineHostName()},
                           {QStringLiteral("productName"), QSysInfo::prettyProductName()}};
    }
    [[nodiscard]] QString osVersion() const override {
        return QSysInfo::prettyProductName() + QLatin1Char(' ') + QSysInfo::kernelVersion();
    }
};

}  // namespace

const DeviceInfoSource& DeviceInfoSource::platform() {
    static const QtDeviceInfo source;
    return source;
}

QString DeviceInfoSource::deviceName(const DeviceInfoSource& source) {
    const std::optional<QJsonObject> info = source.deviceInfo();
    if (!info) {
        LogUtils::e(QStringLiteral("获取登录设备名称失败: device information unavailable"));
        return QStringLiteral("Windows");
    }
    for (const char* key : {"computerName", "hostName", "localizedModel", "model", "productName"}) {
        const QString value = info->value(QLatin1String(key)).toString().trimmed();
        if (!value.isEmpty() && value.compare(QLatin1String("unknown"), Qt::CaseInsensitive) != 0) {
            return value;
        }
    }
    return QStringLiteral("Windows");
}

}  // namespace vorlen
