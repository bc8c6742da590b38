#pragma once

// Reading and pressing the shared pop-up menu (the drop menu of a card's more button) as a
// user sees it: its entries in order, clicked with the mouse.
#include <QApplication>
#include <QLabel>
#include <QStringList>
#include <QTest>

#include "controls/ui/drop_menu_widget.h"
#include "controls/ui/expand_dropdown_button.h"

namespace vorlen::test {

/// The pop-up menu standing in any window, if one does.
inline controls::PopupMenuOverlay* shownDropMenu() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (auto* menu : top->findChildren<controls::PopupMenuOverlay*>()) {
            if (menu->isVisible()) {
                return menu;
            }
        }
    }
    return nullptr;
}

struct DropMenuRead {
    QStringList values;
    QStringList labels;  // every row's text, "|" for a divider
    QStringList texts;   // the texts of the operations, as `values`
    QList<QWidget*> pressable;
};

/// The menu's operations in the order shown (a horizontal group's buttons left to right).
inline DropMenuRead readDropMenu(controls::PopupMenuOverlay* menu) {
    DropMenuRead out;
    const auto take = [&](QWidget* w) {
        out.values << w->property(controls::kMenuValueProperty).toString();
        const QList<QLabel*> labels = w->findChildren<QLabel*>();
        out.texts << (labels.isEmpty() ? QString() : labels.last()->text());
        out.labels << out.texts.last();
        out.pressable << w;
    };
    for (QWidget* entry : menu->entries()) {
        if (qobject_cast<controls::ExpandPopupMenuDivider*>(entry)) {
            out.labels << QStringLiteral("|");
        } else if (entry->property(controls::kMenuValueProperty).isValid()) {
            take(entry);
        } else {
            for (QWidget* child : entry->findChildren<QWidget*>()) {
                if (child->property(controls::kMenuValueProperty).isValid()) {
                    take(child);
                }
            }
        }
    }
    return out;
}

/// Clicks the entry of `value` with the mouse; none such (or an empty value): closes the menu
/// as a click outside it does. Returns whether an entry was pressed.
inline bool pressDropMenuEntry(controls::PopupMenuOverlay* menu, const QString& value) {
    const DropMenuRead read = readDropMenu(menu);
    const qsizetype at = value.isEmpty() ? -1 : read.values.indexOf(value);
    if (at < 0) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(1, 1));
        return false;
    }
    QWidget* target = read.pressable[at];
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    return true;
}

}  // namespace vorlen::test
