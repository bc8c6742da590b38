#pragma once

#include <QString>

namespace vorlen {

/// The facts every remote record carries about where it comes from.
[[nodiscard]] QString remoteEnvironmentName();  // "dev", "test", "pre", "release"
[[nodiscard]] qint64 remoteUserIdNumber();      // 0 when nobody is signed in

}  // namespace vorlen
