/*
 * Fetches the released versions into one static list that lasts for the process, and shapes the
 * text shown for them. A caller asks needsLoad, awaits load, which hands the answer to read, and
 * then shows each entry through title and body. The list is changed in place, so a reference from
 * entries() sees the new content.
 */
#include "settings/update_log_list.h"

#include <QJsonArray>
#include <QJsonObject>

#include "foundation/http/dio_manager.h"
#include "foundation/local_log.h"

namespace vorlen {

namespace {

// A missing key gives an undefined value and passes like null; a number or an object under the key
// fails the entry.
bool textOrAbsent(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isUndefined() || v.isNull() || v.isString();
}

std::optional<QString> textOf(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

}  // namespace

QList<UpdataLogInfo>& UpdateLogList::entries() {
    static QList<UpdataLogInfo> list;
    return list;
}

bool UpdateLogList::needsLoad(bool updateAnnounced) {
    return entries().isEmpty() || updateAnnounced;
}

bool UpdateLogList::read(const QJsonValue& data) {
    if (!data.isArray()) {
        return false;
    }
    QList<UpdataLogInfo>& list = entries();
    // Cleared only once the data is known to be an array, so an answer of another shape leaves the
    // earlier entries standing.
    list.clear();
    for (const QJsonValue& element : data.toArray()) {
        const QJsonObject o = element.toObject();
        // toObject() turns a non-object into an empty one, whose keys would all pass as absent, so
        // isObject() has to be asked as well.
        if (!element.isObject() || !textOrAbsent(o, "version") || !textOrAbsent(o, "change_blog") ||
            !textOrAbsent(o, "date")) {
            LogUtils::e(QStringLiteral("update log: an entry of another shape ends the list at ") +
                        QString::number(list.size()));
            return false;
        }
        list.append({textOf(o, "version"), textOf(o, "change_blog")});
    }
    return true;
}

QCoro::Task<bool> UpdateLogList::load(DioManager& client) {
    auto asking = client.executeGet(
        kPath, QJsonObject{{"os", "windows"}}, [](int, const QString&) {}, {},
        /*withLoading=*/false);
    const std::optional<QJsonValue> data = co_await std::move(asking);
    if (!data) {
        co_return false;
    }
    co_return read(*data);
}

QString UpdateLogList::body(const QString& changeBlog) {
    QString out;
    // "A。 B。" splits into "A", " B" and an empty piece, and comes out as "A" and "B" on a line
    // each, without the marks.
    for (const QString& piece : changeBlog.split(QStringLiteral("。"))) {
        const QString sentence = piece.trimmed();
        if (!sentence.isEmpty()) {
            out += sentence + QLatin1Char('\n');
        }
    }
    return out;
}

QString UpdateLogList::title(const UpdataLogInfo& info) {
    return QStringLiteral("Vorlen ") + info.version.value_or(QString()) + QLatin1Char(' ');
}

}  // namespace vorlen
