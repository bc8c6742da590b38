#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <functional>

#include "models/operate_group.h"

class QWidget;

namespace vorlen::controls {

// The drop menu of a note's "more" button. The lists that show it paint their own faces, so the
// menu opens over a rectangle of the host rather than from a button widget of its own.

class ExpandPopupMenuItem;
class PopupMenuOverlay;
struct PopupMenuStyle;

/// The drop menu's look: 30 under the face, nearly square corners, 80 to 252 wide, 100 ms.
[[nodiscard]] PopupMenuStyle dropMenuStyle();

/// The drop menu's entries for `groups`: `report` gets the chosen value (after the menu closed);
/// a horizontal group's buttons call `closeMenu` first, since their row is no button.
[[nodiscard]] QList<QWidget*> dropMenuEntries(const QList<OperateGroup>& groups,
                                              std::function<void(const QString&)> report,
                                              std::function<void()> closeMenu);

/// The drop menu over a face that `host` paints itself (a painted list's "more" button, at
/// `faceRect` of `host`): opens the grouped entries and `extraEntry` last, and calls `onClosed`
/// however the menu closes (before a choice is reported). Nothing opens without entries.
PopupMenuOverlay* showDropMenu(QWidget* host, QRect faceRect, const QList<OperateGroup>& groups,
                               std::function<void(const QString&)> onSelect, ExpandPopupMenuItem* extraEntry,
                               std::function<void()> onClosed);

/// A note-information entry: folder, word count, creation and edit time, in 12 px grey; then
/// `quotedBy` (the quoted-by row, taken over) when given.
[[nodiscard]] ExpandPopupMenuItem* noteInformationEntry(const QString& folderPath, int wordCount,
                                                        const QString& createTime, const QString& editTime,
                                                        bool hasGroups, QWidget* quotedBy = nullptr);

}  // namespace vorlen::controls
