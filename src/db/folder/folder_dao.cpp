/*
 * Reads and writes the rows of vl_folder, building the SQL here and running it through the
 * AppDatabase it is bound to. Reads of whole folders go through select(), inserts through the
 * private insert(), and changes of sibling order through shiftSort(). Values are bound, while
 * column names, conditions and sort expressions are written into the text. No method opens a
 * transaction, so a caller that combines several, such as a shift followed by updateFolderSort(),
 * has to wrap them itself if they must succeed together.
 */
#include "db/folder/folder_dao.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <QSet>
#include <QStringList>

#include <stdexcept>

#include "db/db_current_user.h"
#include "db/folder/app_database.h"
#include "db/sql_util.h"
#include "foundation/local_log.h"

namespace vorlen::db {

namespace {

// Rows selected with this list go to Folder::fromOrderedStatement(), so a change in the order or
// number of columns must be matched there.
const QString kColumns = QStringLiteral(
    "id, pid, user_id, unique_id, name, level, is_recycle, is_pinned, path, files_number, sort, created_at, "
    "updated_at");

// Runs before any SQL is built, so a rejected folder leaves the table untouched.
void throwIfInvalid(const FoldersCompanion& folder, bool isInsert) {
    if (auto error = folder.validate(isInsert)) {
        throw std::invalid_argument(error->toStdString());
    }
}

}  // namespace

// WHERE is always written, so the where text must not be empty. It is inserted as it stands, with
// one entry in values for each ? in it.
QList<Folder> FolderDao::select(const QString& where, const QVariantList& values, const QString& tail) {
    QList<Folder> out;
    _db.query(QStringLiteral("SELECT %1 FROM vl_folder WHERE %2 %3").arg(kColumns, where, tail), values,
              [&out](SQLite::Statement& stmt) { out.append(Folder::fromOrderedStatement(stmt)); });
    return out;
}

QList<Folder> FolderDao::getAllFolders(qint64 userId) {
    return select(QStringLiteral("user_id = ?"), {userId}, QStringLiteral("ORDER BY sort ASC"));
}

std::optional<Folder> FolderDao::getFolderById(qint64 id, std::optional<qint64> userId) {
    // Ids come from the server and from other windows: another account's row of the same id
    // is never this user's folder.
    qint64 owner = userId.value_or(DbCurrentUser::currentNumericId());
    if (!userId && owner <= 0) {
        owner = DbCurrentUser::currentUserId().toLongLong();  // 0 (no row) when nobody is signed in
    }
    const auto rows = select(QStringLiteral("id = ? AND user_id = ?"), {id, owner});
    return rows.isEmpty() ? std::nullopt : std::optional<Folder>(rows.first());
}

// Not limited to one user; the UNIQUE constraint on unique_id means at most one row can match.
std::optional<Folder> FolderDao::getFolderByUniqueId(const QString& uniqueId) {
    const auto rows = select(QStringLiteral("unique_id = ?"), {uniqueId});
    return rows.isEmpty() ? std::nullopt : std::optional<Folder>(rows.first());
}

qint64 FolderDao::insert(const FoldersCompanion& folder, bool replace) {
    throwIfInvalid(folder, true);
    const RowMap columns = folder.toColumns();
    QStringList names = columns.keys();
    QStringList marks;
    QVariantList values = columns.values();
    for (qsizetype i = 0; i < names.size(); ++i) {
        marks << QStringLiteral("?");
    }
    // sortExpression is SQL text that takes the place of a ?, so nothing is bound for it. Columns
    // name and pid plus an expression give three names and three marks but two values. An explicit
    // sort column takes precedence.
    if (folder.sortExpression && !columns.contains(QStringLiteral("sort"))) {
        names << QStringLiteral("sort");
        marks << *folder.sortExpression;
    }
    // OR REPLACE deletes any row with the same id or unique_id before inserting, so columns left
    // out get their defaults instead of keeping the old values.
    const QString verb = replace ? QStringLiteral("INSERT OR REPLACE") : QStringLiteral("INSERT");
    _db.execute(
        QStringLiteral("%1 INTO vl_folder (%2) VALUES (%3)").arg(verb, names.join(", "), marks.join(", ")),
        values);
    return _db.lastInsertRowId();
}

qint64 FolderDao::createFolder(const FoldersCompanion& folder) {
    return insert(folder, false);
}

qint64 FolderDao::insertOrReplace(const FoldersCompanion& folder) {
    return insert(folder, true);
}

// Changes only the columns that toColumns() delivers, plus sort when an expression is given. False
// means that there was nothing to set or that no row has this id.
bool FolderDao::updateFolder(const FoldersCompanion& folder) {
    if (!folder.id) {
        throw std::invalid_argument("updateFolder needs an id");
    }
    throwIfInvalid(folder, false);
    RowMap columns = folder.toColumns();
    // The id selects the row and must not appear in the SET list; it is bound last, for the WHERE
    // clause.
    columns.take(QStringLiteral("id"));
    QStringList sets;
    QVariantList values;
    for (const auto& [name, value] : columns.entries()) {
        sets << name + QStringLiteral(" = ?");
        values << value;
    }
    if (folder.sortExpression && !columns.contains(QStringLiteral("sort"))) {
        sets << QStringLiteral("sort = ") + *folder.sortExpression;
    }
    if (sets.isEmpty()) {
        return false;
    }
    values << *folder.id;
    return _db.execute(QStringLiteral("UPDATE vl_folder SET %1 WHERE id = ?").arg(sets.join(", ")), values) >
           0;
}

void FolderDao::updateFolderFilesNumber(qint64 id, qint64 number) {
    updateFilesNumber(id, number);
}

// A negative number is stored as 0.
int FolderDao::updateFilesNumber(qint64 id, qint64 number) {
    return _db.execute(QStringLiteral("UPDATE vl_folder SET files_number = ? WHERE id = ?"),
                       {std::max<qint64>(number, 0), id});
}

// The sum is computed inside the UPDATE, so no stale count is read first. A count of 3 with delta
// -5 gives MAX(-2, 0) = 0.
int FolderDao::addFilesNumber(qint64 id, qint64 delta) {
    return _db.execute(
        QStringLiteral("UPDATE vl_folder SET files_number = MAX(files_number + ?, 0) WHERE id = ?"),
        {delta, id});
}

int FolderDao::updateFolderSort(qint64 id, qint64 sort) {
    return _db.execute(QStringLiteral("UPDATE vl_folder SET sort = ? WHERE id = ?"), {sort, id});
}

// Flags this one row only; subfolders keep their own flag. For a whole subtree, pass the ids from
// getFolderAndChildrenIds() to setRecycle().
int FolderDao::moveToRecycle(qint64 id) {
    return _db.execute(QStringLiteral("UPDATE vl_folder SET is_recycle = 1 WHERE id = ?"), {id});
}

int FolderDao::restoreFromRecycle(qint64 id) {
    return _db.execute(QStringLiteral("UPDATE vl_folder SET is_recycle = 0 WHERE id = ?"), {id});
}

int FolderDao::setRecycle(const QList<qint64>& ids, qint64 value) {
    int changed = 0;
    // Blocks keep the number of bound parameters bounded: 1200 ids run as 500, 500 and 200, with
    // at most 501 parameters each. Outside a transaction each block commits separately. An empty
    // list runs nothing and returns 0.
    for (qsizetype from = 0; from < ids.size(); from += 500) {
        // The flag comes first because its ? stands in SET, ahead of the IN list.
        QVariantList values{value};
        const auto part = ids.mid(from, 500);
        for (qint64 id : part) {
            values << id;
        }
        changed += _db.execute(QStringLiteral("UPDATE vl_folder SET is_recycle = ? WHERE id IN (%1)")
                                   .arg(sql::placeholders(part.size())),
                               values);
    }
    return changed;
}

int FolderDao::deleteAllUserFolders(qint64 userId) {
    return _db.execute(QStringLiteral("DELETE FROM vl_folder WHERE user_id = ?"), {userId});
}

// Returns the starting id first, without checking that it exists. If 1 has children 2 and 3, and 2
// has child 4, the stack holds 3, 2 after the first step and the result is 1, 2, 4, 3.
QList<qint64> FolderDao::getFolderAndChildrenIds(qint64 id, qint64 userId) {
    QList<qint64> out;
    QSet<qint64> visited;
    // An explicit stack keeps deep trees off the call stack; children are pushed in reverse so
    // each child is followed by its own descendants.
    QList<qint64> stack{id};
    while (!stack.isEmpty()) {
        const qint64 current = stack.takeLast();
        // Without this test a folder that is its own ancestor would keep the loop running forever.
        if (visited.contains(current)) {
            LogUtils::e(QStringLiteral("文件夹层级存在循环，已跳过: id=%1").arg(current));
            continue;
        }
        visited.insert(current);
        out.append(current);
        QList<qint64> children;
        _db.query(QStringLiteral("SELECT id FROM vl_folder WHERE pid = ? AND user_id = ?"), {current, userId},
                  [&children](SQLite::Statement& stmt) { children.append(stmt.getColumn(0).getInt64()); });
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            stack.append(*it);
        }
    }
    return out;
}

