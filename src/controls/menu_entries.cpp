/*
 * Turns operation lists into flat menu entries, without drawing anything or running an operation.
 * Grouped operations become drop-down entries; for a right click, contextOperations first picks
 * the list and nativeItems then puts separators into it.
 */
#include "controls/menu_entries.h"

namespace vorlen::controls::menu_entries {

QList<DropMenuEntry> dropMenuEntries(const QList<OperateGroup>& groups) {
    QList<DropMenuEntry> out;
    bool first = true;
    for (const OperateGroup& g : groups) {
        if (g.items.isEmpty()) {
            continue;
        }
        if (!first) {
            out.append({DropMenuEntry::Kind::divider, {}, {}, {}});
        }
        // Cleared only after the empty-group check, so a leading empty group does not leave a
        // divider at the top of the menu.
        first = false;
        if (g.title && !g.title->isEmpty()) {
            out.append({DropMenuEntry::Kind::title, *g.title, {}, {}});
        }
        if (g.layout == OperateGroupLayout::horizontal) {
            out.append({DropMenuEntry::Kind::horizontalGroup, {}, {}, g.items});
        } else {
            for (const OperateItem& item : g.items) {
                out.append({DropMenuEntry::Kind::item, {}, item, {}});
            }
        }
    }
    return out;
}

QList<OperateItem> imageOperations() {
    auto op = [](const char* label, const char* value) {
        OperateItem i;
        i.label = QString::fromUtf8(label);
        i.value = QString::fromLatin1(value);
        return i;
    };
    return {op("复制", "copy"), op("AI识图", "aiIdentifyImage"), op("AI提文字", "aiExtractTxt"),
            op("附件另存为", "downOther")};
}

std::optional<QList<OperateItem>> contextOperations(const QList<OperateItem>& items,
                                                    std::optional<CopyType> copyType, bool insideNoteDetail) {
    if (items.isEmpty()) {
        return std::nullopt;
    }
    // Tested before the detail-page rule, so an image keeps its menu there too. Empty items still
    // win over both: with no operations, even an image opens nothing.
    if (copyType == CopyType::image) {
        return imageOperations();
    }
    if (insideNoteDetail) {
        return std::nullopt;
    }
    return items;
}

QList<NativeMenuItem> nativeItems(const QList<OperateItem>& operations) {
    QList<NativeMenuItem> out;
    for (qsizetype i = 0; i < operations.size(); ++i) {
        // Separators go before each operation but the first, so three operations give five items
        // and none ends the menu.
        if (i > 0) {
            out.append({NativeMenuItem::Kind::separator, {}, {}, true});
        }
        out.append({NativeMenuItem::Kind::normal, operations[i].label, operations[i].value, false});
    }
    return out;
}

}  // namespace vorlen::controls::menu_entries
