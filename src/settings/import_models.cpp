/*
 * Converts import items between the server's JSON, the rows of the import log and a struct of
 * optional fields, and formats size, progress and time for display. Reading is lenient: a value
 * that can't be used leaves its field empty and the rest of the item stands. Writing depends on
 * the target: the JSON form omits empty fields apart from the upload status, while the row form
 * fills in defaults.
 */
#include "settings/import_models.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>

namespace vorlen {

namespace {

// Accepts whole JSON numbers only. 12 gives 12; 12.5 is cut to 12 by the cast, no longer equals
// itself and gives nothing. The string "12" gives nothing either.
std::optional<qint64> intOf(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    if (d != double(qint64(d))) {
        return std::nullopt;
    }
    return qint64(d);
}

std::optional<QString> textOf(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// The range is tested first because the cast to the enum checks nothing itself.
std::optional<FileUploadStatus> uploadStatusOf(std::optional<qint64> n) {
    if (!n || *n < 0 || *n > 3) {
        return std::nullopt;
    }
    return FileUploadStatus(*n);
}

// An empty field leaves its key out instead of writing a null.
template <class T>
void put(QJsonObject& o, const char* key, const std::optional<T>& v) {
    if (v) {
        o.insert(QLatin1String(key), *v);
    }
}

}  // namespace

ImportListItem ImportListItem::fromJson(const QJsonObject& o) {
    ImportListItem i;
    i.id = intOf(o, "id");
    i.userId = intOf(o, "user_id");
    i.source = intOf(o, "source");
    i.client = intOf(o, "client");
    i.name = textOf(o, "name");
    i.hash = textOf(o, "hash");
    i.fileType = intOf(o, "file_type");
    i.path = textOf(o, "path");
    i.size = intOf(o, "size");
    i.total = intOf(o, "total");
    i.status = intOf(o, "status");
    i.message = textOf(o, "message");
    i.completedAt = textOf(o, "completed_at");
    i.createdAt = textOf(o, "created_at");
    i.updatedAt = textOf(o, "updated_at");
    i.completedTotal = intOf(o, "completed_total");
    i.localPath = textOf(o, "localPath");
    i.fileId = textOf(o, "file_id");
    i.uploadStatus = uploadStatusOf(intOf(o, "uploadStatus"));
    return i;
}

// Reads the same columns that `toDBJson` writes. Fields the log doesn't hold, such as `status` and
// `total`, stay empty.
ImportListItem ImportListItem::fromRow(const db::RowMap& row) {
    ImportListItem i;
    const auto text = [&row](const char* key) -> std::optional<QString> {
        const QVariant v = row.value(QLatin1String(key));
        return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
    };
    // Unlike `intOf`, this also takes a number stored as text: "42" gives 42, while "abc" gives
    // nothing.
    const auto number = [&row](const char* key) -> std::optional<qint64> {
        bool ok = false;
        const qint64 n = row.value(QLatin1String(key)).toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    };
    i.userId = number("user_id");
    i.fileId = text("file_id");
    i.name = text("name");
    i.path = text("path");
    i.localPath = text("localPath");
    i.size = number("size");
    i.hash = text("hash");
    i.source = number("source");
    i.uploadStatus = uploadStatusOf(number("uploadStatus"));
    i.createdAt = text("created_at");
    i.updatedAt = text("updated_at");
    return i;
}

QJsonObject ImportListItem::toJson() const {
    QJsonObject o;
    put(o, "id", id);
    put(o, "user_id", userId);
    put(o, "source", source);
    put(o, "client", client);
    put(o, "name", name);
    put(o, "hash", hash);
    put(o, "file_type", fileType);
    put(o, "path", path);
    put(o, "size", size);
    put(o, "total", total);
    put(o, "status", status);
    put(o, "message", message);
    put(o, "completed_at", completedAt);
    put(o, "created_at", createdAt);
    put(o, "updated_at", updatedAt);
    put(o, "completed_total", completedTotal);
    put(o, "localPath", localPath);
    put(o, "file_id", fileId);
    // Written even when unset, then as UPLOAD_SUCCESS, so a server task that carries no upload
    // status is output as an uploaded one.
    o.insert(QStringLiteral("uploadStatus"), int(uploadStatus.value_or(FileUploadStatus::UPLOAD_SUCCESS)));
    return o;
}

db::RowMap ImportListItem::toDBJson() const {
    db::RowMap row;
    row.set(QStringLiteral("user_id"), userId.value_or(0));
    row.set(QStringLiteral("file_id"), fileId.value_or(QString()));
    row.set(QStringLiteral("name"), name.value_or(QString()));
    row.set(QStringLiteral("path"), path.value_or(QString()));
    row.set(QStringLiteral("localPath"), localPath.value_or(QString()));
    row.set(QStringLiteral("size"), size.value_or(0));
    row.set(QStringLiteral("hash"), hash.value_or(QString()));
    // A missing source becomes 1, the value `uploadFile` also sets; the other missing numbers
    // become 0 and missing texts empty.
    row.set(QStringLiteral("source"), source.value_or(1));
    row.set(QStringLiteral("uploadStatus"), int(uploadState()));
    row.set(QStringLiteral("created_at"), createdAt.value_or(QString()));
    row.set(QStringLiteral("updated_at"), updatedAt.value_or(QString()));
    return row;
}

// Units step by 1024: 1536 gives "1.50 KB" and 5242880 gives "5.00 MB". The gigabyte test has to
// precede the final return, which takes what is left as megabytes.
QString ImportListItem::fileSizeFormatted() const {
    if (!size) {
        return QStringLiteral("0 B");
    }
    const qint64 s = *size;
    if (s < 1024) {
        return QString::number(s) + QStringLiteral(" B");
    }
    if (s < 1048576) {
        return QString::number(double(s) / 1024, 'f', 2) + QStringLiteral(" KB");
    }
    if (s >= 1073741824) {
        return QString::number(double(s) / 1073741824, 'f', 2) + QStringLiteral(" GB");
    }
    return QString::number(double(s) / 1048576, 'f', 2) + QStringLiteral(" MB");
}

// Gives a share from 0 to 1: 50 of 200 is 0.25. A count past the total is capped at 1 and a
// negative one raised to 0. A missing total counts as 1, and a total of 0 returns early to avoid
// dividing by it.
double ImportListItem::importProgress() const {
    const qint64 all = total.value_or(1);
    const qint64 done = completedTotal.value_or(0);
    if (all <= 0) {
        return 0;
    }
    return done < all ? double(std::max<qint64>(done, 0)) / double(all) : 1.0;
}

ImportList ImportList::fromJson(const QJsonObject& o) {
    ImportList l;
    // The total is taken as sent and isn't the length of `data`, where entries that aren't objects
    // are skipped.
    l.total = o.value(QStringLiteral("total")).toInteger();
    for (const QJsonValue& v : o.value(QStringLiteral("data")).toArray()) {
        if (v.isObject()) {
            l.data.append(ImportListItem::fromJson(v.toObject()));
        }
    }
    return l;
}

// Looks at the name only, after its last dot: "a.tar.ZIP" passes, "zip" without a dot doesn't.
bool isZipPath(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && path.mid(dot + 1).toLower() == QLatin1String("zip");
}

// Uses the time zone that `at` carries and writes no zone mark.
QString importTimeText(const QDateTime& at) {
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace vorlen
