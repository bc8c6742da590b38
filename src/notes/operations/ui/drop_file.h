#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QStackedLayout;

namespace vorlen::notes {

/// Wraps the note list: while files are dragged over it, it shows the invitation to drop them as
/// new notes; a drop hands the local paths to the callback. While a note is edited inline the
/// list takes no drag and no drop.
class DropFile final : public QWidget {
    Q_OBJECT

public:
    using DropCallback = std::function<void(const QStringList& paths)>;

    DropFile(QWidget* child, DropCallback onDrop, std::function<bool()> globalEditing,
             QWidget* parent = nullptr);

    [[nodiscard]] bool isDragging() const { return _dragging; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setDragging(bool on);

    DropCallback _onDrop;
    std::function<bool()> _globalEditing;
    QStackedLayout* _stack = nullptr;
    QWidget* _child = nullptr;
    QWidget* _overlay = nullptr;
    bool _dragging = false;
};

}  // namespace vorlen::notes
