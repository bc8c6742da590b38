/*
 * Maps a stored row to CatchUserInfo and back, with the column names as keys. Both directions
 * agree on null: orNull writes it for an unset member, and text reads it back as unset.
 */
#include "models/catch_user_info.h"

#include "foundation/json_util.h"

namespace vorlen {

namespace {

// Only an absent or null value leaves the member unset; a number or another kind is turned into
// text by json::textForm.
std::optional<QString> text(const QJsonObject& row, const char* key) {
    const QJsonValue v = row.value(QLatin1String(key));
    if (v.isNull() || v.isUndefined()) {
        return std::nullopt;
    }
    return v.isString() ? v.toString() : json::textForm(v);
}

std::optional<qint64> number(const QJsonObject& row, const char* key) {
    return json::wholeNumber(row.value(QLatin1String(key)));
}

// A default QJsonValue is null, not undefined; an undefined one would drop the key from the
// object.
template <typename T>
QJsonValue orNull(const std::optional<T>& v) {
    return v ? QJsonValue(*v) : QJsonValue();
}

}  // namespace

CatchUserInfo CatchUserInfo::fromMap(const QJsonObject& row) {
    CatchUserInfo c;
    c.userId = text(row, "userId");
    c.blckLastUpdataTime = text(row, "blckLastUpdataTime");
    c.tagLastUpdataTime = text(row, "tagLastUpdataTime");
    c.archiveBlockUpdateTime = number(row, "archiveBlockUpdateTime");
    c.recycleBlockUpdateTime = number(row, "recycleBlockUpdateTime");
    c.safetyBoxBlockUpdateTime = text(row, "safetyBoxBlockUpdateTime");
    return c;
}

QJsonObject CatchUserInfo::toMap() const {
    return QJsonObject{
        {QStringLiteral("userId"), orNull(userId)},
        {QStringLiteral("blckLastUpdataTime"), orNull(blckLastUpdataTime)},
        {QStringLiteral("tagLastUpdataTime"), orNull(tagLastUpdataTime)},
        {QStringLiteral("archiveBlockUpdateTime"), orNull(archiveBlockUpdateTime)},
        {QStringLiteral("recycleBlockUpdateTime"), orNull(recycleBlockUpdateTime)},
        {QStringLiteral("safetyBoxBlockUpdateTime"), orNull(safetyBoxBlockUpdateTime)},
    };
}

}  // namespace vorlen
