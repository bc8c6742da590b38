#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

#include "foundation/config/user_global_config.h"

namespace vorlen {

class DioManager;

/// The signed-in user's configuration: the automatic-summary switch and the assistant's file limits.
class UserConfigManager final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kStorageKey = "user_global_config_cache";

    static UserConfigManager& instance();
    explicit UserConfigManager(DioManager* client = nullptr, QObject* parent = nullptr);

    QCoro::Task<> fetchUserConfig();
    /// Sends the switch (1 on, 2 off); true on success.
    QCoro::Task<bool> updateAiAutoSummaryEnabled(bool enabled);
    [[nodiscard]] AiAssistantFileLimitConfig aiAssistantFileLimitConfig() const;
    [[nodiscard]] const std::optional<UserGlobalConfig>& config() const { return _config; }
    /// Forgets the configuration and its stored copy (sign-out).
    void clearCache();

Q_SIGNALS:
    void configChanged(const vorlen::UserGlobalConfig& config);

private:
    DioManager& client();
    void hold(const UserGlobalConfig& config);

    DioManager* _client = nullptr;
    std::optional<UserGlobalConfig> _config;
    int _updates = 0;  // switch changes sent so far: a fetch answered across one is older
};

}  // namespace vorlen