// is_recycle is not part of the condition, so a recycled folder also occupies its name. Duplicates
// raise an exception instead of counting as a match.
bool FolderDao::isFolderNameExists(const QString& name, qint64 parentId, qint64 userId) {
    int count = 0;
    _db.query(QStringLiteral("SELECT id FROM vl_folder WHERE name = ? AND pid = ? AND user_id = ?"),
              {name, parentId, userId}, [&count](SQLite::Statement&) { ++count; });
    if (count > 1) {
        throw std::runtime_error("more than one folder with the same name under one parent");
    }
    return count == 1;
}

// values must start with the user id and the parent id, followed by the bounds in the order of
// condition. The sort column has no unique constraint, so siblings may briefly share a number.
int FolderDao::shiftSort(const QString& expression, const QString& condition, const QVariantList& values) {
    return _db.execute(QStringLiteral("UPDATE vl_folder SET sort = %1 WHERE user_id = ? AND pid = ? AND %2")
                           .arg(expression, condition),
                       values);
}

// Frees the place at bound itself: sorts 1, 2, 3 with bound 2 become 1, 3, 4.
int FolderDao::incrementFolderSortAfter(qint64 userId, qint64 parentId, qint64 bound) {
    return shiftSort(QStringLiteral("sort + 1"), QStringLiteral("sort >= ?"), {userId, parentId, bound});
}

