#pragma once

#include <QString>

namespace vorlen {

/// API paths built from arguments.
class ApiPool final {
public:
    ApiPool() = delete;

    /// "/v1/user/devices/" + the percent-encoded device id + "/logout".
    [[nodiscard]] static QString loginDeviceLogout(const QString& deviceId);
};

}  // namespace vorlen
