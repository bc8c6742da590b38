#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

#include "foundation/config/app_global_config.h"

namespace vorlen {

class DioManager;

/// The application-wide configuration; its first fetch may move the program to the run
/// environment named by the review domain.
class AppConfigManager final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kStorageKey = "app_global_config_cache_key";

    static AppConfigManager& instance();
    explicit AppConfigManager(DioManager* client = nullptr, QObject* parent = nullptr);

    /// Fetches the configuration, then switches by its review domain. Once per window.
    QCoro::Task<> init();
    /// Fetches, holds, stores and announces the configuration; a failure changes nothing.
    /// True when a configuration arrived.
    QCoro::Task<bool> initConfig();
    /// Moves to the environment whose API host is the review domain (exactly), when it is an
    /// https environment. True when the environment changed.
    bool switchByReviewDomain(const QString& domain);

    [[nodiscard]] const std::optional<AppGlobalConfig>& config() const { return _config; }

Q_SIGNALS:
    /// Every newly fetched configuration (no replay of the current one).
    void configFetched(const vorlen::AppGlobalConfig& config);

private:
    DioManager& client();

    DioManager* _client = nullptr;
    std::optional<AppGlobalConfig> _config;
};

}  // namespace vorlen
