#pragma once

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vorlen {
class DioManager;
struct HttpResponse;
}  // namespace vorlen

namespace vorlen::safety_box {

/// The safety box's six server calls. None of them throws: an HTTP error toasts the server's
/// message (or a fixed text) once and gives false or none; an answer of the wrong shape gives
/// false or none without a toast.
class SafetyBoxApis final {
public:
    explicit SafetyBoxApis(DioManager& api) : _api(api) {}

    /// True when the user has set a box password ("vault_status" 1).
    QCoro::Task<bool> isOpenedSafetyBox();
    /// The vault key as Base64 of its RSA encryption, or none.
    QCoro::Task<std::optional<QString>> getSecret();
    QCoro::Task<bool> checkPassword(QString password);
    /// Sets, changes (`oldPassword`) or resets (`smsCode`) the password; absent values go as null.
    QCoro::Task<bool> setOrChangePassword(QString newPassword,
                                          std::optional<QString> oldPassword = std::nullopt,
                                          std::optional<QString> smsCode = std::nullopt);
    QCoro::Task<bool> sendSmsCode(QString phone);
    QCoro::Task<bool> checkSmsCode(QString phone, QString code);

    /// True only for HTTP 200 with a body code of 200; any other status toasts.
    [[nodiscard]] static bool commonResult(const HttpResponse& response);

private:
    QCoro::Task<bool> postCommon(QString path, QJsonObject body);

    DioManager& _api;
};

}  // namespace vorlen::safety_box
