/*
 * Keeps a user's folders in a tree and lets callers build, store, move, reorder, rename, recycle
 * and delete them. Folder rows are read and written through the DAO of `_db`, while notes are
 * queried and updated through `DBManager`. Public methods that change several rows wrap their
 * steps in one `_db.transaction`; the private step methods signal a refusal by throwing, and the
 * public method turns that into a log line and a failure value. A parent id of 0 means top level
 * throughout, and `level` and `path` are derived from the parent by `placeUnder` whenever a folder
 * changes parent.
 */
#include "db/folder/folder_helper.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <stdexcept>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/folder/folder_dao.h"
#include "db/raw_store_access.h"
#include "db/sql_util.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"

namespace vorlen::db {

namespace {

// The messages thrown below are partly Chinese literals, so the bytes of `what()` are read as
// UTF-8 to keep them legible in the log and in the result of `renameFolder`.
QString errorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// A missing key and an explicit JSON null both give the fallback, but a present value of the wrong
// kind throws. Inside `batchInsertFolders` that throw abandons the whole batch instead of storing
// a guessed number.
qint64 intField(const QJsonObject& map, const char* key, qint64 fallback) {
    const QJsonValue v = map.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        return fallback;
    }
    if (!json::isInteger(v)) {
        throw std::invalid_argument(std::string("folder key ") + key + " is not an integer");
    }
    return v.toInteger();
}

// Returns nothing for a missing or null key, so the caller picks the default; a number or other
// non-text value throws.
std::optional<QString> textField(const QJsonObject& map, const char* key) {
    const QJsonValue v = map.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    if (!v.isString()) {
        throw std::invalid_argument(std::string("folder key ") + key + " is not a text");
    }
    return v.toString();
}

// Builds on `textField`, so absence stays distinct from bad data: no key gives nothing, while a
// text that does not parse as an ISO date throws.
std::optional<QDateTime> timeField(const QJsonObject& map, const char* key) {
    const auto text = textField(map, key);
    if (!text) {
        return std::nullopt;
    }
    const QDateTime t = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!t.isValid()) {
        throw std::invalid_argument(std::string("folder key ") + key + " is not a date");
    }
    return t;
}

// A full record from a folder map: defaults for what is missing, the signed-in user as owner.
FoldersCompanion recordFromMap(const QJsonObject& map, qint64 userId) {
    // Any owner named in the map is ignored in favour of `userId`, so a stored row belongs to the
    // user the caller resolved.
    FoldersCompanion c;
    const qint64 id = intField(map, "id", 0);
    if (id > 0) {
        c.id = id;  // 0 lets the file choose, so that several id-less folders never replace each other
    }
    c.pid = intField(map, "pid", 0);
    c.userId = userId;
    // A generated id makes a map without `uniqueId` a new folder of its own; two such maps do not
    // collide on the unique id and replace one another.
    c.uniqueId = textField(map, "uniqueId").value_or(FolderHelper::generateUniqueId());
    c.name = textField(map, "name").value_or(QString());
    c.level = intField(map, "level", 1);
    c.isPinned = intField(map, "isPinned", 0);
    c.isRecycle = intField(map, "isRecycle", 0);
    c.path = textField(map, "path").value_or(QString());
    // Clamped so that a negative count in the map, say -3, is stored as 0, in line with the rule
    // that counts stay at or above 0.
    c.filesNumber = std::max<qint64>(intField(map, "filesNumber", 0), 0);
    c.sort = intField(map, "sort", 0);
    c.createdAt = timeField(map, "createdAt").value_or(QDateTime::currentDateTime());
    c.updatedAt = timeField(map, "updatedAt");
    return c;
}

}  // namespace

namespace {

// Holds the override pointer in a function-local static, so it is initialised on first use
// whatever the order of static initialisation elsewhere. The pointer does not own its helper.
FolderHelper*& currentHelper() {
    static FolderHelper* helper = nullptr;
    return helper;
}

}  // namespace

