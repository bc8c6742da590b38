/*
 * Holds the application configuration, starting from the stored copy and replacing it when a fetch
 * succeeds. A fetched configuration is first held, then announced, and last written to the store
 * for the next start. init adds one step after a successful fetch: the review domain may select
 * another run environment, and the HTTP clients are then pointed at its base address.
 */
#include "foundation/config/app_config_manager.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QUrl>

#include "foundation/app_storage_util.h"
#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/vl_api.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"

namespace vorlen {

AppConfigManager& AppConfigManager::instance() {
    // The parent is taken once, on the first call, so the application object must exist by then
    // for Qt to own and delete the manager.
    static AppConfigManager* manager = new AppConfigManager(nullptr, QCoreApplication::instance());
    return *manager;
}

AppConfigManager::AppConfigManager(DioManager* client, QObject* parent) : QObject(parent), _client(client) {
    const QString cached = AppStorageUtil::get(QString::fromLatin1(kStorageKey), QString()).toString();
    if (cached.isEmpty()) {
        return;
    }
    QString error;
    const QJsonDocument doc = QJsonDocument::fromJson(cached.toUtf8());
    // Text that is not a JSON object is parsed as an empty object here. The true argument marks
    // the source as a cache, which leaves the review domain unread.
    _config = AppGlobalConfig::fromJson(doc.object(), true, &error);
    if (!_config) {
        LogUtils::i(QStringLiteral("初始化app配置解析失败：") + error);
    }
}

DioManager& AppConfigManager::client() {
    return _client ? *_client : DioManager::getInstance();
}

QCoro::Task<> AppConfigManager::init() {
    const bool fetched = co_await initConfig();
    // The result of this fetch is tested as well as _config, because _config may still hold the
    // cached copy after a failure.
    if (fetched && _config && _config->reviewDomain && !_config->reviewDomain->isEmpty()) {
        switchByReviewDomain(*_config->reviewDomain);
    }
}

QCoro::Task<bool> AppConfigManager::initConfig() {
    const APIResponse<> r =
        co_await VlApiExt::request(endpoint(VLApi::getSystemConfig), std::nullopt, {}, {}, &client());
    // The configuration sits under "data" in the response body. A missing body becomes a null
    // value, which the isObject test below rejects.
    const QJsonValue data = r.data ? r.data->toObject().value(QStringLiteral("data")) : QJsonValue();
    if (!(r.code == 200 || r.status) || !data.isObject()) {
        co_return false;
    }
    QString error;
    std::optional<AppGlobalConfig> config = AppGlobalConfig::fromJson(data.toObject(), false, &error);
    if (!config) {
        LogUtils::e(QStringLiteral("app配置解析失败：") + error);
        co_return false;
    }
    // Set before the signal so that a slot calling config() already sees the new values.
    _config = config;
    Q_EMIT configFetched(*config);
    AppStorageUtil::put(QString::fromLatin1(kStorageKey), QString::fromUtf8(json::compact(config->toJson())));
    co_return true;
}

bool AppConfigManager::switchByReviewDomain(const QString& domain) {
    Environment& env = Environment::instance();
    for (AppEnvironment e : Environment::all()) {
        const QString host = env.hosts(e).serverHost;
        // Exact match of the API host, with or without its scheme; never a substring.
        if (host.isEmpty() || (domain != host && domain != QUrl(host).host())) {
            continue;
        }
        // The first matching environment ends the search. If it is already current, or the switch
        // is refused, the clients keep their base address.
        if (e == env.current() || !env.switchTo(e)) {
            return false;
        }
        // baseHost is read after switchTo, so it belongs to the new environment. An injected
        // client is separate from the shared one and has to be moved as well.
        DioManager::getInstance().setBaseUrl(env.baseHost());
        if (_client) {
            _client->setBaseUrl(env.baseHost());
        }
        LogUtils::i(QStringLiteral("切换运行环境：") + Environment::name(e));
        return true;
    }
    return false;
}

}  // namespace vorlen
