/*
 * Draws each requested picture through SvgAssets, passing a fixed density of 2.0.
 */
#include "shell/ui/shell_icons.h"

#include "foundation/ui/svg_assets.h"

namespace vorlen {

QPixmap shellIcon(const QString& asset, QSize size, std::optional<QColor> tint) {
    return SvgAssets::pixmap(asset, size, 2.0, tint);
}

}  // namespace vorlen
