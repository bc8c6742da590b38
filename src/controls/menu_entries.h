#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "foundation/enums.h"
#include "models/operate_group.h"

namespace vorlen::controls {

/// One entry of a note's operation menu, in display order.
struct DropMenuEntry {
    enum class Kind { divider, title, item, horizontalGroup };
    Kind kind = Kind::item;
    QString title;
    OperateItem item;
    QList<OperateItem> items;  // a horizontal group's operations
};

/// One item of the native context menu.
struct NativeMenuItem {
    enum class Kind { normal, separator };
    Kind kind = Kind::normal;
    QString label;
    QString value;
    bool disabled = false;
};

namespace menu_entries {

/// Groups without items are left out; a divider before every group but the first, a title
/// entry for a non-empty title, then one row of a horizontal group or one entry per item.
[[nodiscard]] QList<DropMenuEntry> dropMenuEntries(const QList<OperateGroup>& groups);
/// The operations on a note's image: 复制, AI识图, AI提文字, 附件另存为.
[[nodiscard]] QList<OperateItem> imageOperations();
/// What a right click offers: none when nothing opens (no operations, or inside the note detail
/// page when not over an image); over an image always the image operations.
[[nodiscard]] std::optional<QList<OperateItem>> contextOperations(const QList<OperateItem>& items,
                                                                  std::optional<CopyType> copyType,
                                                                  bool insideNoteDetail);
/// The operations with a disabled separator between consecutive ones.
[[nodiscard]] QList<NativeMenuItem> nativeItems(const QList<OperateItem>& operations);
/// A horizontal button's label size: 14 below three characters, else 13.
[[nodiscard]] inline int horizontalLabelPx(const QString& label) {
    return label.size() < 3 ? 14 : 13;
}

}  // namespace menu_entries
}  // namespace vorlen::controls