// An override set by `setCurrent` wins. The process-wide helper is constructed only on the first
// call that finds no override, and then lives until the process ends, so a program that always
// sets one never opens it here.
FolderHelper& FolderHelper::instance() {
    if (FolderHelper* helper = currentHelper()) {
        return *helper;
    }
    static FolderHelper processHelper;
    return processHelper;
}

// Ownership stays with the caller, who must keep `helper` alive while it is current; the
// destructor withdraws it.
void FolderHelper::setCurrent(FolderHelper* helper) {
    currentHelper() = helper;
}

FolderHelper::FolderHelper(QString databasePath) : _db(std::move(databasePath)) {}

FolderHelper::FolderHelper(QString folder, const Environment& environment)
    : _db(std::move(folder), environment) {}

// Withdraws the override only when it still points at this object, so destroying an older helper
// does not unset a newer one that has taken its place.
FolderHelper::~FolderHelper() {
    if (currentHelper() == this) {
        currentHelper() = nullptr;
    }
}

FolderDao& FolderHelper::dao() {
    return _db.folderDao();
}

// Falls back to parsing the textual user id when the numeric one is not positive. Zero, negative
// and non-numeric ids all count as signed out, so callers can rely on a result above 0.
qint64 FolderHelper::currentUserOrThrow() {
    qint64 id = DbCurrentUser::currentNumericId();
    if (id <= 0) {
        bool ok = false;
        id = DbCurrentUser::currentUserId().toLongLong(&ok);
        if (!ok || id <= 0) {
            throw std::runtime_error("no signed-in user");
        }
    }
    return id;
}

// `Id128` is the form without braces and hyphens, which gives exactly 32 hex digits.
QString FolderHelper::generateUniqueId() {
    return QUuid::createUuid().toString(QUuid::Id128);
}

