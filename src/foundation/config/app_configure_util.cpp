/*
 * Keeps the client's feature switches and limits, filled first from the stored copy and then from
 * the server. The getters can be called at any time, since they fall back to fixed answers while
 * nothing is loaded. When the audio/video parse switch changes, an event goes out after the new
 * model is in place.
 */
#include "foundation/config/app_configure_util.h"

#include <QJsonDocument>

#include "foundation/app_storage_util.h"
#include "foundation/environment.h"
#include "foundation/event_names.h"
#include "foundation/http/dio_manager.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"

namespace vorlen {

AppConfigureUtil& AppConfigureUtil::instance() {
    static AppConfigureUtil util;
    return util;
}

QCoro::Task<> AppConfigureUtil::init(DioManager* client) {
    // This part runs before the first suspension, so cached values are already usable while the
    // request is under way.
    const QString cached = AppStorageUtil::get(QString::fromLatin1(kStorageKey), QString()).toString();
    if (!cached.isEmpty()) {
        if (auto model = SystemConfigModel::fromJson(QJsonDocument::fromJson(cached.toUtf8()).object())) {
            _config = model;
        }
    }
    DioManager& dio = client ? *client : DioManager::getInstance();
    QJsonObject query{{"types", "client_system_config"}};
    // The error callback does nothing, so a failure shows only as a missing or non-object payload,
    // which the next check turns into an early return.
    const std::optional<QJsonValue> payload = co_await dio.executeGet(
        Environment::instance().serverHost() + QStringLiteral("/v1/config/system"), query,
        [](int, const QString&) {}, {}, false);
    if (!payload || !payload->isObject()) {
        co_return;
    }
    LogUtils::d(QStringLiteral("配置：") + QString::fromUtf8(json::compact(*payload)));
    if (auto model = SystemConfigModel::fromJson(payload->toObject())) {
        // A display switch that changed makes the views that show it rebuild.
        const std::optional<qint64> before = _config ? _config->macAiAvParseSwitch : std::nullopt;
        // The old switch was copied above because this assignment overwrites it, and the event
        // follows so that listeners read the new model.
        _config = model;
        // An unset switch and a missing configuration compare as equal. Going from nothing to 1
        // sends the event, as does 1 to unset; 1 to 1 does not.
        if (before != model->macAiAvParseSwitch) {
            emitEvent(bus::systemConfigUp);
        }
        AppStorageUtil::put(QString::fromLatin1(kStorageKey),
                            QString::fromUtf8(json::compact(model->toJson())));
    }
}

qint64 AppConfigureUtil::quillEditPrinterLimited() const {
    return _config ? _config->quillEditPrinterLimited : SystemConfigModel::kDefaultPrinterLimit;
}

bool AppConfigureUtil::isShowAiAVParseFun() const {
    if (Environment::instance().current() != AppEnvironment::release) {
        return true;
    }
    // In the release environment only an exact 1 shows the function; an unset switch or any other
    // number hides it.
    return _config && _config->macAiAvParseSwitch == 1;
}

}  // namespace vorlen
