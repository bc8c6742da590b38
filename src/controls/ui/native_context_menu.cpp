/*
 * Turns a list of entries into a `QMenu`, runs it and maps the chosen action back to its entry's
 * value, which travels in the action's data.
 */
#include "controls/ui/native_context_menu.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <algorithm>

namespace vorlen::controls {

std::optional<QString> popUpContextMenu(QWidget* host, QPoint windowPos, const QList<NativeMenuItem>& items,
                                        const QString& objectName) {
    // Disabled entries count too; an empty list or one of separators alone opens nothing.
    const bool offers = std::any_of(items.cbegin(), items.cend(), [](const NativeMenuItem& item) {
        return item.kind == NativeMenuItem::Kind::normal;
    });
    if (!host || !offers) {
        return std::nullopt;
    }
    QMenu menu(host);
    menu.setObjectName(objectName);
    for (const NativeMenuItem& item : items) {
        if (item.kind == NativeMenuItem::Kind::separator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(item.label);
        action->setData(item.value);
        action->setEnabled(!item.disabled);
    }
    QWidget* window = host->window();
    // The position is relative to the top-level window, not to `host`. The chosen action belongs
    // to the local menu, so its value is read before returning.
    const QAction* chosen = menu.exec(window->mapToGlobal(windowPos));
    if (!chosen) {
        return std::nullopt;
    }
    return chosen->data().toString();
}

}  // namespace vorlen::controls
