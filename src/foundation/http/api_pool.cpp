#include "foundation/http/api_pool.h"

#include <QUrl>

namespace vorlen {

QString ApiPool::loginDeviceLogout(const QString& deviceId) {
    // The id comes from the server's device list; it must stay one path segment.
    return QStringLiteral("/v1/user/devices/") + QString::fromLatin1(QUrl::toPercentEncoding(deviceId)) +
           QStringLiteral("/logout");
}

}  // namespace vorlen
