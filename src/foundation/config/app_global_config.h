#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

#include "foundation/config/system_config_model.h"

namespace vorlen {

/// Switches shared with the phone application.
class PhoneSystemConfig final {
public:
    std::optional<double> isShowManyBrainstorm;
    qint64 isShareSaveNoteSwitch = 0;
    qint64 mindMapWordNumber = 100;
    std::optional<QString> oppoShopVersion;
    std::optional<QString> vivoShopVersion;
    std::optional<QString> xiaomiShopVersion;
    std::optional<QString> huaweiShopVersion;
    std::optional<QString> honorShopVersion;

    [[nodiscard]] static std::optional<PhoneSystemConfig> fromJson(const QJsonObject& o,
                                                                   QString* error = nullptr);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The application-wide configuration of the server.
class AppGlobalConfig final {
public:
    std::optional<SystemConfigModel> clientSystemConfig;
    std::optional<QString> reviewDomain;
    std::optional<double> currentSummaryDuration;
    std::optional<PhoneSystemConfig> phoneSystemConfig;

    /// With `isCache` the review domain is not read, so a cached copy never switches hosts.
    [[nodiscard]] static std::optional<AppGlobalConfig> fromJson(const QJsonObject& o, bool isCache = false,
                                                                 QString* error = nullptr);
    [[nodiscard]] QJsonObject toJson() const;
};

}  // namespace vorlen
