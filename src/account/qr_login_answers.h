#pragma once

#include "account/user_info.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vorlen {

/// The data of the app-QR request.
struct QRGenerate final {
    std::optional<qint64> expireTtl;
    std::optional<QString> qrcodeUrl;
    std::optional<QString> uniqueId;

    [[nodiscard]] static std::optional<QRGenerate> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
};

/// The data of the WeChat QR request.
struct WechatLoginQrCode final {
    std::optional<qint64> id;
    std::optional<QString> sceneStr;
    std::optional<QString> ticket;
    std::optional<qint64> expireSeconds;
    std::optional<QString> url;
    std::optional<QString> unionid;
    std::optional<QString> createdAt;

    [[nodiscard]] static std::optional<WechatLoginQrCode> fromJson(const QJsonObject& o);
};

/// How one status poll ended: a user (confirmed), a refusal with its code and message, or
/// neither (nothing to act on).
struct QrPollResult final {
    std::optional<UserInfo> user;
    std::optional<int> failCode;
    QString failMessage;
};

}  // namespace vorlen
