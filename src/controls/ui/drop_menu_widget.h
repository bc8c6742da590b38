#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "models/operate_group.h"

class QLabel;

namespace vorlen::controls {

class ExpandDropdownButton;
class ExpandPopupMenuItem;
class PopupMenuOverlay;
struct PopupMenuStyle;

/// The "more" button of a note card: opens the note's grouped operations and reports the
/// chosen one by its value (the empty text when it has none). The ellipsis is green while the
/// menu is open.
class DropMenuWidget final : public QWidget {
    Q_OBJECT
public:
    /// `extraEntry` builds the last entry (the note-information block) at each opening.
    DropMenuWidget(QList<OperateGroup> groups, std::function<void(const QString&)> onSelect,
                   std::function<ExpandPopupMenuItem*()> extraEntry = {}, QWidget* parent = nullptr);

    [[nodiscard]] bool isOpen() const { return _open; }
    [[nodiscard]] ExpandDropdownButton* button() const { return _button; }
    [[nodiscard]] QWidget* face() const;

private:
    QList<QWidget*> buildEntries();
    void setOpen(bool open);

    QList<OperateGroup> _groups;
    std::function<void(const QString&)> _onSelect;
    std::function<ExpandPopupMenuItem*()> _extraEntry;
    ExpandDropdownButton* _button = nullptr;
    QLabel* _icon = nullptr;
    bool _open = false;
};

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

/// A note-information entry: folder, word count, creation and edit time, in 12 px grey.
[[nodiscard]] ExpandPopupMenuItem* noteInformationEntry(const QString& folderPath, int wordCount,
                                                        const QString& createTime, const QString& editTime,
                                                        bool hasGroups);

}  // namespace vorlen::controls
