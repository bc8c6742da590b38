/*
 * Sits between the folder section's views, the tree controller and the notes page. User actions go
 * to the tree first, and the notes page's filter or title is then adjusted to match; changes of
 * the notes filter come back through the onNotes methods, which only clear the tree's selection.
 * Each path ends in a signal with a refresh id for the views. The notes sink and the toasts may be
 * null, and their steps are then skipped.
 */
#include "notes/folders/folder_section_controller.h"

#include <QStringList>

#include "foundation/event_names.h"
#include "foundation/local_log.h"
#include "foundation/toast_notifier.h"
#include "foundation/toast_util.h"
#include "notes/folders/folder_notes_sink.h"
#include "notes/folders/folder_vivar_controller.h"

namespace vorlen {

namespace {

// Gives the part before the first colon: "sort_move:12:true" becomes "sort_move", and "pin" stays
// "pin".
QString kindOf(const QString& operation) {
    const qsizetype colon = operation.indexOf(u':');
    return colon < 0 ? operation : operation.left(colon);
}

}  // namespace

FolderSectionController::FolderSectionController(FolderVivarController& tree, FolderNotesSink* notes,
                                                 ToastNotifier* toasts, EventBus& bus, QObject* parent)
    : QObject(parent), _tree(tree), _notes(notes), _toasts(toasts), _bus(bus) {
    connect(&_tree, &FolderVivarController::changed, this, [this] { _signal(kRefreshId); });
    // The coroutine lambda takes the controller as a parameter, not a capture: parameters are
    // copied into the coroutine frame, whereas captures would die with the temporary lambda at the
    // first suspension.
    _initListener = onEvent(
        bus::folderInitComplete, this,
        [this] { [](FolderSectionController* s) -> QCoro::Task<> { co_await s->_loadFolders(); }(this); },
        _bus);
}

FolderSectionController::~FolderSectionController() {
    offEvent(bus::folderInitComplete, _initListener, _bus);
}

// Does not wait for the load, so the selection check can run before the folders have arrived. A
// selection is dropped when the notes page filters by no folder, so that the tree marks no folder
// the list does not follow.
void FolderSectionController::start() {
    [](FolderSectionController* s) -> QCoro::Task<> { co_await s->_loadFolders(); }(this);
    if (_notes && _notes->folderFilterId() == 0 && _tree.selectedFolderId()) {
        _tree.clearFolderSelection();
    }
}

// Expects the kind without its arguments; kinds not in the table, such as "sort_move", get the
// general text.
QString FolderSectionController::operationDescription(const QString& kind) {
    static const QHash<QString, QString> descriptions{
        {QStringLiteral("new"), QStringLiteral("创建文件夹")},
        {QStringLiteral("new_subfolder"), QStringLiteral("创建子文件夹")},
        {QStringLiteral("rename"), QStringLiteral("重命名文件夹")},
        {QStringLiteral("delete"), QStringLiteral("删除文件夹")},
        {QStringLiteral("move"), QStringLiteral("移动文件夹")},
        {QStringLiteral("pin"), QStringLiteral("置顶文件夹")},
        {QStringLiteral("unpin"), QStringLiteral("取消置顶文件夹")},
    };
    return descriptions.value(kind, QStringLiteral("文件夹操作"));
}

// Passes on the whole operation string, while the kind alone chooses the description and the
// follow-up on the notes page.
QCoro::Task<bool> FolderSectionController::performFolderOperation(const QString& folderId,
                                                                  const QString& operation,
                                                                  FolderOperationOptions options) {
    const QString kind = kindOf(operation);
    LogUtils::i(QStringLiteral("执行文件夹操作: ") + operationDescription(kind));
    const auto result = co_await handleOperateSelected(folderId, operation);
    if (!result) {
        // Every failure of the tree controller carries the message the user is to see.
        const QString text = result.error().message.remove(QStringLiteral("Exception: "));
        LogUtils::e(QStringLiteral("操作异常: ") + text);
        if (_toasts) {
            // The failure's own text wins; options.errorMessage is used only when that text is
            // empty, and the general text when neither exists.
            _toasts->showTopToast(
                text.isEmpty() ? options.errorMessage.value_or(QStringLiteral("操作失败")) : text,
                ToastUtil::kErrorIcon);
        }
        co_return false;
    }
    _signal(kRefreshId);
    _onFolderOperationSuccess(kind);
    // Success is silent unless the caller both leaves showSuccess on and supplies a message.
    if (options.showSuccess && options.successMessage && _toasts) {
        _toasts->showTopToast(*options.successMessage, ToastUtil::kSuccessIcon);
    }
    co_return true;
}

QCoro::Task<Result<>> FolderSectionController::handleOperateSelected(const QString& folderId,
                                                                     const QString& operation) {
    LogUtils::i(QStringLiteral("处理文件夹操作: id=%1, operation=%2").arg(folderId, operation));
    // A sorted move is written "sort_move:target:before". "sort_move:12:True" places the folder
    // before folder 12; any last part other than "true", in whatever case, places it after. With
    // fewer than three parts the string goes to the tree controller unchanged.
    const QStringList parts = operation.split(u':');
    Result<> result = Result<>::success();
    if (parts.size() >= 3 && parts[0] == QLatin1String("sort_move")) {
        result = co_await _tree.moveFolderWithSort(folderId, parts[1],
                                                   parts[2].toLower() == QLatin1String("true"));
    } else {
        result = co_await _tree.handleOperateSelected(folderId, operation);
    }
    // Signalled on failure as well, so the views redraw from the tree's state in both cases.
    _signal(kRefreshId);
    if (!result) {
        LogUtils::e(QStringLiteral("处理文件夹操作失败: ") + result.error().message);
    }
    co_return result;
}

void FolderSectionController::_onFolderOperationSuccess(const QString& kind) {
    if (!_notes) {
        return;
    }
    if (kind == QLatin1String("delete")) {
        // Looks the filtered folder up instead of comparing it with the deleted id, because it may
        // have gone along with a parent. If the list is filtered by 12 and the tree no longer
        // finds 12, the page returns to all notes.
        const qint64 filtered = _notes->folderFilterId();
        if (filtered != 0 && !_tree.findFolderById(QString::number(filtered))) {
            _notes->showAllNotes();
        }
    } else if (kind == QLatin1String("rename")) {
        // The title shows the filtered folder's path, so renaming a parent can change it too; it
        // is rebuilt whichever folder was renamed.
        if (_notes->shouldFilterByFolder()) {
            _notes->updateHeaderTitle();
        }
    }
}

// Works as a toggle: choosing the selected folder again clears the selection and shows all notes.
// An id the tree cannot find is logged and leaves the notes filter alone.
void FolderSectionController::selectFolder(const QString& folderId) {
    LogUtils::i(QStringLiteral("选择文件夹: id=") + folderId);
    if (_tree.selectedFolderId() == folderId) {
        _tree.clearFolderSelection();
        if (_notes) {
            _notes->showAllNotes();
        }
    } else {
        _tree.selectFolder(folderId);
        const auto* item = _tree.findFolderById(folderId);
        if (!item) {
            LogUtils::e(QStringLiteral("找不到ID为 ") + folderId + QStringLiteral(" 的文件夹"));
            return;
        }
        if (_notes) {
            _notes->filterByFolder(*item);
        }
    }
    _signal(kRefreshId);
}

void FolderSectionController::toggleFolderExpanded(const QString& folderId) {
    LogUtils::i(QStringLiteral("切换文件夹展开状态: id=") + folderId);
    _tree.toggleFolderExpanded(folderId);
    _signal(kRefreshId);
}

void FolderSectionController::toggleFolderSectionExpanded(bool expanded) {
    _tree.toggleFolderSectionExpanded(expanded);
    // Uses its own id, unlike the other methods here, so views can tell a folded section from a
    // changed tree.
    _signal(kSectionExpandId);
}

// Reacts only to leaving the folder filter, and does not call back into the notes page, which has
// already changed.
void FolderSectionController::onNotesFilterChanged(bool isFolderFilter) {
    if (!isFolderFilter) {
        _tree.clearFolderSelection();
        _signal(kRefreshId);
    }
}

void FolderSectionController::onNotesFolderFilterIdChanged(qint64 folderId) {
    LogUtils::i(QStringLiteral("ContentController文件夹选择已变更: %1").arg(folderId));
    // Only 0, meaning no folder, has an effect, and only while something is selected; other ids
    // are just logged.
    if (folderId == 0 && _tree.selectedFolderId()) {
        _tree.clearFolderSelection();
        _signal(kRefreshId);
    }
}

// Shared by start and the folderInitComplete listener; the refresh is signalled after the wait,
// when the load has finished.
QCoro::Task<> FolderSectionController::_loadFolders() {
    co_await _tree.loadFolders();
    _signal(kRefreshId);
}

}  // namespace vorlen
