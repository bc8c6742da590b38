// The note list's hover menu: the small menu under a header button while the pointer rests on it.
#include <QContextMenuEvent>

#include <algorithm>

#include "foundation/local_log.h"
#include "notes/cards/card_operations.h"
#include "notes/cards/card_rules.h"
#include "notes/cards/hover_menu_state.h"
#include "notes/operations/content_list_controller.h"
#include "notes/ui/card_body_rows.h"
#include "notes/ui/hover_menu_popup.h"
#include "notes/ui/note_list_view.h"

namespace vorlen::notes::ui {

// Puts the popup under a header button and takes it down again. The button comes from _menuIndex
// and _menuAction, which the pointer code sets before it tells _hoverMenu that the anchor was
// entered. A tapped line goes to _deps.operations, while pointer entry, exit and taps are reported
// back to _hoverMenu. Any earlier popup is removed first, so at most one is held in _hoverPopup.
void NoteListView::showHoverMenu() {
    hideHoverMenu();
    const ContentBean* note = noteAt(_menuIndex);
    if (!note || !_menuAction) {
        return;
    }
    QList<HoverMenuPopup::Line> lines;
    if (*_menuAction == cards::HeaderActionId::append) {
        lines = {{QStringLiteral("追记"), QStringLiteral("append")},
                 {QStringLiteral("文件"), QStringLiteral("appendFile")}};
    } else {
        lines = {{QStringLiteral("复制"), QStringLiteral("copy")},
                 {QStringLiteral("复制为Markdown"), QStringLiteral("copyMarkDown")}};
    }
    // The cards' operations take "copyMarkDown" as the menus' "copyMarkdown".
    lines.removeIf([this](const HoverMenuPopup::Line& line) {
        return !offers(line.operation == QLatin1String("copyMarkDown") ? QStringLiteral("copyMarkdown")
                                                                       : line.operation);
    });
    QRect anchor;
    for (const auto& a : layoutOf(_menuIndex).actions) {
        if (a.action.id == *_menuAction) {
            anchor = a.rect.translated(cardRect(_menuIndex).topLeft());
        }
    }
    // Copied because the popup's callback runs long after this method returns, when the pointer
    // from noteAt may no longer hold.
    const ContentBean copy = *note;
    const int index = _menuIndex;
    auto* popup = new HoverMenuPopup(
        lines,
        [this](bool inside) {
            if (_hoverMenu) {
                inside ? _hoverMenu->menuEntered() : _hoverMenu->menuLeft();
            }
        },
        [this, copy, index](const QString& op) {
            if (_deps.operations) {
                if (const auto refusal = (op == QLatin1String("append") || op == QLatin1String("appendFile"))
                                             ? cards::refusalWhileUploading(copy, op)
                                             : std::nullopt) {
                    _deps.operations->warn(*refusal);
                } else {
                    _deps.operations->contentOperation(copy, op, index);
                }
            }
            if (_hoverMenu) {
                _hoverMenu->lineTapped();
            }
        },
        viewport());
    // bottom() is the last pixel row inside the button, so the popup covers its lowest four rows:
    // a button at top 10, height 24 has bottom 33, and the popup starts at 30.
    popup->move(anchor.left() - 100, anchor.bottom() + 1 - 4);
    popup->show();
    popup->raise();
    _hoverPopup = popup;
}

void NoteListView::hideHoverMenu() {
    if (_hoverPopup) {
        _hoverPopup->hide();
        // Deletion waits for the event loop, so a popup whose own callback led here is not
        // destroyed while still running.
        _hoverPopup->deleteLater();
        _hoverPopup = nullptr;
    }
}

}  // namespace vorlen::notes::ui