// Works in passes: load the live rows into a flat list with an id index, mark the ancestors of the
// selection, group rows by parent, then build and sort the subtrees recursively. An empty result
// can mean either no folders or a logged failure.
QList<FolderNode> FolderHelper::buildFolderTree(std::optional<qint64> selectedId) {
    try {
        const qint64 user = currentUserOrThrow();
        QList<FolderNode> nodes;
        QHash<qint64, qsizetype> index;
        for (const Folder& f : dao().getAllFolders(user)) {
            // Recycled rows are dropped here, before any linking, so live children of a recycled
            // folder have no parent in `index` and do not appear in the tree. With a repeated id
            // the first row wins.
            if (f.userId != user || f.isRecycle != 0 || index.contains(f.id)) {
                continue;
            }
            FolderNode n{f.id,    f.uniqueId,    f.name,     f.pid,  f.userId,    f.path,
                         f.level, f.filesNumber, f.isPinned, f.sort, f.createdAt, f.updatedAt};
            n.selected = selectedId && *selectedId == f.id;
            // The position is recorded before the append, when `nodes.size()` is still the slot
            // the node will take. `index`, `childrenOf` and `roots` all hold such positions, so
            // `nodes` must not be reordered or shrunk afterwards.
            index.insert(f.id, nodes.size());
            nodes.append(std::move(n));
        }
        // Ancestors of the selection, walked with a visited set so that a parent cycle ends.
        QSet<qint64> expanded;
        if (selectedId && index.contains(*selectedId)) {
            QSet<qint64> seen{*selectedId};
            // The walk starts at the parent, so the selected folder itself is not expanded, only
            // what must be open to reveal it. For a chain 3 → 7 → 9 with 9 selected, 7 and then 3
            // are marked.
            qint64 parent = nodes[index.value(*selectedId)].parentId;
            while (parent != 0 && index.contains(parent) && !seen.contains(parent)) {
                seen.insert(parent);
                expanded.insert(parent);
                parent = nodes[index.value(parent)].parentId;
            }
        }
        QHash<qint64, QList<qsizetype>> childrenOf;
        QList<qsizetype> roots;
        for (qsizetype i = 0; i < nodes.size(); ++i) {
            if (nodes[i].parentId == 0) {
                roots.append(i);
            } else if (index.contains(nodes[i].parentId)) {
                // A row whose parent is neither 0 nor in `index` joins neither list; it is left
                // out of the tree and shows up in the count logged at the end.
                childrenOf[nodes[i].parentId].append(i);
            }
        }
        // Pinned folders come first, then smaller `sort`. Together with the stable sort, siblings
        // with equal values keep the order in which the DAO returned them.
        const auto order = [](const FolderNode& a, const FolderNode& b) {
            if (a.isPinned != b.isPinned) {
                return a.isPinned == 1;
            }
            return a.sort < b.sort;
        };
        // Only subtrees hanging from a top-level row are reachable, so a cycle is never entered;
        // the visited set still guards against a row listed under two parents.
        QSet<qint64> placed;
        // Held in a `std::function` so that the lambda can call itself by name. Each node is
        // copied from `nodes`, filled with its finished children and returned by value, leaving
        // the flat list unchanged.
        std::function<FolderNode(qsizetype)> build = [&](qsizetype i) {
            FolderNode n = nodes[i];
            placed.insert(n.id);
            n.expanded = expanded.contains(n.id);
            for (qsizetype c : childrenOf.value(n.id)) {
                if (!placed.contains(nodes[c].id)) {
                    n.children.append(build(c));
                }
            }
            std::stable_sort(n.children.begin(), n.children.end(), order);
            return n;
        };
        QList<FolderNode> out;
        for (qsizetype r : roots) {
            out.append(build(r));
        }
        std::stable_sort(out.begin(), out.end(), order);
        // Rows not reached from any top-level folder, such as members of a parent cycle or
        // children of a recycled folder, are only logged. With 10 loaded and 8 placed, the message
        // reports 2.
        if (placed.size() < nodes.size()) {
            LogUtils::d(
                QStringLiteral("文件夹树中有 %1 个文件夹的上级不可见").arg(nodes.size() - placed.size()));
        }
        return out;
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("构建文件夹树失败: ") + errorText(e));
        return {};
    }
}

// Converts the whole subtree recursively and keeps the order of the children, so the sorting done
// by `buildFolderTree` carries over. The numeric id becomes decimal text.
FolderItem FolderHelper::adaptToFolderItem(const FolderNode& node) {
    FolderItem item;
    item.id = QString::number(node.id);
    item.name = node.name;
    item.count = node.filesNumber;
    item.expanded = node.expanded;
    item.selected = node.selected;
    item.uniqueId = node.uniqueId;
    item.level = node.level;
    item.parentId = node.parentId;
    for (const FolderNode& child : node.children) {
        item.children.append(adaptToFolderItem(child));
    }
    return item;
}

// An empty list succeeds before the user is looked up, so it needs no signed-in user. Otherwise
// the user is resolved once for all maps, and a bad field in any map throws out of the
// transaction, so the maps before it are not kept either.
bool FolderHelper::batchInsertFolders(const QList<QJsonObject>& folders) {
    if (folders.isEmpty()) {
        return true;
    }
    try {
        const qint64 user = currentUserOrThrow();
        _db.transaction([&] {
            for (const QJsonObject& map : folders) {
                dao().insertOrReplace(recordFromMap(map, user));
            }
        });
        return true;
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("批量插入文件夹失败: ") + errorText(e));
        return false;
    }
}

int FolderHelper::deleteAllUserFolders(qint64 userId) {
    try {
        return dao().deleteAllUserFolders(userId);
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("删除所有文件夹失败: ") + errorText(e));
        return 0;
    }
}

bool FolderHelper::transaction(const std::function<bool()>& action) {
    try {
        return _db.transaction([&] {
            // The exception turns a plain `false` into a rollback; simply returning it would end
            // the transaction normally and keep what `action` had written.
            if (!action()) {
                throw std::runtime_error("transaction action failed");
            }
            return true;
        });
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("文件夹事务失败: ") + errorText(e));
        return false;
    }
}

