#pragma once

#include <QList>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "controls/menu_entries.h"

namespace vorlen::controls {

/// Turns a right click on a note into a context menu of note operations; over a note image the
/// four image operations replace them. The choice travels with the copy type of the moment the
/// menu opened.
class ContextualMenuArea final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::function<QList<OperateItem>()> items;
        std::function<void(const QString& value, std::optional<CopyType> copyType)> onSelect;
        std::function<void()> onClosed;
        /// The process's current copy type (image while the pointer is on a note image).
        std::function<std::optional<CopyType>()> copyType;
        /// Whether the area lies inside the note detail page (which has menus of its own).
        bool insideNoteDetail = false;
        /// Asked first on every release; true: handled elsewhere, no menu.
        std::function<bool()> secondaryClickConsumer;
    };

    ContextualMenuArea(QWidget* child, Options options, QWidget* parent = nullptr);

    void setDisabled(bool disabled) { _disabled = disabled; }
    /// The menu of the last right click while it is open.
    [[nodiscard]] QMenu* openMenu() const { return _menu; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void press(const QMouseEvent& event);
    void release(const QMouseEvent& event);

    Options _options;
    bool _disabled = false;
    bool _rightButton = false;
    QPointer<QMenu> _menu;
};

}  // namespace vorlen::controls
