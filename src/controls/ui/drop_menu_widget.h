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

/// A note-information entry: folder, word count, creation and edit time, in 12 px grey.
[[nodiscard]] ExpandPopupMenuItem* noteInformationEntry(const QString& folderPath, int wordCount,
                                                        const QString& createTime, const QString& editTime,
                                                        bool hasGroups);

}  // namespace vorlen::controls
