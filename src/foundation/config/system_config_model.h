#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vorlen {

/// Client system switches sent by the server (also found under "client_system_config").
class SystemConfigModel final {
public:
    static constexpr qint64 kDefaultPrinterLimit = 6000;

    std::optional<qint64> macAiAvParseSwitch;
    qint64 quillEditPrinterLimited = kDefaultPrinterLimit;

    /// Fails (nothing, with `error` set) when a strict key holds another kind.
    [[nodiscard]] static std::optional<SystemConfigModel> fromJson(const QJsonObject& o,
                                                                   QString* error = nullptr);
    [[nodiscard]] QJsonObject toJson() const;
};

}  // namespace vorlen
