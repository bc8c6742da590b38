/*
 * Keeps the folder tree in memory together with its view state: selection, expansion, highlight
 * and note counts. loadFolders() rebuilds the tree from the database helper and lays counts and
 * expand states over the new items, so pointers into the old tree must not outlive it. A folder
 * change checks its input, sends a request, and writes locally and reloads after a reply with code
 * 200. handleOperateSelected() turns an operation text into one of these changes. Views follow
 * through updated(), which names what to redraw, and changed().
 */
#include "notes/folders/folder_vivar_controller.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPointer>

#include <exception>
#include <functional>

#include "db/folder/folder_helper.h"
#include "db/pull_guard.h"
#include "foundation/clock.h"
#include "foundation/event_names.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"
#include "models/folder_create_sync_model.h"
#include "notes/folders/folder_notes_sink.h"
#include "sync/handlers/folder_send_sync.h"
#include "sync/handlers/folder_sync_operate.h"

namespace vorlen {

namespace {

// The section's flag is stored under this bare key, whoever is signed in, while the folders'
// expand states go through userKey().
const QString kSectionKey = QStringLiteral("folder_section_expanded");
const QString kExpandKey = QStringLiteral("folder_expand_states");

/// Every item of `items` at every depth, parents before their children.
void walk(QList<db::FolderItem>& items, const std::function<void(db::FolderItem&)>& fn) {
    for (auto& item : items) {
        fn(item);
        walk(item.children, fn);
    }
}

// Searches depth first and returns a pointer into `items`, or null. The pointer holds until the
// list is replaced, as loadFolders() does with _folders.
const db::FolderItem* find(const QList<db::FolderItem>& items, const QString& id) {
    for (const auto& item : items) {
        if (item.id == id) {
            return &item;
        }
        if (const auto* found = find(item.children, id)) {
            return found;
        }
    }
    return nullptr;
}

/// The reply's message, or `fallback` when it has none.
QString replyMessage(const FolderSendResult& result, const QString& fallback) {
    const QString message = result.response.message.value_or(QString());
    return message.isEmpty() ? fallback : message;
}

Error invalid(const QString& message) {
    return Error{ErrorCode::kInvalid, message};
}

/// A failed step of a change: logged with the operation's prefix, then failed with it.
Result<> failWith(const QString& logPrefix, const QString& prefix, const Error& error) {
    // The log and the returned error may carry different prefixes, as in moveFolderWithSort(). The
    // error code is passed on unchanged, so callers can still branch on it.
    LogUtils::e(logPrefix + error.message);
    return Result<>::failure(Error{error.code, prefix + error.message});
}

/// The reply of a refused request, logged with `syncLog`.
Error refused(const FolderSendResult& result, const QString& syncLog, const QString& fallback) {
    // The log gets the reply's own message, even when it is empty; the fallback text goes into the
    // returned error.
    LogUtils::e(syncLog + result.response.message.value_or(QString()));
    return Error{result.response.code.value_or(ErrorCode::kUnknown), replyMessage(result, fallback)};
}

bool accepted(const FolderSendResult& result) {
    // A reply without a code counts as 0 and therefore as refused.
    return result.response.code.value_or(0) == 200;
}

}  // namespace

// Reads an id text as a number and gives 0 for anything that is not one: " 42 " gives 42, "abc"
// gives 0. Rename, delete and the folder moves refuse results below 1, so 0 serves as "no valid
// id".
qint64 folderIdNumber(const QString& id) {
    bool ok = false;
    const qint64 n = id.trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

FolderVivarController::FolderVivarController(FolderVivarDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

FolderVivarController::~FolderVivarController() = default;

void FolderVivarController::start() {
    // Both stored states are read before the load, because loadFolders() copies the expand states
    // onto the new items. In the other order the first tree would come up collapsed.
    _loadFolderSectionExpandState();
    _loadFolderExpandStates();
    // The lambda takes `self` as a parameter because a coroutine keeps its parameters in its own
    // frame, while the captures of a temporary lambda are gone once the full expression ends.
    [](FolderVivarController* self) -> QCoro::Task<> { co_await self->loadFolders(); }(this);
}

QString FolderVivarController::userKey(const QString& key) const {
    // The user is asked for at each call, so keys follow a change of user. For user "7",
    // "folder_expand_states" becomes "folder_expand_states_7"; without a user the key stays bare.
    const QString user = _deps.userId ? _deps.userId() : QString();
    return user.isEmpty() ? key : key + u'_' + user;
}

void FolderVivarController::_update(const QStringList& ids) {
    if (!ids.isEmpty()) {
        Q_EMIT updated(ids);
    }
    _notifyListeners();
}

void FolderVivarController::_notifyListeners() {
    // Appends the current length, giving 0, 1, 2 and so on, so the list differs after each
    // notification.
    _ticks.append(static_cast<int>(_ticks.size()));
    Q_EMIT changed();
}

QCoro::Task<> FolderVivarController::loadFolders() {
    try {
        std::optional<qint64> selected;
        // The selection is passed on as a number. An id that does not parse as one leaves it unset
        // for the tree builder, while _selectedFolderId itself stays.
        if (_selectedFolderId) {
            bool ok = false;
            const qint64 n = _selectedFolderId->toLongLong(&ok);
            if (ok) {
                selected = n;
            }
        }
        const auto tree = _deps.helper.buildFolderTree(selected);
        QList<db::FolderItem> items;
        items.reserve(tree.size());
        for (const auto& node : tree) {
            items.append(db::FolderHelper::adaptToFolderItem(node));
        }
        // Assigned after all nodes are converted, so an exception up to here leaves the old tree
        // in place.
        _folders = std::move(items);
        // The new items get their counts and expand states before _update(), so views do not draw
        // a half-filled tree. The result is not needed, as the refresh follows anyway.
        _applyNoteCounts();
        _restoreFolderExpandStates();
        _update({kRefreshId});
        _lastLoadTime = QDateTime::currentDateTime();
        Q_EMIT lastLoadTimeChanged(_lastLoadTime);
    } catch (const std::exception& e) {
        // The exception ends here, so a caller awaiting the reload carries on. A change that was
        // already accepted still ends as a success when just the reload fails.
        LogUtils::e(QStringLiteral("加载文件夹失败: ") + QString::fromUtf8(e.what()));
    }
    co_return;
}

const db::FolderItem* FolderVivarController::findFolderById(const QString& id) const {
    return find(_folders, id);
}

db::FolderItem* FolderVivarController::_findFolder(const QString& id) {
    // The cast is valid because _folders is not const and neither is this method; it lets both
    // lookups share one search.
    return const_cast<db::FolderItem*>(find(_folders, id));
}

QString FolderVivarController::getFolderNameById(qint64 id) const {
    if (id <= 0) {
        return {};
    }
    const auto* item = findFolderById(QString::number(id));
    return item ? item->name : QString();
}

QString FolderVivarController::_buildFullPath(const db::FolderItem& item) const {
    // The tree builder cuts parent cycles, so the walk up ends.
    QString path = item.name;
    const db::FolderItem* current = &item;
    while (current->parentId > 0) {
        const auto* parent = findFolderById(QString::number(current->parentId));
        // A parent that is not in the tree ends the walk, and the path then starts at the highest
        // folder found. Otherwise C in B in A gives "A/B/C".
        if (!parent || parent == &item) {
            break;
        }
        path = parent->name + u'/' + path;
        current = parent;
    }
    return path;
}

QString FolderVivarController::getFullFolderPath(qint64 id, bool addPrefix) const {
    if (id <= 0) {
        return {};
    }
    const auto* item = findFolderById(QString::number(id));
    if (!item) {
        return {};
    }
    const QString path = _buildFullPath(*item);
    return addPrefix ? u'/' + path : path;
}

// Tells whether `targetId` lies in the subtree of `folderId`, the folder itself included, by
// climbing from the target. With 1 > 2 > 3, ("1", "3") is true and ("3", "1") is false, so the
// argument order matters. An unknown target gives false unless the two ids are equal.
bool FolderVivarController::_isDescendantOf(const QString& folderId, const QString& targetId) const {
    if (folderId == targetId) {
        return true;
    }
    const auto* current = findFolderById(targetId);
    // Ends the climb after 10000 steps, so a loop among the parent ids cannot hang it.
    int guard = 0;
    while (current && current->parentId > 0 && guard++ < 10000) {
        const QString parentId = QString::number(current->parentId);
        if (parentId == folderId) {
            return true;
        }
        current = findFolderById(parentId);
    }
    return false;
}

void FolderVivarController::selectFolder(const QString& id) {
    if (_selectedFolderId == id) {
        return;
    }
    _selectedFolderId = id;
    // The items' flags mirror _selectedFolderId and have to change with it. An id that is not in
    // the tree is still kept as the selection but marks no item.
    walk(_folders, [&](db::FolderItem& item) { item.selected = item.id == id; });
    _update({kRefreshId});
}

void FolderVivarController::clearFolderSelection() {
    _selectedFolderId.reset();
    walk(_folders, [](db::FolderItem& item) { item.selected = false; });
    _update({kRefreshId});
}

void FolderVivarController::toggleFolderExpanded(const QString& id) {
    auto* item = _findFolder(id);
    if (!item) {
        LogUtils::w(QStringLiteral("无法切换不存在的文件夹状态: id=") + id);
        return;
    }
    // The state lives on the item for the views and in _expandStates for the next loadFolders(),
    // which builds new items. Changing the item alone would be lost at the next reload.
    item->expanded = !item->expanded;
    _expandStates.insert(id, item->expanded);
    _saveFolderExpandStates();
    _update({kRefreshId});
}

void FolderVivarController::ensureFolderExpanded(const QString& id) {
    auto* item = _findFolder(id);
    if (!item) {
        LogUtils::w(QStringLiteral("无法确保展开不存在的文件夹: id=") + id);
        return;
    }
    // A folder that is already open causes no store write and no signal.
    if (item->expanded) {
        return;
    }
    item->expanded = true;
    _expandStates.insert(id, true);
    _saveFolderExpandStates();
    _update({kRefreshId});
}

void FolderVivarController::toggleFolderSectionExpanded(bool expanded) {
    _sectionExpanded = expanded;
    _update({kSectionExpandId});
    _deps.store.put(kSectionKey, expanded);
}

void FolderVivarController::highlightFolder(const QString& id) {
    // Highlighting the same id again neither signals nor starts another delay. The id need not be
    // in the tree yet: _create() calls this before its reload.
    if (_highlightedFolderId == id) {
        return;
    }
    _highlightedFolderId = id;
    _update({kRefreshId});
    // Not cancelled by a later highlight: the first delay clears whatever is highlighted then.
    _deps.clock.schedule(kHighlightMs, this, [this] {
        _highlightedFolderId.reset();
        _update({kRefreshId});
    });
}

namespace {

bool setCounts(QList<db::FolderItem>& items, const QHash<qint64, qint64>& counts) {
    bool changed = false;
    for (auto& item : items) {
        // A folder missing from `counts` gets 0. The number covers the folder's own entry; those
        // of its subfolders are not added to it.
        const qint64 count = counts.value(folderIdNumber(item.id), 0);
        changed = changed || item.count != count;
        item.count = count;
        // The recursive call stands left of the || on purpose. The other way round, the first
        // changed count would short-circuit it and leave the children's counts unset.
        changed = setCounts(item.children, counts) || changed;
    }
    return changed;
}

}  // namespace

bool FolderVivarController::_applyNoteCounts() {
    if (!_deps.noteCounts) {
        return false;
    }
    const std::optional<QHash<qint64, qint64>> counts = _deps.noteCounts();
    // No value means the counts are not known, so the shown numbers stay. An empty hash is
    // different: it sets every folder to 0.
    return counts && setCounts(_folders, *counts);
}

void FolderVivarController::refreshNoteCounts() {
    if (_applyNoteCounts()) {
        _update({kRefreshId});
    }
}

void FolderVivarController::followNoteChanges(EventBus& bus) {
    onEvent(
        bus::dbDataChange, this,
        [this](const QVariantMap& change) {
            if (change.value(QStringLiteral("table")).toString() != QLatin1String("TABLE_NOTE_LIST")) {
                return;
            }
            // Each matching change cancels the waiting timer and starts a new one, so a burst of
            // note writes ends in one recount, kCountDebounceMs after the last of them.
            if (_countTimer) {
                _deps.clock.cancel(*_countTimer);
            }
            _countTimer = _deps.clock.schedule(kCountDebounceMs, this, [this] {
                // Cleared first, so a later change does not try to cancel a timer that has already
                // fired.
                _countTimer.reset();
                refreshNoteCounts();
            });
        },
        bus);
}

void FolderVivarController::refreshFolderCount(const QString& id) {
    if (auto* item = _findFolder(id)) {
        // Raises the number in memory without asking for real counts; the next counts applied
        // overwrite it.
        item->count += 1;
    }
    _update({kRefreshId});
}

void FolderVivarController::_loadFolderSectionExpandState() {
    // The first `true` covers a missing key, the second a stored value that is not a boolean, so
    // the section starts open in both cases.
    _sectionExpanded = _deps.store.get(kSectionKey, true).toBool(true);
}

void FolderVivarController::_loadFolderExpandStates() {
    // Cleared before reading, so a value that cannot be read leaves every folder collapsed instead
    // of keeping earlier states.
    _expandStates.clear();
    // The states are stored as JSON text inside a string, such as {"12":true,"15":false}, and not
    // as a JSON object; _saveFolderExpandStates() writes the same form.
    const QJsonValue stored = _deps.store.get(userKey(kExpandKey), QStringLiteral("{}"));
    if (!stored.isString()) {
        LogUtils::e(QStringLiteral("加载文件夹展开状态失败 (JSON decode): not a text"));
        return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        LogUtils::e(QStringLiteral("加载文件夹展开状态失败 (JSON decode): ") +
                    (error.error != QJsonParseError::NoError ? error.errorString()
                                                             : QStringLiteral("not an object")));
        return;
    }
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        _expandStates.insert(it.key(), it.value().toBool(false));
    }
}

// Rebuilds the map and the stored text from the tree in memory, so ids that have left the tree
// drop out of both. `without` leaves out one folder that is about to go but is still in the tree.
void FolderVivarController::_saveFolderExpandStates(const QString& without) {
    QHash<QString, bool> states;
    QJsonObject object;
    // extractStates: every item of the tree as it is in memory now.
    walk(_folders, [&](db::FolderItem& item) {
        if (item.id == without) {
            return;
        }
        states.insert(item.id, item.expanded);
        object.insert(item.id, item.expanded);
    });
    _expandStates = std::move(states);
    _deps.store.put(userKey(kExpandKey),
                    QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void FolderVivarController::_restoreFolderExpandStates() {
    // A folder without a stored state, such as one just created, comes up collapsed.
    walk(_folders, [&](db::FolderItem& item) { item.expanded = _expandStates.value(item.id, false); });
}

QCoro::Task<Result<>> FolderVivarController::handleOperateSelected(const QString& folderId,
                                                                   const QString& operation) {
    // Splits at the first colon, so a name may contain more of them: "rename:a:b" gives the kind
    // "rename" and the parameter "a:b". "delete" needs no parameter, and for "move" the parameter
    // is the new parent's id.
    const qsizetype colon = operation.indexOf(u':');
    const QString kind = colon < 0 ? operation : operation.left(colon);
    const QString param = colon < 0 ? QString() : operation.mid(colon + 1);
    Result<> result = Result<>::success();
    if (kind == QLatin1String("new")) {
        result = co_await createFolder(param);
    } else if (kind == QLatin1String("new_subfolder")) {
        result = co_await createSubfolder(folderId, param);
    } else if (kind == QLatin1String("rename")) {
        result = co_await renameFolder(folderId, param);
    } else if (kind == QLatin1String("delete")) {
        result = co_await deleteFolder(folderId);
    } else if (kind == QLatin1String("move")) {
        result = co_await moveFolder(folderId, param);
    } else {
        result = Result<>::failure(invalid(QStringLiteral("未知操作类型: ") + kind));
    }
    if (!result) {
        LogUtils::e(QStringLiteral("文件夹操作失败: ") + result.error().message);
        co_return result;
    }
    // Sends changed() without ids, since the reload inside the operation already asks for the
    // redraw.
    _notifyListeners();
    co_return result;
}

QCoro::Task<Result<>> FolderVivarController::_create(qint64 pid, qint64 level, const QString& name,
                                                     const QString& parentId, const QString& prefix,
                                                     const QString& syncLog) {
    // The unique id is made before the request, so there is one to store and highlight even when
    // the reply brings none.
    const QString uniqueId =
        FolderSendSync::newFolderUniqueId(_deps.nameSpace ? _deps.nameSpace() : QString());
    const auto sent = co_await _deps.send.createFolderSend(level, name, pid, uniqueId);
    if (!accepted(sent)) {
        co_return failWith(prefix, prefix,
                           refused(sent, syncLog, QStringLiteral("同级目录下已存在相同名称的文件夹")));
    }
    auto model = FolderCreateSyncModel::fromJson(sent.data);
    QJsonObject row;
    if (model.ok()) {
        const auto& m = model.value();
        // Empty texts in the reply are filled from the request. The numeric id is added when the
        // reply has one; without it `newId` below is 0 and the unique id is highlighted instead.
        row = {{"pid", m.pid},
               {"uniqueId", m.unique_id.isEmpty() ? uniqueId : m.unique_id},
               {"name", m.name.isEmpty() ? name : m.name},
               {"level", m.level},
               {"isPinned", m.is_pinned.value_or(0)},
               {"isRecycle", m.is_recycle.value_or(0)},
               {"path", m.path.value_or(QString())},
               {"filesNumber", m.files_number.value_or(0)},
               {"sort", m.sort.value_or(0)}};
        if (m.id) {
            row.insert("id", *m.id);
        }
    } else {
        // The reply was accepted, so data that cannot be read is no failure: a minimal row built
        // from the request is stored.
        row = {{"pid", pid}, {"uniqueId", uniqueId}, {"name", name}, {"level", level}};
    }
    _deps.helper.batchInsertFolders({row});
    if (!parentId.isEmpty()) {
        // Done before the reload: the open state is recorded in _expandStates, from where
        // loadFolders() lays it over the new items.
        ensureFolderExpanded(parentId);
    }
    const qint64 newId = row.value("id").toInteger(0);
    highlightFolder(newId > 0 ? QString::number(newId) : uniqueId);
    co_await loadFolders();
    co_return Result<>::success();
}

QCoro::Task<Result<>> FolderVivarController::createFolder(const QString& name) {
    co_return co_await _create(0, 1, name, {}, QStringLiteral("创建文件夹失败: "),
                               QStringLiteral("创建文件夹同步失败: "));
}

QCoro::Task<Result<>> FolderVivarController::createSubfolder(const QString& parentId, const QString& name) {
    const auto* parent = findFolderById(parentId);
    // Depth counts from 1 at the top, so a parent at level 3 gives 4. For a parent that is not in
    // the tree, 2 is assumed, the depth right below the top.
    const qint64 level = parent ? parent->level + 1 : 2;
    co_return co_await _create(folderIdNumber(parentId), level, name, parentId,
                               QStringLiteral("创建子文件夹失败: "),
                               QStringLiteral("创建子文件夹同步失败: "));
}

QCoro::Task<Result<>> FolderVivarController::renameFolder(const QString& id, const QString& newName) {
    const QString prefix = QStringLiteral("重命名文件夹失败: ");
    const auto* item = findFolderById(id);
    if (!item || item->uniqueId.isEmpty()) {
        co_return failWith(prefix, prefix, invalid(QStringLiteral("无法获取文件夹ID")));
    }
    const qint64 folderId = folderIdNumber(id);
    if (folderId < 1) {
        co_return failWith(prefix, prefix, invalid(QStringLiteral("无效的文件夹ID")));
    }
    // The request names the folder by its unique id and the local update by its number, which is
    // why both are checked before anything is sent.
    const auto sent = co_await _deps.send.renameFolderSend(newName, item->uniqueId);
    if (!accepted(sent)) {
        co_return failWith(prefix, prefix,
                           refused(sent, QStringLiteral("重命名文件夹同步失败: "),
                                   QStringLiteral("同级目录下已存在相同名称的文件夹")));
    }
    const auto renamed = _deps.helper.renameFolder(folderId, newName);
    // A local failure is logged and no more, because the request has already been accepted.
    if (!renamed) {
        LogUtils::e(QStringLiteral("重命名文件夹本地失败: ") + renamed.error().message);
    }
    co_await loadFolders();
    highlightFolder(id);
    co_return Result<>::success();
}

QCoro::Task<Result<>> FolderVivarController::deleteFolder(const QString& id) {
    const QString prefix = QStringLiteral("删除文件夹失败: ");
    const qint64 folderId = folderIdNumber(id);
    if (folderId < 1) {
        co_return failWith(prefix, prefix, invalid(QStringLiteral("无效的文件夹ID")));
    }
    const auto sent = co_await _deps.send.deleteFolderSend(folderId);
    if (!accepted(sent)) {
        co_return failWith(prefix, prefix,
                           refused(sent, QStringLiteral("删除文件夹同步失败: "),
                                   QStringLiteral("删除文件夹失败，可能是文件夹不存在或没有权限")));
    }
    _deps.helper.moveToRecycle(folderId);
    if (_deps.notes) {
        _deps.notes->onRefresh();
    }
    // Dropped before the reload, which would otherwise pass the deleted folder to the tree builder
    // as the selection.
    if (_selectedFolderId == id) {
        _selectedFolderId.reset();
    }
    // The folder is still in the tree in memory at this point, so its id is passed to keep its
    // state out of what is stored.
    _saveFolderExpandStates(id);
    co_await loadFolders();
    co_return Result<>::success();
}

QCoro::Task<Result<>> FolderVivarController::moveFolder(const QString& id, const QString& newParentId) {
    const QString prefix = QStringLiteral("移动文件夹失败: ");
    // A folder moved into itself or its own subtree would cut that branch off from the top. With 1
    // > 2 > 3, moving 1 into 3 is refused, while moving 3 into 1 passes.
    if (_isDescendantOf(id, newParentId)) {
        co_return failWith(prefix, prefix, invalid(QStringLiteral("不能将文件夹移动到其子文件夹中")));
    }
    const qint64 folderId = folderIdNumber(id);
    const qint64 parentId = folderIdNumber(newParentId);
    // A parent below 1 is refused, so this method does not move a folder to the top level;
    // moveFolderWithSort() does, when its target stands there.
    if (folderId < 1 || parentId < 1) {
        co_return failWith(prefix, prefix, invalid(QStringLiteral("无效的文件夹ID")));
    }
    const auto sent = co_await _deps.send.moveFolderSend(folderId, parentId);
    if (!accepted(sent)) {
        co_return failWith(prefix, prefix,
                           refused(sent, QStringLiteral("移动文件夹同步失败: "),
                                   QStringLiteral("移动文件夹失败，目标位置可能存在同名文件夹")));
    }
    _deps.helper.moveFolder(folderId, parentId);
    ensureFolderExpanded(newParentId);
    highlightFolder(id);
    co_await loadFolders();
    co_return Result<>::success();
}

QCoro::Task<Result<>> FolderVivarController::moveFolderWithSort(const QString& id, const QString& targetId,
                                                                bool isBefore) {
    const QString prefix = QStringLiteral("移动文件夹失败: ");
    const QString logPrefix = QStringLiteral("移动文件夹排序失败: ");
    const qint64 folderId = folderIdNumber(id);
    const qint64 target = folderIdNumber(targetId);
    if (folderId < 1 || target < 1) {
        co_return failWith(logPrefix, prefix, invalid(QStringLiteral("无效的文件夹ID")));
    }
    const auto* item = findFolderById(id);
    const auto* targetItem = findFolderById(targetId);
    if (!item || !targetItem) {
        co_return failWith(logPrefix, prefix, invalid(QStringLiteral("无法获取文件夹信息")));
    }
    if (_isDescendantOf(id, targetId)) {
        co_return failWith(logPrefix, prefix, invalid(QStringLiteral("不能将文件夹移动到其子文件夹中")));
    }
    // The folder becomes a sibling of the target, so the target's parent is its new parent. Both
    // parent ids are read before the await, because a reload during the wait would leave the item
    // pointers dangling.
    const qint64 folderParent = item->parentId;
    const qint64 targetParent = targetItem->parentId;
    // The top level is expressed as no value in the request but as 0 in the local move below.
    const std::optional<qint64> toFolder =
        targetParent > 0 ? std::optional<qint64>(targetParent) : std::nullopt;
    const auto sent = co_await _deps.send.dragMoveFolderSend(folderId, isBefore ? 1 : 2, toFolder, target);
    if (!accepted(sent)) {
        co_return failWith(
            logPrefix, prefix,
            refused(sent, QStringLiteral("拖拽移动文件夹同步失败: "), QStringLiteral("拖拽移动文件夹失败")));
    }
    // The parent changes first, so the folder is already among its new siblings when the order is
    // set. Between siblings the order alone changes.
    if (folderParent != targetParent) {
        _deps.helper.moveFolder(folderId, std::max<qint64>(targetParent, 0));
    }
    _deps.helper.moveFolderWithSort(folderId, target, isBefore);
    highlightFolder(id);
    co_await loadFolders();
    co_return Result<>::success();
}

QCoro::Task<Result<>> FolderVivarController::batchMoveFolderNotes(qint64 action, qint64 folderId,
                                                                  const QStringList& uniqueIds) {
    const QString prefix = QStringLiteral("批量移动笔记失败: ");
    if (uniqueIds.isEmpty()) {
        co_return failWith(prefix, prefix, invalid(QStringLiteral("笔记列表不能为空")));
    }
    // The tree may go while the request is on its way (the page's end, a sign-out).
    QPointer<FolderVivarController> self(this);
    auto sending = _deps.send.batchMoveFolderNotesSend(action, folderId, uniqueIds);
    const auto sent = co_await sending;
    // Checked before any member is used, as the log texts and the reload below belong to a live
    // controller. The caller gets a cancelled error.
    if (!self) {
        co_return Result<>::failure(ErrorCode::kCancelled, prefix + QStringLiteral("文件夹已关闭"));
    }
    if (!accepted(sent)) {
        co_return failWith(
            prefix, prefix,
            refused(sent, QStringLiteral("批量移动笔记同步失败: "), QStringLiteral("批量移动笔记失败")));
    }
    db::PullGuard::written(uniqueIds);
    _deps.operate.batchMoveNotesToFolder(uniqueIds, folderId, action);
    co_await loadFolders();
    // loadFolders() signals at its end and skips that when it catches an exception, so this second
    // refresh reaches the views in either case.
    _update({kRefreshId});
    if (_deps.notes) {
        // Comes after the local move above, so the notes page picks up rows that already carry the
        // new folder.
        _deps.notes->updateItemsFromDB(uniqueIds);
    }
    co_return Result<>::success();
}

}  // namespace vorlen
