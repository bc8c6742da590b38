/*
 * Keeps the state of one drag over the folder tree and turns its drop into a move by the tree
 * controller. startDrag records what is dragged, setDropTarget follows the pointer, and handleDrop
 * sends the move for a folder or a note and then calls endDrag. Views learn of changes through
 * updated and dragStateChanged. The dragged type steers the throttle, the allowed positions and
 * the error text, so it has to stay set until the drop is finished.
 */
#include "notes/folders/folder_drag_drop_controller.h"

#include "foundation/clock.h"
#include "foundation/local_log.h"
#include "foundation/result.h"
#include "foundation/toast_notifier.h"
#include "foundation/toast_util.h"
#include "notes/folders/folder_vivar_controller.h"

namespace vorlen {

FolderDragDropController::FolderDragDropController(FolderVivarController& tree, Clock& clock,
                                                   ToastNotifier* toasts, QObject* parent)
    : QObject(parent), _tree(tree), _clock(clock), _toasts(toasts) {}

// Carries over only the fields named here, and sets the level to 1 however deep the row sits. An
// actualCount below 1 counts as unknown: with a row count of 3, an actualCount of 5 gives 5, and 0
// gives 3.
db::FolderItem FolderDragDropController::draggedCopy(const db::FolderItem& row, qint64 actualCount) {
    db::FolderItem copy;
    copy.id = row.id;
    copy.name = row.name;
    copy.count = actualCount >= 1 ? actualCount : row.count;
    copy.expanded = row.expanded;
    copy.selected = row.selected;
    copy.level = 1;
    return copy;
}

// A note drag also gives an empty string, so rows can compare their id with it without asking for
// the type.
QString FolderDragDropController::draggedFolderId() const {
    if (_draggedData && std::holds_alternative<db::FolderItem>(*_draggedData)) {
        return std::get<db::FolderItem>(*_draggedData).id;
    }
    return {};
}

void FolderDragDropController::startDrag(const DraggedData& data) {
    _draggedData = data;
    const bool folder = std::holds_alternative<db::FolderItem>(data);
    _draggedType = folder ? DraggedDataType::folder : DraggedDataType::note;
    // The conditional evaluates only the std::get that matches the variant; the other one would
    // throw.
    LogUtils::d(QStringLiteral("开始拖动: 类型=%1, 数据=%2")
                    .arg(folder ? QStringLiteral("folder") : QStringLiteral("note"),
                         folder ? std::get<db::FolderItem>(data).id : std::get<QString>(data)));
    _updateDragState(true);
}

// Only a repeat of the same target and position is throttled; a change goes through at once. If
// the last update was at 1000 ms, a repeat at 1060 ms is skipped for a folder (60 < 100) but
// passes for a note (60 >= 50).
bool FolderDragDropController::_shouldSkipUpdate(const QString& targetId, DropPosition position) const {
    if (_dropTargetId != targetId || _dropPosition != position || !_lastUpdateTime) {
        return false;
    }
    const qint64 elapsed = _clock.monotonicMs() - *_lastUpdateTime;
    const qint64 limit = _draggedType == DraggedDataType::note ? kNoteThrottleMs : kFolderThrottleMs;
    return elapsed < limit;
}

void FolderDragDropController::setDropTarget(const QString& targetId, DropPosition position) {
    if (_shouldSkipUpdate(targetId, position)) {
        return;
    }
    // Moving from the middle of the current target to its edge removes the mark, because the edges
    // mean above and below.
    if (_draggedType == DraggedDataType::note && position != DropPosition::inside) {
        // A note can only be dropped inside a folder.
        if (_dropTargetId == targetId && _dropPosition == DropPosition::inside) {
            clearDropTarget();
        }
        return;
    }
    // By now a note is always inside, and a folder may take any position. With no drag under way,
    // only an inside position is stored.
    if (position == DropPosition::inside || _draggedType == DraggedDataType::folder) {
        _dropTargetId = targetId;
        _dropPosition = position;
    }
    _lastUpdateTime = _clock.monotonicMs();
    Q_EMIT updated({kRefreshId});
}

void FolderDragDropController::clearDropTarget() {
    _dropTargetId.reset();
    _dropPosition.reset();
    _lastUpdateTime.reset();
    Q_EMIT updated({kRefreshId});
}

// Resets the fields directly instead of through clearDropTarget, so updated is emitted once, and
// only after everything is cleared: slots already see that no drag is left.
void FolderDragDropController::endDrag() {
    LogUtils::d(QStringLiteral("结束拖动"));
    _draggedData.reset();
    _draggedType.reset();
    _dropTargetId.reset();
    _dropPosition.reset();
    _lastUpdateTime.reset();
    _updateDragState(false);
}

void FolderDragDropController::_updateDragState(bool dragging) {
    _dragState = dragging;
    Q_EMIT dragStateChanged(dragging);
    Q_EMIT updated({kRefreshId, kDragStateId});
}

// A drop without data, target or position moves nothing, but still ends the drag so that the views
// leave the drag state.
QCoro::Task<bool> FolderDragDropController::handleDrop() {
    if (!_draggedData || !_dropTargetId || !_dropPosition) {
        LogUtils::w(QString::fromUtf8("拖放数据不完整，忽略放置"));
        endDrag();
        co_return false;
    }
    // Copies: a drag started while the move waits for the server replaces the members.
    const DraggedData data = *_draggedData;
    const QString target = *_dropTargetId;
    const DropPosition position = *_dropPosition;
    bool done = false;
    // The handlers take these by reference and use them after their own waits, so the copies must
    // live in this frame until the handler returns.
    if (_draggedType == DraggedDataType::folder) {
        done = co_await _handleFolderDrop(std::get<db::FolderItem>(data), target, position);
    } else {
        done = co_await _handleNoteDrop(std::get<QString>(data), target, position);
    }
    endDrag();
    co_return done;
}

QCoro::Task<bool> FolderDragDropController::_handleFolderDrop(const db::FolderItem& folder,
                                                              const QString& target, DropPosition position) {
    LogUtils::d(QStringLiteral("处理文件夹放置: 文件夹ID=%1, 目标ID=%2, 位置=%3")
                    .arg(folder.id, target)
                    .arg(static_cast<int>(position)));
    Result<> moved = Result<>::success();
    if (position == DropPosition::inside) {
        moved = co_await _tree.moveFolder(folder.id, target);
    } else {
        // The last argument is true to place the folder before the target and false to place it
        // after.
        moved = co_await _tree.moveFolderWithSort(folder.id, target, position == DropPosition::above);
    }
    if (!moved) {
        LogUtils::e(QStringLiteral("拖放操作失败: ") + moved.error().message);
        _showErrorToast(moved.error().message);
        co_return false;
    }
    co_return true;
}

// Moves the note as a batch of one. The position is checked again here because the handler relies
// on the target being the folder itself, not a place beside it.
QCoro::Task<bool> FolderDragDropController::_handleNoteDrop(const QString& uniqueId, const QString& target,
                                                            DropPosition position) {
    if (position != DropPosition::inside) {
        LogUtils::w(QString::fromUtf8("笔记只能放入文件夹内"));
        co_return false;
    }
    LogUtils::d(QStringLiteral("处理笔记放置: 笔记Unique ID=%1, 目标文件夹ID=%2").arg(uniqueId, target));
    bool ok = false;
    // The tree uses string ids but the batch move takes a number: "12" becomes 12, while text that
    // is no integer stops here with a toast and no move.
    const qint64 folderId = target.toLongLong(&ok);
    if (!ok) {
        LogUtils::e(QString::fromUtf8("拖放操作失败: 无效的目标文件夹ID"));
        _showErrorToast(QStringLiteral("无效的目标文件夹ID"));
        co_return false;
    }
    QStringList ids;  // no braced list: its backing array cannot live in a coroutine frame here
    ids.append(uniqueId);
    const auto moved = co_await _tree.batchMoveFolderNotes(1, folderId, ids);
    if (!moved) {
        LogUtils::e(QStringLiteral("拖放操作失败: ") + moved.error().message);
        _showErrorToast(moved.error().message);
        co_return false;
    }
    LogUtils::d(QStringLiteral("笔记 %1 移动到文件夹 %2 成功").arg(uniqueId, target));
    if (_toasts) {
        _toasts->showTopToast(QStringLiteral("移动成功"), ToastUtil::kSuccessIcon);
    }
    co_return true;
}

// Picks the prefix by the dragged type, so it must run before endDrag resets it; afterwards only
// the general prefix would be left.
void FolderDragDropController::_showErrorToast(const QString& message) {
    if (!_toasts) {
        return;
    }
    QString text = message;
    text.remove(QStringLiteral("Exception: "));
    QString prefix = QStringLiteral("操作失败: ");
    if (_draggedType == DraggedDataType::folder) {
        prefix = QStringLiteral("移动文件夹失败: ");
    } else if (_draggedType == DraggedDataType::note) {
        prefix = QStringLiteral("移动笔记失败: ");
    }
    // Avoids a doubled prefix: in a note drag "x" becomes "移动笔记失败: x", and a message that already
    // starts that way is shown as it is.
    _toasts->showTopToast(text.startsWith(prefix) ? text : prefix + text, ToastUtil::kErrorIcon);
}

}  // namespace vorlen
