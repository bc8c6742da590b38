/*
 * Converts the global configuration and its phone section between JSON and typed members. Each
 * parser reads its keys through a json::Reader and checks that reader once at the end, so a caller
 * receives a complete model or nothing. A nested section that fails stops the outer parse at once.
 * The toJson methods write the same key names, which lets the configuration manager store a model
 * and parse it again later.
 */
#include "foundation/config/app_global_config.h"

#include "foundation/json_util.h"

namespace vorlen {
namespace {

// Keeps the key in the output with an explicit null when the member is unset, instead of leaving
// it out.
QJsonValue orNull(const std::optional<QString>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QJsonValue orNull(const std::optional<double>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// True means the parse must be given up. The message is copied only when the caller passed a place
// for it, so the return value is the signal to rely on.
bool failWith(const json::Reader& r, QString* error) {
    if (r.ok()) {
        return false;
    }
    if (error) {
        *error = r.error()->message();
    }
    return true;
}

}  // namespace

std::optional<PhoneSystemConfig> PhoneSystemConfig::fromJson(const QJsonObject& o, QString* error) {
    json::Reader r(o);
    PhoneSystemConfig m;
    m.isShowManyBrainstorm = r.strictNum(QStringLiteral("is_show_many_brainstorm"));
    // The fallbacks 0 and 100 repeat the member initialisers in the class; change them together,
    // or a default-constructed object will differ from a parsed one.
    m.isShareSaveNoteSwitch = r.lenientInt(QStringLiteral("is_share_save_note_switch"), 0);
    m.mindMapWordNumber = r.lenientInt(QStringLiteral("mind_map_word_number"), 100);
    m.oppoShopVersion = r.lenientString(QStringLiteral("oppo_shop_version"));
    m.vivoShopVersion = r.lenientString(QStringLiteral("vivo_shop_version"));
    m.xiaomiShopVersion = r.lenientString(QStringLiteral("xiaomi_shop_version"));
    m.huaweiShopVersion = r.lenientString(QStringLiteral("huawei_shop_version"));
    m.honorShopVersion = r.lenientString(QStringLiteral("honor_shop_version"));
    // Checked after the last read, so a single test covers every key above and a half-filled model
    // never leaves the function.
    if (failWith(r, error)) {
        return std::nullopt;
    }
    return m;
}

QJsonObject PhoneSystemConfig::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("is_show_many_brainstorm"), orNull(isShowManyBrainstorm));
    o.insert(QStringLiteral("oppo_shop_version"), orNull(oppoShopVersion));
    o.insert(QStringLiteral("vivo_shop_version"), orNull(vivoShopVersion));
    o.insert(QStringLiteral("xiaomi_shop_version"), orNull(xiaomiShopVersion));
    o.insert(QStringLiteral("honor_shop_version"), orNull(honorShopVersion));
    o.insert(QStringLiteral("huawei_shop_version"), orNull(huaweiShopVersion));
    o.insert(QStringLiteral("mind_map_word_number"), mindMapWordNumber);
    o.insert(QStringLiteral("is_share_save_note_switch"), isShareSaveNoteSwitch);
    return o;
}

std::optional<AppGlobalConfig> AppGlobalConfig::fromJson(const QJsonObject& o, bool isCache, QString* error) {
    json::Reader r(o);
    AppGlobalConfig m;
    // Without an object here the member stays unset and parsing goes on; whether that counts as an
    // error is left to the reader check at the end.
    if (const auto sys = r.strictObject(QStringLiteral("client_system_config"))) {
        m.clientSystemConfig = SystemConfigModel::fromJson(*sys, error);
        // The nested parser uses its own reader and writes its own message into error. The outer
        // reader knows nothing of that failure, so it has to be handled here.
        if (!m.clientSystemConfig) {
            return std::nullopt;
        }
    }
    // For a cached copy the key is not even looked at, so a value of the wrong kind under it
    // cannot make the parse fail.
    if (!isCache) {
        m.reviewDomain = r.strictString(QStringLiteral("review_domain"));
    }
    m.currentSummaryDuration = r.strictNum(QStringLiteral("current_summary_duration"));
    if (const auto phone = r.strictObject(QStringLiteral("phone_system_config"))) {
        m.phoneSystemConfig = PhoneSystemConfig::fromJson(*phone, error);
        if (!m.phoneSystemConfig) {
            return std::nullopt;
        }
    }
    if (failWith(r, error)) {
        return std::nullopt;
    }
    return m;
}

QJsonObject AppGlobalConfig::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("current_summary_duration"), orNull(currentSummaryDuration));
    o.insert(QStringLiteral("review_domain"), orNull(reviewDomain));
    // An unset phone section is left out altogether, while an unset client section below is
    // written as null.
    if (phoneSystemConfig) {
        o.insert(QStringLiteral("phone_system_config"), phoneSystemConfig->toJson());
    }
    o.insert(QStringLiteral("client_system_config"),
             clientSystemConfig ? QJsonValue(clientSystemConfig->toJson()) : QJsonValue(QJsonValue::Null));
    return o;
}

}  // namespace vorlen
