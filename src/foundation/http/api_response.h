/*
 * Holds one API answer with an optional payload of any type and writes it out as JSON.
 */
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace vorlen {

/// A typed API answer: success flag, code, message, payload and the server's date.
template <class T = QJsonValue>
struct APIResponse {
    // A default-built answer reads as failed, with code -100, until it is filled in.
    bool status = false;
    QString msg;
    int code = -100;
    std::optional<T> data;
    std::optional<QDateTime> serviceTime;

    // A given dataJson takes precedence, then direct conversion of T. An empty payload, or a T
    // that cannot convert and has no dataJson, leaves "data" null.
    [[nodiscard]] QJsonObject toJson(const std::function<QJsonValue(const T&)>& dataJson = {}) const {
        QJsonValue d;
        if (data) {
            if (dataJson) {
                d = dataJson(*data);
            } else if constexpr (std::is_convertible_v<T, QJsonValue>) {
                d = QJsonValue(*data);
            }
        }
        return QJsonObject{{"status", status},
                           {"msg", msg},
                           {"code", code},
                           {"data", d},
                           {"serviceTime", serviceTime ? QJsonValue(serviceTime->toString(Qt::ISODateWithMs))
                                                       : QJsonValue(QJsonValue::Null)}};
    }
};

}  // namespace vorlen