// The suffix is always added to the original name, so with "A" and "A(1)" taken the result is
// "A(2)", not "A(1)(1)". A free name comes back unchanged. Nothing is reserved, so the write
// should follow in the same transaction.
QString FolderHelper::generateNonConflictingName(const QString& name, qint64 parentId, qint64 userId) {
    QString candidate = name;
    for (int n = 1; dao().isFolderNameExists(candidate, parentId, userId); ++n) {
        candidate = name + QStringLiteral("(%1)").arg(n);
    }
    return candidate;
}

// Computes the `level` and `path` a folder gets below `parentId`. The path lists ancestor ids from
// the top and excludes the folder itself: a parent with id 7, level 2 and path "3" gives level 3
// and path "3/7". Both outputs are reset first, so top level yields 1 and an empty path. Passing
// `userId` makes a missing parent an error; without it the top-level values stay.
void FolderHelper::placeUnder(qint64 parentId, std::optional<qint64> userId, qint64& level, QString& path) {
    level = 1;
    path.clear();
    if (parentId == 0) {
        return;
    }
    const auto parent = dao().getFolderById(parentId, userId);
    if (!parent) {
        if (userId) {
            throw std::runtime_error("移动失败：目标文件夹不存在");
        }
        return;
    }
    level = parent->level + 1;
    path = parent->path.isEmpty() ? QString::number(parent->id)
                                  : parent->path + QLatin1Char('/') + QString::number(parent->id);
}

// Must run inside a transaction, as `moveFolder` does, because it writes the folder and then up to
// two parent counts. The refusals come before the first write. `sort` is not set, so the folder
// keeps its number under the new parent.
void FolderHelper::moveFolderSteps(qint64 folderId, qint64 newParentId) {
    if (newParentId == folderId) {
        throw std::runtime_error("不能将文件夹移动到自身");
    }
    const qint64 user = currentUserOrThrow();
    const auto folder = dao().getFolderById(folderId, user);
    if (!folder) {
        throw std::runtime_error("移动失败：文件夹不存在");
    }
    // Moving a folder below one of its own descendants would close a parent cycle and cut the
    // whole branch off from the top level, where `buildFolderTree` starts.
    if (dao().getFolderAndChildrenIds(folderId, folder->userId).contains(newParentId)) {
        throw std::runtime_error("不能将文件夹移动到其子文件夹中");
    }
    QString name = folder->name;
    // The name is checked only when the parent changes; under the same parent the folder would
    // find its own row and be renamed for nothing.
    if (newParentId != folder->pid && dao().isFolderNameExists(name, newParentId, folder->userId)) {
        name = generateNonConflictingName(name, newParentId, folder->userId);
        LogUtils::d(QStringLiteral("移动文件夹时发现同名文件夹，自动重命名为: ") + name);
    }
    qint64 level = 1;
    QString path;
    placeUnder(newParentId, user, level, path);
    FoldersCompanion update;
    update.id = folderId;
    update.pid = newParentId;
    update.name = name;
    update.level = level;
    update.path = path;
    update.updatedAt = QDateTime::currentDateTime();
    if (!dao().updateFolder(update)) {
        throw std::runtime_error("移动文件夹失败");
    }
    // The counts change only for a real change of parent, otherwise the same folder would be
    // lowered and raised again. Top level has no row to count on, so 0 is skipped on both sides.
    if (folder->pid != newParentId) {
        if (folder->pid != 0 && dao().getFolderById(folder->pid, user)) {
            dao().addFilesNumber(folder->pid, -1);
        }
        if (newParentId != 0 && dao().getFolderById(newParentId, user)) {
            dao().addFilesNumber(newParentId, 1);
        }
    }
}

