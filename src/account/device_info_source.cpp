/*
 * Reads the computer's names, OS version and primary display through Qt, and turns them into a
 * device name and a set of start-up facts. The facts sit in one process-wide slot: the first
 * reader fills it from the platform if nothing has been recorded yet, and later readers get the
 * same values. The name is worked out anew on each call from whichever source is passed in.
 */
#include "account/device_info_source.h"

#include "foundation/local_log.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>

#include <cmath>

namespace vorlen {

namespace {

// Supplies three of the keys deviceName() tries; the two model keys are absent and read as empty
// text there.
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

namespace {
std::optional<StartUpDeviceFacts>& recordedFacts() {
    static std::optional<StartUpDeviceFacts> facts;
    return facts;
}
}  // namespace

const StartUpDeviceFacts& StartUpDeviceFacts::current() {
    recordFromPlatform();
    // The slot holds a value here, because recordFromPlatform() either found one or stored one.
    return *recordedFacts();
}

void StartUpDeviceFacts::recordFromPlatform() {
    if (recordedFacts()) {
        return;
    }
    const QString os = DeviceInfoSource::platform().osVersion();
    // Screens exist only under a QGuiApplication. With a plain core application the cast gives
    // null, and record() receives zeros, which leave the default size in place.
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    if (!screen) {
        record(os, 0, 0, 1.0);
        return;
    }
    const double ratio = screen->devicePixelRatio();
    // Qt reports the size in logical pixels, so it is scaled back: 1280 × 720 at 1.5 gives 1920 ×
    // 1080.
    record(os, int(std::lround(screen->size().width() * ratio)),
           int(std::lround(screen->size().height() * ratio)), ratio);
}

void StartUpDeviceFacts::record(const QString& osVersion, int width, int height, double ratio) {
    StartUpDeviceFacts facts;
    facts.osVersion = osVersion;
    // A display whose size cannot be read counts as 1920 × 1080.
    if (width > 0 && height > 0) {
        facts.screenWidth = width;
        facts.screenHeight = height;
    }
    // The ratio is kept as a whole number (1.5 counts as 1), never below 1.
    facts.pixelRatio = std::max(1, int(ratio));
    recordedFacts() = facts;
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
