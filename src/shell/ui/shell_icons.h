#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <optional>

namespace vorlen {

/// The shell's pictures by their asset path. The deployment's drawings are not part of this
/// tree, so each path gets a neutral painted stand-in (a rounded outline with a small mark),
/// tinted with `tint` when given.
[[nodiscard]] QPixmap shellIcon(const QString& asset, QSize size, std::optional<QColor> tint = std::nullopt);

}  // namespace vorlen
