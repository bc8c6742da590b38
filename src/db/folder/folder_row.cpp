/*
 * Converts a folder record between its forms: a result row read through SQLiteCpp, a RowMap of
 * column values, JSON and readable text. Reading goes through helpers that find a column and throw
 * on NULL, so a Folder is either filled completely or not returned; only the update time may be
 * missing. In the toColumns methods times pass through toStoredSeconds and lose their
 * milliseconds. FoldersCompanion carries a partial row, where an absent field is distinct from a
 * present one; its validate reports problems as text, and toColumns does not call it.
 */
#include "db/folder/folder_row.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <QHashFunctions>
#include <QStringList>

#include <stdexcept>

namespace vorlen::db {

namespace {

// Ids made by other devices and the server are longer than ours (32); 256 bounds what a row holds.
constexpr int kUniqueIdMax = 256;
constexpr int kNameMax = 128;

QString timeText(const std::optional<QDateTime>& t) {
    return t ? t->toString(Qt::ISODateWithMs) : QStringLiteral("null");
}

// Text of one companion field. The type is chosen at compile time because arg() takes no
// QDateTime, so times must be turned into ISO text first.
template <class T>
QString present(const std::optional<T>& v) {
    if (!v) {
        return QStringLiteral("Value.absent()");
    }
    if constexpr (std::is_same_v<T, QString>) {
        return QStringLiteral("Value(%1)").arg(*v);
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        return QStringLiteral("Value(%1)").arg(v->toString(Qt::ISODateWithMs));
    } else {
        return QStringLiteral("Value(%1)").arg(*v);
    }
}

// The update time has three states: an absent outer optional gives "Value.absent()", a present but
// empty inner one "Value(null)", and a set time "Value(<ISO text>)".
QString presentTime(const std::optional<std::optional<QDateTime>>& v) {
    if (!v) {
        return QStringLiteral("Value.absent()");
    }
    return QStringLiteral("Value(%1)").arg(timeText(*v));
}

QString columnName(const QString& prefix, const char* name) {
    return prefix.isEmpty() ? QString::fromLatin1(name) : prefix + QLatin1Char('.') + QLatin1String(name);
}

// Finds a column by its result name, so with a prefix the query must name its columns in the same
// way, for example AS "f.id". SQLiteCpp throws when no result column has that name.
SQLite::Column column(SQLite::Statement& stmt, const QString& prefix, const char* name) {
    // Kept in a local so that the pointer handed to getColumn stays valid during the call.
    const QByteArray full = columnName(prefix, name).toUtf8();
    return stmt.getColumn(full.constData());
}

qint64 requiredInt(SQLite::Statement& stmt, const QString& prefix, const char* name) {
    const SQLite::Column c = column(stmt, prefix, name);
    // SQLite reads NULL as 0 through getInt64, which would pass for a real id or count; throwing
    // keeps the two apart.
    if (c.isNull()) {
        throw std::runtime_error(std::string("NULL in column ") + name);
    }
    return c.getInt64();
}

QString requiredText(SQLite::Statement& stmt, const QString& prefix, const char* name) {
    const SQLite::Column c = column(stmt, prefix, name);
    if (c.isNull()) {
        throw std::runtime_error(std::string("NULL in column ") + name);
    }
    return QString::fromStdString(c.getString());
}

// An absent value passes, since it is not written; a present but empty one is an error. The size
// is counted in UTF-16 units, so a character outside the basic plane, such as most emoji, counts
// as two.
std::optional<QString> lengthError(const std::optional<QString>& v, const char* column, int max) {
    if (v && (v->isEmpty() || v->size() > max)) {
        return QStringLiteral("%1: 长度必须在 1 到 %2 之间 (实际 %3)")
            .arg(QLatin1String(column))
            .arg(max)
            .arg(v->size());
    }
    return std::nullopt;
}

}  // namespace

qint64 toStoredSeconds(const QDateTime& time) {
    const qint64 ms = time.toMSecsSinceEpoch();
    // Rounds down on both sides of the epoch. Integer division alone rounds toward zero and would
    // turn -1 ms into second 0; here (1 + 999) / 1000 = 1 gives -1. Likewise -1000 gives -1 and
    // -1001 gives -2, while 1999 gives 1.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

QJsonObject Folder::toJson() const {
    QJsonObject o;
    o.insert("id", id);
    o.insert("pid", pid);
    o.insert("userId", userId);
    o.insert("uniqueId", uniqueId);
    o.insert("name", name);
    o.insert("level", level);
    o.insert("isRecycle", isRecycle);
    o.insert("isPinned", isPinned);
    o.insert("path", path);
    o.insert("filesNumber", filesNumber);
    o.insert("sort", sort);
    o.insert("createdAt", createdAt.toMSecsSinceEpoch());
    // The key stays in the object with a JSON null, so a reader can tell an unset time from time
    // 0.
    o.insert("updatedAt", updatedAt ? QJsonValue(updatedAt->toMSecsSinceEpoch()) : QJsonValue());
    return o;
}

QString Folder::toString() const {
    return QStringLiteral(
               "Folder(id: %1, pid: %2, userId: %3, uniqueId: %4, name: %5, level: %6, isRecycle: %7, "
               "isPinned: %8, path: %9, filesNumber: %10, sort: %11, createdAt: %12, updatedAt: %13)")
        .arg(id)
        .arg(pid)
        .arg(userId)
        .arg(uniqueId, name)
        .arg(level)
        .arg(isRecycle)
        .arg(isPinned)
        .arg(path)
        .arg(filesNumber)
        .arg(sort)
        .arg(createdAt.toString(Qt::ISODateWithMs), timeText(updatedAt));
}

// Unlike toJson, the keys are SQL names and the times are seconds.
RowMap Folder::toColumns() const {
    RowMap m{{"id", id},
             {"pid", pid},
             {"user_id", userId},
             {"unique_id", uniqueId},
             {"name", name},
             {"level", level},
             {"is_recycle", isRecycle},
             {"is_pinned", isPinned},
             {"path", path},
             {"files_number", filesNumber},
             {"sort", sort},
             {"created_at", toStoredSeconds(createdAt)}};
    // An unset time leaves the key out instead of storing NULL; to clear the column, use a
    // FoldersCompanion whose updatedAt is present and empty.
    if (updatedAt) {
        m.set("updated_at", toStoredSeconds(*updatedAt));
    }
    return m;
}

// Reads by name, so the order of the selected columns does not matter. Times come back in whole
// seconds: a folder created at 1500 ms is read as 1000 ms and no longer equals the one that was
// written.
Folder Folder::fromStatement(SQLite::Statement& stmt, const QString& prefix) {
    Folder f;
    f.id = requiredInt(stmt, prefix, "id");
    f.pid = requiredInt(stmt, prefix, "pid");
    f.userId = requiredInt(stmt, prefix, "user_id");
    f.uniqueId = requiredText(stmt, prefix, "unique_id");
    f.name = requiredText(stmt, prefix, "name");
    f.level = requiredInt(stmt, prefix, "level");
    f.isRecycle = requiredInt(stmt, prefix, "is_recycle");
    f.isPinned = requiredInt(stmt, prefix, "is_pinned");
    f.path = requiredText(stmt, prefix, "path");
    f.filesNumber = requiredInt(stmt, prefix, "files_number");
    f.sort = requiredInt(stmt, prefix, "sort");
    f.createdAt = QDateTime::fromSecsSinceEpoch(requiredInt(stmt, prefix, "created_at"));
    const SQLite::Column updated = column(stmt, prefix, "updated_at");
    if (!updated.isNull()) {
        f.updatedAt = QDateTime::fromSecsSinceEpoch(updated.getInt64());
    }
    return f;
}

// Reads by position, without building a name for each column. The select list must keep exactly
// this order: SQLite converts between types on reading, so a shifted column can yield a wrong
// value without an error. The names passed along serve only the error text.
Folder Folder::fromOrderedStatement(SQLite::Statement& stmt) {
    const auto integer = [&stmt](int i, const char* name) {
        const SQLite::Column c = stmt.getColumn(i);
        if (c.isNull()) {
            throw std::runtime_error(std::string("NULL in column ") + name);
        }
        return qint64(c.getInt64());
    };
    const auto text = [&stmt](int i, const char* name) {
        const SQLite::Column c = stmt.getColumn(i);
        if (c.isNull()) {
            throw std::runtime_error(std::string("NULL in column ") + name);
        }
        // The byte count is passed so that the text does not end at an embedded NUL.
        return QString::fromUtf8(c.getText(), c.getBytes());
    };
    Folder f;
    f.id = integer(0, "id");
    f.pid = integer(1, "pid");
    f.userId = integer(2, "user_id");
    f.uniqueId = text(3, "unique_id");
    f.name = text(4, "name");
    f.level = integer(5, "level");
    f.isRecycle = integer(6, "is_recycle");
    f.isPinned = integer(7, "is_pinned");
    f.path = text(8, "path");
    f.filesNumber = integer(9, "files_number");
    f.sort = integer(10, "sort");
    f.createdAt = QDateTime::fromSecsSinceEpoch(integer(11, "created_at"));
    // Read outside the helper lambdas, as this is the one column where NULL is allowed.
    const SQLite::Column updated = stmt.getColumn(12);
    if (!updated.isNull()) {
        f.updatedAt = QDateTime::fromSecsSinceEpoch(updated.getInt64());
    }
    return f;
}

// Compares every field, so two states of the same folder are unequal. A field added to the struct
// belongs here and may then be added to qHash; hashing a field that is not compared would give
// equal folders different hashes.
bool Folder::operator==(const Folder& o) const {
    return id == o.id && pid == o.pid && userId == o.userId && uniqueId == o.uniqueId && name == o.name &&
           level == o.level && isRecycle == o.isRecycle && isPinned == o.isPinned && path == o.path &&
           filesNumber == o.filesNumber && sort == o.sort && createdAt == o.createdAt &&
           updatedAt == o.updatedAt;
}

size_t qHash(const Folder& f, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, f.id);
    seed = combine(seed, f.pid);
    seed = combine(seed, f.userId);
    seed = combine(seed, f.uniqueId);
    seed = combine(seed, f.name);
    seed = combine(seed, f.level);
    seed = combine(seed, f.isRecycle);
    seed = combine(seed, f.isPinned);
    seed = combine(seed, f.path);
    seed = combine(seed, f.filesNumber);
    seed = combine(seed, f.sort);
    // QDateTime compares instants, so the hash uses the instant too: equal times given in
    // different time zones hash alike.
    seed = combine(seed, f.createdAt.toMSecsSinceEpoch());
    // An unset time hashes as -1. A real time one millisecond before the epoch shares that value,
    // which is a mere collision, as operator== still tells them apart.
    seed = combine(seed, f.updatedAt ? f.updatedAt->toMSecsSinceEpoch() : qint64(-1));
    return seed;
}

// Leaves the other fields absent, so toColumns yields just these two. The lengths are not checked
// here but in validate.
FoldersCompanion FoldersCompanion::insert(const QString& uniqueId, const QString& name) {
    FoldersCompanion c;
    c.uniqueId = uniqueId;
    c.name = name;
    return c;
}

FoldersCompanion FoldersCompanion::custom(const QString& sortExpression) {
    FoldersCompanion c;
    c.sortExpression = sortExpression;
    return c;
}

RowMap FoldersCompanion::toColumns() const {
    RowMap m;
    // Adds a column only if its optional holds a value; a present 0 or empty text is therefore
    // written, an absent field is not.
    const auto put = [&m](const char* name, const auto& v) {
        if (v) {
            m.set(QString::fromLatin1(name), QVariant::fromValue(*v));
        }
    };
    put("id", id);
    put("pid", pid);
    put("user_id", userId);
    put("unique_id", uniqueId);
    put("name", name);
    put("level", level);
    put("is_recycle", isRecycle);
    put("is_pinned", isPinned);
    put("path", path);
    put("files_number", filesNumber);
    put("sort", sort);
    // The times bypass the helper because they must be stored as seconds, not as a QDateTime.
    if (createdAt) {
        m.set("created_at", toStoredSeconds(*createdAt));
    }
    if (updatedAt) {
        // A present but empty time becomes a null QVariant under the key, which differs from
        // leaving the key out.
        m.set("updated_at", *updatedAt ? QVariant(toStoredSeconds(**updatedAt)) : QVariant());
    }
    return m;
}

// The sort expression is tested separately because toColumns leaves it out; a companion made by
// custom would otherwise count as empty.
bool FoldersCompanion::hasPresentField() const {
    return !toColumns().isEmpty() || sortExpression.has_value();
}

QString FoldersCompanion::toString() const {
    return QStringLiteral(
               "FoldersCompanion(id: %1, pid: %2, userId: %3, uniqueId: %4, name: %5, level: %6, "
               "isRecycle: %7, isPinned: %8, path: %9, filesNumber: %10, sort: %11, createdAt: %12, "
               "updatedAt: %13)")
        .arg(present(id), present(pid), present(userId), present(uniqueId), present(name), present(level),
             present(isRecycle), present(isPinned), present(path))
        .arg(present(filesNumber),
             sortExpression ? QStringLiteral("Value(%1)").arg(*sortExpression) : present(sort),
             present(createdAt), presentTime(updatedAt));
}

// Gathers all problems instead of stopping at the first. An insert without a unique id and with a
// name of 129 units reports both, joined by "; ". For an update, missing fields pass and only the
// present ones are measured.
std::optional<QString> FoldersCompanion::validate(bool isInsert) const {
    QStringList errors;
    if (isInsert && !uniqueId) {
        errors << QStringLiteral("unique_id: 必填");
    }
    if (isInsert && !name) {
        errors << QStringLiteral("name: 必填");
    }
    if (auto e = lengthError(uniqueId, "unique_id", kUniqueIdMax)) {
        errors << *e;
    }
    if (auto e = lengthError(name, "name", kNameMax)) {
        errors << *e;
    }
    if (errors.isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral("无效的文件夹数据: ") + errors.join(QStringLiteral("; "));
}

}  // namespace vorlen::db
