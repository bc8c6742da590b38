/*
 * Reads a user record from JSON, keeps it as a JSON object and writes it back. One member table
 * drives both directions: fromJson checks each listed key against its kind, and toJson goes
 * through the same table. The typed getters look values up on demand and give nothing when a value
 * is absent or of another type. A member added to the table is therefore read and written without
 * further code.
 */
#include "account/user_info.h"

#include "foundation/json_util.h"

#include <array>
#include <string_view>

namespace vorlen {

namespace {

// Selects how readMember takes a value: four kinds demand the matching JSON type, while AnyText
// turns whatever is there into text.
enum class Kind { Int, Text, Bool, Object, AnyText };

struct Member {
    const char* key;
    Kind kind;
};

// The members in their written order; the two pull watermarks are written last.
constexpr std::array kMembers{
    Member{"user_id_number", Kind::Int},
    Member{"token", Kind::AnyText},
    Member{"user_id", Kind::Text},
    Member{"username", Kind::Text},
    Member{"avatar", Kind::Text},
    Member{"update_time", Kind::Int},
    Member{"phone", Kind::Text},
    Member{"register_time", Kind::Text},
    Member{"max_block_update_time_new", Kind::Int},
    Member{"max_tag_update_time_new", Kind::Int},
    Member{"namespace", Kind::Text},
    Member{"is_fill_portrait", Kind::Int},
    Member{"is_show_portrait", Kind::Bool},
    Member{"wechat_mini_openid", Kind::Text},
    Member{"unique_id", Kind::Text},
    Member{"unionid", Kind::Text},
    Member{"openid", Kind::Text},
    Member{"apple_user_id", Kind::Text},
    Member{"bind_phone_time", Kind::Text},
    Member{"gender", Kind::Int},
    Member{"age", Kind::Int},
    Member{"settings", Kind::Object},
    Member{"reg_ip", Kind::Text},
    Member{"type", Kind::Int},
    Member{"internal_type", Kind::Int},
    Member{"register_platform", Kind::Int},
    Member{"is_verified", Kind::Int},
    Member{"status", Kind::Int},
    Member{"created_at", Kind::Text},
    Member{"updated_at", Kind::Text},
    Member{"register_type", Kind::Int},
    Member{"invite_code", Kind::Text},
    Member{"salt", Kind::Text},
    Member{"vault_password", Kind::Text},
    Member{"last_update_time", Kind::Int},
    Member{"tag_last_update_time", Kind::Int},
};

// These two members appear in the output even without a value, where they are written as null.
bool isWatermark(const QString& key) {
    return key == QLatin1String("last_update_time") || key == QLatin1String("tag_last_update_time");
}

// Reads one member by its kind; false after recording a mismatch.
bool readMember(json::Reader& r, const Member& m, QJsonObject& out) {
    const QString key = QString::fromLatin1(m.key);
    // An absent member is no error; it simply stays out of the record.
    if (!r.has(key)) {
        return true;
    }
    switch (m.kind) {
        case Kind::Int:
            // A value of the wrong type is not stored, and the reader remembers the error for the
            // final ok().
            if (auto v = r.strictInt(key)) {
                out.insert(key, *v);
            }
            break;
        case Kind::Text:
            if (auto v = r.strictString(key)) {
                out.insert(key, *v);
            }
            break;
        case Kind::Bool:
            if (auto v = r.strictBool(key)) {
                out.insert(key, *v);
            }
            break;
        case Kind::Object:
            if (auto v = r.strictObject(key)) {
                out.insert(key, *v);
            }
            break;
        case Kind::AnyText:
            out.insert(key, json::textForm(r.object().value(key)));
            break;
    }
    return r.ok();
}

}  // namespace

ReadResult<UserInfo> UserInfo::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    UserInfo info;
    // The numeric id comes from "id" and only falls back to "user_id_number".
    const QString idKey =
        r.has(QStringLiteral("id")) ? QStringLiteral("id") : QStringLiteral("user_id_number");
    if (r.has(idKey)) {
        if (auto v = r.strictInt(idKey)) {
            // Stored under "user_id_number" whichever key it came from. As toJson writes that name
            // and no "id", the fallback is what reads a saved record back.
            info._values.insert(QStringLiteral("user_id_number"), *v);
        }
    }
    for (const Member& m : kMembers) {
        if (std::string_view(m.key) == "user_id_number") {
            // Already settled above; reading it again would let it replace "id". With "id" 5 and
            // "user_id_number" 9, the record keeps 5.
            continue;
        }
        if (!readMember(r, m, info._values)) {
            // The first mismatch ends the reading, since the whole record is rejected below.
            break;
        }
    }
    // "unique_id" names the user wherever the object carries one.
    if (r.ok() && info._values.contains(QStringLiteral("unique_id"))) {
        // Has to follow the loop, which stores the plain "user_id". With "user_id" "u1" and
        // "unique_id" "u9", both members end up as "u9".
        info._values.insert(QStringLiteral("user_id"), info._values.value(QStringLiteral("unique_id")));
    }
    if (!r.ok()) {
        // The partly filled record is discarded, so a caller gets either a complete reading or the
        // error.
        return ReadResult<UserInfo>::failure(*r.error());
    }
    return ReadResult<UserInfo>::success(std::move(info));
}

// Writes only keys from the table; a value stored under another key through setValue does not
// appear.
QJsonObject UserInfo::toJson() const {
    QJsonObject out;
    for (const Member& m : kMembers) {
        const QString key = QString::fromLatin1(m.key);
        const QJsonValue v = _values.value(key);
        if (isWatermark(key)) {
            // Inserting an undefined value would remove the key from the object, so a missing
            // watermark is turned into an explicit null.
            out.insert(key, v.isUndefined() ? QJsonValue() : v);
        } else if (isNotEmpty(v)) {
            out.insert(key, v);
        }
    }
    return out;
}

QJsonObject UserInfo::toJsonWithoutSecrets() const {
    QJsonObject out = toJson();
    for (const QString& key : secretKeys()) {
        // Removed from the output copy only; the record keeps its values, and toJson still writes
        // them.
        out.remove(key);
    }
    return out;
}

bool UserInfo::isNotEmpty(const QJsonValue& v) {
    return json::isNotEmpty(v);
}

const QStringList& UserInfo::secretKeys() {
    static const QStringList keys{QStringLiteral("token"), QStringLiteral("salt"),
                                  QStringLiteral("vault_password")};
    return keys;
}

// Null and undefined delete the member, so a getter then reports it as absent instead of finding a
// null.
void UserInfo::setValue(const QString& key, const QJsonValue& v) {
    if (v.isNull() || v.isUndefined()) {
        _values.remove(key);
    } else {
        _values.insert(key, v);
    }
}

std::optional<bool> UserInfo::isShowPortrait() const {
    const QJsonValue v = _values.value(QStringLiteral("is_show_portrait"));
    // Keeps "not given" apart from false: a missing or non-boolean value gives no result.
    return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
}

std::optional<QString> UserInfo::textValue(const char* key) const {
    const QJsonValue v = _values.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

std::optional<qint64> UserInfo::intValue(const char* key) const {
    const QJsonValue v = _values.value(QLatin1String(key));
    // JSON has a single number type, so isDouble() is true for whole numbers too. A fraction such
    // as 1.5 passes this test but comes out as 0, the default of toInteger().
    return v.isDouble() ? std::optional<qint64>(v.toInteger()) : std::nullopt;
}

}  // namespace vorlen
