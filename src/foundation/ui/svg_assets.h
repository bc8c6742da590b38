#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

namespace vorlen {

/// The vector pictures shipped with the application, looked up by their asset path
/// ("assets/toast/info-circle.svg"); other paths are read from disk.
class SvgAssets final {
public:
    /// The picture at `size` (device-independent pixels); a null pixmap when unknown or broken.
    [[nodiscard]] static QPixmap pixmap(const QString& path, const QSize& size, qreal devicePixelRatio = 1.0);
};

}  // namespace vorlen