// Leaves bound in place and frees the two places after it: 1, 2, 3 with bound 2 become 1, 2, 5.
int FolderDao::increment2FolderSortAfter(qint64 userId, qint64 parentId, qint64 bound) {
    return shiftSort(QStringLiteral("sort + 2"), QStringLiteral("sort > ?"), {userId, parentId, bound});
}

// Makes room at start for a row coming from end. With start 2 and end 4, 2 and 3 become 3 and 4,
// which frees 2; the row at 4 shares its number until it is given a new one.
int FolderDao::incrementFolderSortInRange(qint64 userId, qint64 parentId, qint64 start, qint64 end) {
    return shiftSort(QStringLiteral("sort + 1"), QStringLiteral("sort >= ? AND sort < ?"),
                     {userId, parentId, start, end});
}

// Frees the place right after start: with 2 and 5, the rows at 3 and 4 move to 4 and 5.
int FolderDao::incrementFolderSortInRangeExcludeStart(qint64 userId, qint64 parentId, qint64 start,
                                                      qint64 end) {
    return shiftSort(QStringLiteral("sort + 1"), QStringLiteral("sort > ? AND sort < ?"),
                     {userId, parentId, start, end});
}

// Frees the place just before end: with 2 and 5, the rows at 3 and 4 move to 2 and 3, leaving 4
// open.
int FolderDao::decrementFolderSortInRange(qint64 userId, qint64 parentId, qint64 start, qint64 end) {
    return shiftSort(QStringLiteral("sort - 1"), QStringLiteral("sort > ? AND sort < ?"),
                     {userId, parentId, start, end});
}

// The row at end moves too, so end itself becomes free: with 2 and 4, the rows at 3 and 4 move to
// 2 and 3.
int FolderDao::decrementFolderSortInRangeIncludeEnd(qint64 userId, qint64 parentId, qint64 start,
                                                    qint64 end) {
    return shiftSort(QStringLiteral("sort - 1"), QStringLiteral("sort > ? AND sort <= ?"),
                     {userId, parentId, start, end});
}

}  // namespace vorlen::db