bool FolderHelper::moveFolder(qint64 folderId, qint64 newParentId) {
    try {
        // One transaction: a failure part-way never leaves a moved folder with stale counts.
        _db.transaction([&] { moveFolderSteps(folderId, newParentId); });
        return true;
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("移动文件夹失败: ") + errorText(e));
        return false;
    }
}

// Places a folder directly before or after `targetId` and takes over the target's parent. Among
// siblings only `sort` values change; under another parent the folder also gets a new level, path
// and, if needed, name. Needs the transaction of `moveFolderWithSort`, since neighbours are
// shifted before the folder itself is written.
void FolderHelper::moveWithSortSteps(qint64 folderId, qint64 targetId, bool isBefore) {
    const auto moved = dao().getFolderById(folderId);
    const auto target = dao().getFolderById(targetId);
    if (!moved || !target) {
        throw std::runtime_error("文件夹不存在");
    }
    const qint64 u = moved->userId;
    const qint64 d = moved->sort;
    const qint64 e = target->sort;
    const qint64 p = target->pid;
    // The local reference hides the method of the same name, hence the `this->` in its
    // initialiser.
    auto& dao = this->dao();
    if (moved->pid == p) {
        qint64 newSort = 0;
        // The folder moves towards smaller numbers, so the siblings in between shift up by one to
        // open a gap. With the folder at 5 and the target at 2, it lands on 2 when placed before
        // and on 3 when placed after.
        if (d > e) {
            isBefore ? dao.incrementFolderSortInRange(u, p, e, d)
                     : dao.incrementFolderSortInRangeExcludeStart(u, p, e, d);
            newSort = isBefore ? e : e + 1;
        } else {
            // The folder moves towards larger numbers, so the siblings in between shift down to
            // fill the place it leaves. With the folder at 2 and the target at 5, it lands on 4
            // when placed before and on 5 when placed after.
            isBefore ? dao.decrementFolderSortInRange(u, p, d, e)
                     : dao.decrementFolderSortInRangeIncludeEnd(u, p, d, e);
            newSort = isBefore ? e - 1 : e;
        }
        // Written after the shift, so that the folder's new number is not itself caught by the
        // range update.
        dao.updateFolderSort(folderId, newSort);
        return;
    }
    qint64 level = 1;
    QString path;
    placeUnder(p, std::nullopt, level, path);
    QString name = moved->name;
    // No test for an unchanged parent is needed here: the sibling case has already returned, so a
    // match is another folder.
    if (dao.isFolderNameExists(name, p, u)) {
        name = generateNonConflictingName(name, p, u);
        LogUtils::d(QStringLiteral("移动文件夹时发现同名文件夹，自动重命名为: ") + name);
    }
    // Room is made under the new parent before the folder arrives there, so the shift cannot touch
    // the folder itself. With the target at 4, the folder then takes 4 when placed before or 5
    // when placed after.
    isBefore ? dao.incrementFolderSortAfter(u, p, e) : dao.increment2FolderSortAfter(u, p, e);
    FoldersCompanion update;
    update.id = folderId;
    update.pid = p;
    update.name = name;
    update.level = level;
    update.path = path;
    update.sort = isBefore ? e : e + 1;
    update.updatedAt = QDateTime::currentDateTime();
    dao.updateFolder(update);
    if (moved->pid != 0 && dao.getFolderById(moved->pid)) {
        dao.addFilesNumber(moved->pid, -1);
    }
    if (p != 0 && dao.getFolderById(p)) {
        dao.addFilesNumber(p, 1);
    }
}

bool FolderHelper::moveFolderWithSort(qint64 folderId, qint64 targetId, bool isBefore) {
    try {
        _db.transaction([&] { moveWithSortSteps(folderId, targetId, isBefore); });
        return true;
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("移动文件夹并调整排序失败: ") + errorText(e));
        return false;
    }
}

