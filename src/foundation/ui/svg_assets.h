#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <optional>

namespace vorlen {

/// The program's pictures by their asset name ("assets/toast/info-circle.svg", with or without a
/// leading ":/"): icons of the set compiled into the resources (src/foundation/ui/icon_table.txt
/// maps each name to its icon); other paths are read from disk.
class SvgAssets final {
public:
    /// The picture at `size` (device-independent pixels), every shape of it in `tint` when given;
    /// a null pixmap when unknown or broken.
    [[nodiscard]] static QPixmap pixmap(const QString& path, const QSize& size, qreal devicePixelRatio = 1.0,
                                        std::optional<QColor> tint = std::nullopt);
    /// The picture's own size (device-independent pixels); empty when unknown or broken.
    [[nodiscard]] static QSize naturalSize(const QString& path);
};

}  // namespace vorlen
