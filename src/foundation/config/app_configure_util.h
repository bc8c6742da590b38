#pragma once

#include <qcoro/qcorotask.h>

#include <optional>

#include "foundation/config/system_config_model.h"

namespace vorlen {

class DioManager;

/// The client system configuration (feature switches and limits), cached in the key-value store.
class AppConfigureUtil final {
public:
    static constexpr const char* kStorageKey = "system_configuration_json";

    static AppConfigureUtil& instance();

    /// Loads the cached copy, then fetches and stores a fresh one; failures change nothing.
    QCoro::Task<> init(DioManager* client = nullptr);
    [[nodiscard]] qint64 quillEditPrinterLimited() const;
    [[nodiscard]] bool isShowAiAVParseFun() const;
    [[nodiscard]] const std::optional<SystemConfigModel>& config() const { return _config; }
    void reset() { _config.reset(); }

private:
    std::optional<SystemConfigModel> _config;
};

}  // namespace vorlen
