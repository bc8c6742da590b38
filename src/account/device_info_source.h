#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vorlen {

/// The computer's device information as the platform reports it ("computerName", "hostName",
/// "localizedModel", "model", "productName") and its OS version text.
class DeviceInfoSource {
public:
    virtual ~DeviceInfoSource() = default;
    /// Absent when the platform cannot report it.
    [[nodiscard]] virtual std::optional<QJsonObject> deviceInfo() const = 0;
    [[nodiscard]] virtual QString osVersion() const = 0;

    /// The platform's source (Qt's system information).
    [[nodiscard]] static const DeviceInfoSource& platform();

    /// The device name: the first trimmed value, in the order above, that is neither empty nor
    /// "unknown"; "Windows" when none is or the information cannot be read.
    [[nodiscard]] static QString deviceName(const DeviceInfoSource& source);
};

/// The device facts recorded once at start-up and sent with a phone sign-in: the OS version
/// text, the primary display's size in whole pixels and its pixel ratio as a whole number.
struct StartUpDeviceFacts {
    QString osVersion;
    int screenWidth = 1920;
    int screenHeight = 1080;
    int pixelRatio = 1;

    /// The facts of this process: those recorded, else recorded now from the platform.
    [[nodiscard]] static const StartUpDeviceFacts& current();
    /// Records the platform's facts unless they are recorded already; start-up calls it.
    static void recordFromPlatform();
    /// Records these facts (the display's size in pixels and its ratio), replacing any before.
    static void record(const QString& osVersion, int width, int height, double ratio);
};

}  // namespace vorlen
