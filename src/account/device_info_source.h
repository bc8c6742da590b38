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

}  // namespace vorlen