// Unlike a move, a name clash is refused rather than resolved with a suffix. The message of the
// exception is handed back in the result as well as logged, so the caller can tell the refusals
// apart.
DbResult FolderHelper::renameFolder(qint64 folderId, const QString& newName) {
    try {
        const auto folder = dao().getFolderById(folderId, currentUserOrThrow());
        if (!folder) {
            throw std::runtime_error("重命名失败：文件夹不存在");
        }
        // Names need to be unique only among folders with the same parent, so the check is limited
        // to `folder->pid`.
        if (dao().isFolderNameExists(newName, folder->pid, folder->userId)) {
            throw std::runtime_error("同级目录下已存在相同名称的文件夹");
        }
        FoldersCompanion update;
        update.id = folderId;
        update.name = newName;
        update.updatedAt = QDateTime::currentDateTime();
        if (!dao().updateFolder(update)) {
            throw std::runtime_error("重命名文件夹失败");
        }
        return DbResult::success();
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("重命名文件夹失败: ") + errorText(e));
        return dbFailure(errorText(e));
    }
}

// Lists the unique ids of the signed-in user's notes with status 1 that sit directly in this
// folder; subfolders need a call of their own, as `moveToRecycle` makes. Rows without a unique id
// are skipped, since the later update finds notes by that id.
QStringList FolderHelper::notesOfFolder(qint64 folderId) const {
    QStringList out;
    const Rows rows = DBManager::instance().selectSql(
        QStringLiteral(
            "SELECT unique_id FROM TABLE_NOTE_LIST WHERE folder_id = ? AND status = 1 AND userId = ?"),
        {folderId, DbCurrentUser::currentUserId()});
    for (const RowMap& row : rows) {
        const QString id = row.value(QStringLiteral("unique_id")).toString();
        if (!id.isEmpty()) {
            out.append(id);
        }
    }
    return out;
}

// Sets status 2 and the given `folder_id` on the notes, one UPDATE per chunk. The first failing
// chunk ends the loop and its error becomes the result, so later chunks are not attempted.
bool FolderHelper::moveNotesToRecycle(const QStringList& uniqueIds, const QVariant& folderValue) {
    const QString user = DbCurrentUser::currentUserId();
    return RawStoreAccess::outsideSql([&](DBManager& m) {
        for (const QStringList& part : RawStoreAccess::chunks(uniqueIds)) {
            // The values must follow the order of the placeholders: `folder_id`, then the user,
            // then one for each id in the chunk.
            QVariantList values{folderValue, user};
            for (const QString& id : part) {
                values << id;
            }
            // The unary plus before `userId` leaves the comparison's meaning alone but keeps
            // SQLite from using an index for that term, which leaves the `unique_id` list to drive
            // the search.
            const DbResult r =
                m.execute(QStringLiteral("UPDATE TABLE_NOTE_LIST SET status = 2, folder_id = ? WHERE "
                                         "+userId = ? AND unique_id IN (%1)")
                              .arg(sql::placeholders(part.size())),
                          values);
            if (!r) {
                return r;
            }
        }
        return DbResult::success();
    });
}

// Recycles the folder together with its whole subtree. Notes are collected from every folder in
// that subtree and moved with `folder_id` 0. An unknown folder gives false without any write.
bool FolderHelper::moveToRecycle(qint64 folderId) {
    try {
        return _db.transaction([&] {
            const auto folder = dao().getFolderById(folderId);
            if (!folder) {
                return false;
            }
            const QList<qint64> ids = dao().getFolderAndChildrenIds(folderId, folder->userId);
            dao().setRecycle(ids, 1);
            QStringList notes;
            for (qint64 id : ids) {
                notes += notesOfFolder(id);
            }
            if (!notes.isEmpty()) {
                LogUtils::i(
                    QStringLiteral("将文件夹 %1 中的 %2 条笔记移动到回收站").arg(folderId).arg(notes.size()));
                moveNotesToRecycle(notes, 0);
            }
            return dao().moveToRecycle(folderId) > 0;
        });
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("移动文件夹到回收站失败: ") + errorText(e));
        return false;
    }
}

