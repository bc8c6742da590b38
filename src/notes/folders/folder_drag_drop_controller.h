#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <variant>

#include "db/folder/folder_node.h"
#include "notes/folders/drop_position.h"

namespace vorlen {

class Clock;
class FolderVivarController;
class ToastNotifier;

enum class DraggedDataType { folder, note };

/// The state of the folder or note drag in progress over the folder tree, and its drop through
/// the tree controller. Driven by the views' drag events (no blocking drag loop), so tests and
/// the rows share one path.
class FolderDragDropController final : public QObject {
    Q_OBJECT

public:
    static inline const QString kRefreshId = QStringLiteral("folder_drag_drop_refresh");
    static inline const QString kDragStateId = QStringLiteral("drag_state_change");
    static constexpr qint64 kFolderThrottleMs = 100;
    static constexpr qint64 kNoteThrottleMs = 50;

    /// What is dragged: a folder's copy or a note's unique id.
    using DraggedData = std::variant<db::FolderItem, QString>;

    /// `toasts` null: no toasts (no window to show them in).
    FolderDragDropController(FolderVivarController& tree, Clock& clock, ToastNotifier* toasts,
                             QObject* parent = nullptr);

    void startDrag(const DraggedData& data);
    void setDropTarget(const QString& targetId, DropPosition position);
    void clearDropTarget();
    /// Performs the drop on the current target; true when the move succeeded. Always ends the drag.
    QCoro::Task<bool> handleDrop();
    void endDrag();

    [[nodiscard]] bool dragState() const { return _dragState; }
    [[nodiscard]] std::optional<DraggedDataType> draggedType() const { return _draggedType; }
    [[nodiscard]] const std::optional<DraggedData>& draggedData() const { return _draggedData; }
    /// The dragged folder's id; empty when no folder is dragged.
    [[nodiscard]] QString draggedFolderId() const;
    [[nodiscard]] const std::optional<QString>& dropTargetId() const { return _dropTargetId; }
    [[nodiscard]] std::optional<DropPosition> dropPosition() const { return _dropPosition; }

    /// The copy of a row's folder that a folder drag carries.
    [[nodiscard]] static db::FolderItem draggedCopy(const db::FolderItem& row, qint64 actualCount);

Q_SIGNALS:
    void updated(const QStringList& ids);
    void dragStateChanged(bool dragging);

private:
    [[nodiscard]] bool _shouldSkipUpdate(const QString& targetId, DropPosition position) const;
    QCoro::Task<bool> _handleFolderDrop(const db::FolderItem& folder, const QString& target,
                                        DropPosition position);
    QCoro::Task<bool> _handleNoteDrop(const QString& uniqueId, const QString& target, DropPosition position);
    void _showErrorToast(const QString& message);
    void _updateDragState(bool dragging);

    FolderVivarController& _tree;
    Clock& _clock;
    ToastNotifier* _toasts;
    std::optional<DraggedData> _draggedData;
    std::optional<DraggedDataType> _draggedType;
    bool _dragState = false;
    std::optional<QString> _dropTargetId;
    std::optional<DropPosition> _dropPosition;
    std::optional<qint64> _lastUpdateTime;
};

}  // namespace vorlen
