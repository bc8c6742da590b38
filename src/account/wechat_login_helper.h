#pragma once

#include "account/qr_login_answers.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vorlen {

class DioManager;

/// The binding request body; its keys are sorted ("code", "phone", "unionid").
struct ApiBindPhoneParams final {
    QString code;
    QString phone;
    QString unionid;

    [[nodiscard]] QJsonObject toJson() const;
};

/// The three requests of WeChat sign-in, on the API host with the error notices off.
class WechatLoginHelper final {
public:
    WechatLoginHelper() = delete;

    /// GET "/v1/user/qrcode"; none on failure (which also sends a remote error record).
    static QCoro::Task<std::optional<WechatLoginQrCode>> getWechatCode(DioManager& client);
    /// GET "/v1/user/check/" + scene: any data is the user; a 100000 refusal carries the
    /// answer's data as JSON text in its message.
    static QCoro::Task<QrPollResult> getWechatLoginResult(DioManager& client, const QString& scene);
    /// POST "/v1/user/wechat/bind-phone": the signed-in user, or none after `fail` (message).
    static QCoro::Task<std::optional<UserInfo>> bindPhone(DioManager& client,
                                                          const ApiBindPhoneParams& params,
                                                          const std::function<void(const QString&)>& fail);
};

}  // namespace vorlen
