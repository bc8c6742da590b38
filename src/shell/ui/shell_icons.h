#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <optional>

namespace vorlen {

/// The shell's pictures by their asset path: the program's icons (SvgAssets), drawn for a screen
/// of twice the density, every shape in `tint` when given.
[[nodiscard]] QPixmap shellIcon(const QString& asset, QSize size, std::optional<QColor> tint = std::nullopt);

}  // namespace vorlen
