#pragma once

#include <QList>
#include <QPoint>
#include <QString>

#include <optional>

#include "controls/menu_entries.h"

class QWidget;

namespace vorlen::controls {

/// The desktop's context menu of a right click (on this desktop the toolkit's menu is the native
/// one): `items` in order, separators never choosable, popped up at `windowPos` of `host`'s window
/// and modal until it closes. Answers the chosen item's value; none when it closed without a
/// choice, or when there was nothing to offer (nothing opens then).
[[nodiscard]] std::optional<QString> popUpContextMenu(QWidget* host, QPoint windowPos,
                                                      const QList<NativeMenuItem>& items,
                                                      const QString& objectName = {});

}  // namespace vorlen::controls