// Clears the recycle flag on the folder and its descendants; notes are not touched here.
bool FolderHelper::restoreFromRecycle(qint64 folderId) {
    try {
        return _db.transaction([&] {
            const auto folder = dao().getFolderById(folderId);
            if (!folder) {
                return false;
            }
            dao().setRecycle(dao().getFolderAndChildrenIds(folderId, folder->userId), 0);
            if (folder->pid != 0 && dao().getFolderById(folder->pid)) {
                dao().addFilesNumber(folder->pid, 1);
            }
            return dao().restoreFromRecycle(folderId) > 0;
        });
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("从回收站恢复文件夹失败: ") + errorText(e));
        return false;
    }
}

// Covers only the folder itself and the notes directly in it, whereas `moveToRecycle` takes the
// whole subtree. The notes get a NULL `folder_id` here, not 0.
bool FolderHelper::deleteFolder(qint64 folderId) {
    try {
        return _db.transaction([&] {
            const auto folder = dao().getFolderById(folderId);
            if (!folder) {
                return false;
            }
            // Read before the notes are updated, because the query finds them by the `folder_id`
            // that the update clears.
            const QStringList notes = notesOfFolder(folderId);
            const bool updated = dao().moveToRecycle(folderId) > 0;
            if (!notes.isEmpty()) {
                LogUtils::i(
                    QStringLiteral("将文件夹 %1 中的 %2 条笔记移动到回收站").arg(folderId).arg(notes.size()));
                if (!moveNotesToRecycle(notes, QVariant())) {
                    // Throwing undoes the folder change made just above, so a folder is not
                    // recycled while its notes failed to follow.
                    throw std::runtime_error("笔记移动到回收站失败");
                }
            }
            if (folder->pid != 0 && dao().getFolderById(folder->pid)) {
                dao().addFilesNumber(folder->pid, -1);
            }
            return updated;
        });
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("删除文件夹失败: ") + errorText(e));
        return false;
    }
}

// Counts from the notes themselves rather than from the stored `filesNumber`. A note with a parent
// note is left out, and so is one whose `is_archive` is NULL, because `NULL != 1` is not true in
// SQL.
std::optional<qint64> FolderHelper::getFolderRealFilesNumber(qint64 folderId) {
    QString error;
    const auto rows = DBManager::instance().select(
        QStringLiteral("SELECT COUNT(*) AS total FROM TABLE_NOTE_LIST WHERE folder_id = ? AND status = 1 AND "
                       "is_archive != 1 AND (parent_id IS NULL OR parent_id = '') AND userId = ?"),
        {folderId, DbCurrentUser::currentUserId()}, &error);
    // `COUNT(*)` without grouping returns one row even when nothing matches, so an empty result is
    // treated as a failure and a real zero still comes back as 0.
    if (!rows || rows->isEmpty()) {
        LogUtils::e(QStringLiteral("查询文件夹 %1 笔记数量失败: %2").arg(folderId).arg(error));
        return std::nullopt;
    }
    return rows->first().value(QStringLiteral("total")).toLongLong();
}

std::optional<QHash<qint64, qint64>> FolderHelper::getFolderRealFilesNumbers() {
    QString error;
    const auto rows =
        DBManager::instance().select(kFolderCountsSql, {DbCurrentUser::currentUserId()}, &error);
    // Here an empty result is valid, because the grouped query gives no row for a folder without
    // notes. Only a missing result is a failure, and callers should read an absent id as 0.
    if (!rows) {
        LogUtils::e(QStringLiteral("获取文件夹笔记数量失败: ") + error);
        return std::nullopt;
    }
    QHash<qint64, qint64> counts;
    for (const auto& row : *rows) {
        counts.insert(row.value(QStringLiteral("folder_id")).toLongLong(),
                      row.value(QStringLiteral("total")).toLongLong());
    }
    return counts;
}

}  // namespace vorlen::db
