/*
 * Drives a dialog that either moves notes into a chosen folder or, in pick mode, hands that folder
 * to a callback. open() resets the expand map and loads the recent folders; a selection then comes
 * from a row, a recent chip or a newly created folder, and handleConfirm() acts on it. A move goes
 * through _moveNotes() to the tree controller, and a success puts the folder at the head of the
 * stored recent ids. Confirm, chip tap and cancel share _submitting, so they are ignored while a
 * move is pending. Folders are looked up by id in the tree, whose items a reload replaces.
 */
#include "notes/folders/folder_select_controller.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>
#include <functional>

#include "foundation/key_value_store.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/result.h"
#include "foundation/toast_notifier.h"
#include "foundation/toast_util.h"
#include "notes/folders/folder_vivar_controller.h"

namespace vorlen {

namespace {

void collect(const QList<db::FolderItem>& items, QSet<QString>& ids) {
    for (const auto& item : items) {
        ids.insert(item.id);
        collect(item.children, ids);
    }
}

/// The ids from the top level down to `id`; empty when it is not in `items`.
bool pathTo(const QList<db::FolderItem>& items, const QString& id, QStringList& path) {
    for (const auto& item : items) {
        // The id goes on before the subtree is searched and comes off again when nothing below
        // matches, so on success just the chain is left: in a tree 1 > 2 > 3, looking for 3 ends
        // with [1, 2, 3].
        path.append(item.id);
        if (item.id == id || pathTo(item.children, id, path)) {
            return true;
        }
        path.removeLast();
    }
    return false;
}

}  // namespace

FolderSelectController::FolderSelectController(FolderVivarController& tree, KeyValueStore& store,
                                               ToastNotifier* toasts, FolderSelectRequest request,
                                               QObject* parent)
    : QObject(parent), _tree(tree), _store(store), _toasts(toasts), _request(std::move(request)) {}

QString FolderSelectController::_storeKey() const {
    return _tree.userKey(kRecentKey);
}

void FolderSelectController::open() {
    _expand.clear();
    for (const auto& id : collectFolderIds()) {
        _expand.insert(id, false);
    }
    _loadAndSanitizeRecentFolders();
    Q_EMIT changed();
}

QString FolderSelectController::descriptionText() const {
    if (pickMode()) {
        return QStringLiteral("移动到文件夹");
    }
    if (!_request.sourceTag.isEmpty()) {
        return QStringLiteral("将所选标签 ") + descriptionEmphasis() + QStringLiteral(" 内全部笔记移动到");
    }
    return QStringLiteral("将 ") + descriptionEmphasis() + QStringLiteral(" 条笔记移动到");
}

QString FolderSelectController::descriptionEmphasis() const {
    if (pickMode()) {
        return {};
    }
    if (!_request.sourceTag.isEmpty()) {
        return u'#' + _request.sourceTag;
    }
    // A batch without a list counts as 0. Blank entries of a list are counted too, since they
    // stand for notes without a unique id.
    const qsizetype n = _request.isBatch ? (_request.notesList ? _request.notesList->size() : 0) : 1;
    return QString::number(n);
}

QStringList FolderSelectController::storedRecentIds() const {
    QStringList ids;
    // A missing key reads as an empty array, and a stored value of another type gives the same
    // empty list.
    const QJsonValue stored = _store.get(_storeKey(), QJsonArray());
    if (!stored.isArray()) {
        return ids;
    }
    for (const auto& v : stored.toArray()) {
        if (v.isString()) {
            ids.append(v.toString());
        }
    }
    return ids;
}

void FolderSelectController::_loadAndSanitizeRecentFolders() {
    _recent.clear();
    const QStringList stored = storedRecentIds();
    QJsonArray kept;
    for (const auto& id : stored) {
        if (const auto* item = _tree.findFolderById(id)) {
            kept.append(id);
            // _recent holds copies, which stay usable after a reload replaces the items that
            // findFolderById() points into.
            _recent.append(*item);
        }
    }
    // `kept` is `stored` minus the ids the tree no longer has, so equal sizes mean nothing was
    // dropped and the write can be skipped.
    if (kept.size() != stored.size()) {
        _store.put(_storeKey(), kept);
    }
}

void FolderSelectController::_recordRecentFolder(const QString& id) {
    QStringList ids = storedRecentIds();
    // Removing before prepending moves a known id to the front instead of listing it twice:
    // recording 8 in [5, 8, 3] gives [8, 5, 3]. The loop below then cuts the list at kMaxRecent,
    // so the oldest id falls off.
    ids.removeOne(id);
    ids.prepend(id);
    QJsonArray out;
    for (qsizetype i = 0; i < ids.size() && i < kMaxRecent; ++i) {
        out.append(ids[i]);
    }
    _store.put(_storeKey(), out);
}

void FolderSelectController::selectFolder(const QString& id) {
    // An id the tree does not hold leaves the earlier selection in place and sends no signal.
    if (!_tree.findFolderById(id)) {
        return;
    }
    _selectedId = id;
    Q_EMIT changed();
}

void FolderSelectController::chooseRow(const QString& id) {
    selectFolder(id);
    sendPoint(PointActionType::folderMoveDialogFolderClick);
}

void FolderSelectController::newFolderClicked() {
    sendPoint(PointActionType::folderMoveDialogNewFolderClick);
}

void FolderSelectController::cancel() {
    if (_submitting) {
        return;
    }
    sendPoint(PointActionType::folderMoveDialogCancelClick);
    Q_EMIT finished(false);
}

void FolderSelectController::toggleDialogExpand(const QString& id) {
    // An id without an entry counts as collapsed, so its first toggle expands it. The tree
    // controller's own expand states are not touched.
    _expand.insert(id, !_expand.value(id, false));
    Q_EMIT changed();
}

QSet<QString> FolderSelectController::collectFolderIds() const {
    QSet<QString> ids;
    collect(_tree.folders(), ids);
    return ids;
}

QString FolderSelectController::selectCreatedFolder(const QSet<QString>& idsBefore, const QString& name) {
    // `idsBefore` has to be taken before the folder is created; what the tree holds beyond it now
    // is new.
    const QSet<QString> now = collectFolderIds();
    QStringList fresh;
    for (const auto& id : now) {
        if (!idsBefore.contains(id)) {
            fresh.append(id);
        }
    }
    QString chosen;
    if (fresh.isEmpty()) {
        // With nothing new in the tree, the folder that the tree controller highlights is taken,
        // which its create step sets.
        chosen = _tree.highlightedFolderId().value_or(QString());
    } else {
        // A set has no fixed order, so sorting makes the fallback repeatable. It is text order:
        // "10" comes before "9". A new folder with the wanted name wins over it.
        std::sort(fresh.begin(), fresh.end());
        chosen = fresh.first();
        for (const auto& id : fresh) {
            const auto* item = _tree.findFolderById(id);
            if (item && item->name == name) {
                chosen = id;
                break;
            }
        }
    }
    if (chosen.isEmpty() || !_tree.findFolderById(chosen)) {
        return {};
    }
    QStringList path;
    pathTo(_tree.folders(), chosen, path);
    // Stops one short of the end, so the ancestors open and the chosen folder keeps its own state:
    // [1, 2, 3] expands 1 and 2.
    for (qsizetype i = 0; i + 1 < path.size(); ++i) {
        _expand.insert(path[i], true);
    }
    selectFolder(chosen);
    Q_EMIT scrollToFolderRequested(chosen);
    return chosen;
}

QCoro::Task<> FolderSelectController::handleRecentChipTap(const db::FolderItem& folder) {
    if (_submitting) {
        co_return;
    }
    if (!_tree.findFolderById(folder.id)) {
        if (_toasts) {
            _toasts->showTopToast(QString::fromUtf8("该文件夹已不存在"), ToastUtil::kErrorIcon);
        }
        // `folder` may refer to an element of _recent, which recentFolders() hands out by
        // reference. The id is copied because removeIf() moves and destroys elements while it
        // compares.
        const QString gone = folder.id;
        _recent.removeIf([&](const db::FolderItem& item) { return item.id == gone; });
        Q_EMIT changed();
        co_return;
    }
    selectFolder(folder.id);
    sendPoint(PointActionType::folderMoveDialogFolderClick);
    co_await handleConfirm();
}

QCoro::Task<> FolderSelectController::handleConfirm() {
    if (!_selectedId || _submitting) {
        co_return;
    }
    const auto* selected = _tree.findFolderById(*_selectedId);
    if (!selected) {
        co_return;
    }
    // Set before changed(), so views that refresh on the signal already see canConfirm() as false.
    _submitting = true;
    Q_EMIT changed();
    if (pickMode()) {
        // Copied because the pointer leads into the tree and would dangle if the callback caused a
        // reload.
        const db::FolderItem item = *selected;
        _recordRecentFolder(item.id);
        _request.submitFolderIdCall(item);
        _submitting = false;
        Q_EMIT finished(true);
        co_return;
    }
    bool ok = false;
    const qint64 folderId = _selectedId->toLongLong(&ok);
    QStringList ids;
    if (_request.isBatch) {
        for (const auto& id : _request.notesList.value_or(QStringList())) {
            if (!id.isEmpty()) {
                ids.append(id);
            }
        }
    } else if (!_request.noteUniqueId.isEmpty()) {
        ids.append(_request.noteUniqueId);
    }
    // The controller may go while the move is on its way (its window's end): nothing more then.
    QPointer<FolderSelectController> self(this);
    // An id that is not a number becomes -1, which _moveNotes() turns into an error before any
    // request is sent.
    auto moving = _moveNotes(ok ? folderId : -1, ids);
    const bool moved = co_await moving;
    if (!self) {
        co_return;
    }
    _submitting = false;
    Q_EMIT finished(moved);
}

QCoro::Task<bool> FolderSelectController::_moveNotes(qint64 folderId, QStringList uniqueIds) {
    QString error;
    if (folderId < 0) {
        error = QString::fromUtf8("无效的目标文件夹ID");
    } else if (uniqueIds.isEmpty()) {
        error = QString::fromUtf8("没有有效的笔记ID进行移动");
    } else {
        LogUtils::d(
            QStringLiteral("准备移动笔记: %1 到文件夹 ID: %2").arg(uniqueIds.join(',')).arg(folderId));
        QPointer<FolderSelectController> self(this);
        QPointer<FolderVivarController> tree(&_tree);
        auto moving = _tree.batchMoveFolderNotes(1, folderId, uniqueIds);
        const auto moved = co_await moving;
        // The recent list needs both objects, as its key is built by the tree controller. If
        // either is gone, the outcome is returned without the follow-up steps.
        if (!self || !tree) {
            co_return static_cast<bool>(moved);
        }
        if (moved) {
            _recordRecentFolder(QString::number(folderId));
            if (_toasts) {
                _toasts->showTopToast(QString::fromUtf8("移动成功"), ToastUtil::kSuccessIcon);
            }
            sendPoint(PointActionType::folderMoveDialogConfirmClick);
            co_return true;
        }
        error = moved.error().message;
    }
    error.remove(QString::fromUtf8("Exception: "));
    LogUtils::e(QString::fromUtf8("移动笔记时发生错误: ") + error);
    if (_toasts) {
        _toasts->showTopToast(QString::fromUtf8("移动操作失败: ") + error, ToastUtil::kErrorIcon);
    }
    co_return false;
}

}  // namespace vorlen
