/*
 * Holds the signed-in user's configuration, seeded from the stored copy. A fetch and a change of
 * the switch both require a signed-in user, and both finish in hold, which updates memory,
 * listeners and the store together. Failures leave the held configuration as it was. The _updates
 * counter settles overlaps between the two: a fetch whose answer arrives after a newer switch
 * change was sent is dropped.
 */
#include "foundation/config/user_config_manager.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include "foundation/app_storage_util.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/vl_api.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"
#include "foundation/user_session.h"

namespace vorlen {

UserConfigManager& UserConfigManager::instance() {
    static UserConfigManager* manager = new UserConfigManager(nullptr, QCoreApplication::instance());
    return *manager;
}

UserConfigManager::UserConfigManager(DioManager* client, QObject* parent) : QObject(parent), _client(client) {
    const QString cached = AppStorageUtil::get(QString::fromLatin1(kStorageKey), QString()).toString();
    if (cached.isEmpty()) {
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(cached.toUtf8());
    // UserGlobalConfig::fromJson accepts any object, even an empty one. Without this check, broken
    // text would become a configuration with the switch off instead of no configuration.
    if (!doc.isObject()) {
        LogUtils::i(QStringLiteral("初始化用户配置解析失败：") + QStringLiteral("not a JSON object"));
        return;
    }
    _config = UserGlobalConfig::fromJson(doc.object());
}

DioManager& UserConfigManager::client() {
    return _client ? *_client : DioManager::getInstance();
}

void UserConfigManager::hold(const UserGlobalConfig& config) {
    // Memory comes first so that slots calling config() see the new values; the store is written
    // only after directly connected slots have run.
    _config = config;
    Q_EMIT configChanged(config);
    AppStorageUtil::put(QString::fromLatin1(kStorageKey), QString::fromUtf8(json::compact(config.toJson())));
}

QCoro::Task<> UserConfigManager::fetchUserConfig() {
    if (!UserSession::instance().userInfo()) {
        LogUtils::i(QStringLiteral("[UserConfigManager] 未登录，跳过拉取用户配置"));
        co_return;
    }
    // Taken before the request suspends. If it is 0 here and a switch change raises the counter to
    // 1 during the wait, the comparison below fails and the answer is ignored.
    const int updatesBefore = _updates;
    const APIResponse<> r =
        co_await VlApiExt::request(endpoint(VLApi::getUserConfig), std::nullopt, {}, {}, &client());
    const QJsonValue data = r.data ? r.data->toObject().value(QStringLiteral("data")) : QJsonValue();
    // Either a code of 200 or a set status counts as success, but the "data" object must be there
    // too.
    if (!(r.code == 200 || r.status) || !data.isObject()) {
        LogUtils::e(QStringLiteral("[UserConfigManager] 拉取用户配置失败: ") + QString::number(r.code));
        co_return;
    }
    if (_updates != updatesBefore) {
        // A change of the switch went out while this was asked: the answer may predate it.
        LogUtils::i(QStringLiteral("[UserConfigManager] 拉取的用户配置早于本地修改，已忽略"));
        co_return;
    }
    const UserGlobalConfig config = UserGlobalConfig::fromJson(data.toObject());
    hold(config);
    LogUtils::i(QStringLiteral("[UserConfigManager] 拉取用户配置成功: ai_auto_summary_enabled=") +
                (config.aiAutoSummaryEnabled ? QStringLiteral("true") : QStringLiteral("false")));
}

QCoro::Task<bool> UserConfigManager::updateAiAutoSummaryEnabled(bool enabled) {
    if (!UserSession::instance().userInfo()) {
        LogUtils::i(QStringLiteral("[UserConfigManager] 未登录，无法更新用户配置"));
        co_return false;
    }
    const QJsonObject body{{"ai_auto_summary_enabled", enabled ? 1 : 2}};
    // Raised before the request goes out, so a fetch already waiting is discarded even if this
    // update later fails.
    ++_updates;
    const APIResponse<> r =
        co_await VlApiExt::request(endpoint(VLApi::updateUserConfig), QJsonValue(body), {}, {}, &client());
    if (r.code != 200 && !r.status) {
        LogUtils::e(QStringLiteral("[UserConfigManager] 更新用户配置失败: ") + QString::number(r.code));
        co_return false;
    }
    // Read after the wait, so file limits that arrived in the meantime are kept. With nothing
    // held, the base is a default object whose file limits are unset.
    const UserGlobalConfig base = _config.value_or(UserGlobalConfig{});
    // The new state is built from the requested value; the response body is not read for it.
    hold(base.copyWith(enabled));
    LogUtils::i(QStringLiteral("[UserConfigManager] 更新 AI 自动总结开关成功: ") +
                (enabled ? QStringLiteral("true") : QStringLiteral("false")));
    co_return true;
}

AiAssistantFileLimitConfig UserConfigManager::aiAssistantFileLimitConfig() const {
    // A held list is returned as it is, even when it has no entries. The defaults apply only when
    // no configuration or no limit section is held, as after clearCache.
    if (_config && _config->aiAssistantFileLimit) {
        return *_config->aiAssistantFileLimit;
    }
    return AiAssistantFileLimitConfig::defaults();
}

void UserConfigManager::clearCache() {
    // No configChanged is emitted here, so listeners keep the values they last received.
    _config.reset();
    AppStorageUtil::remove(QString::fromLatin1(kStorageKey));
    LogUtils::i(QStringLiteral("[UserConfigManager] 已清除用户配置缓存"));
}

}  // namespace vorlen
