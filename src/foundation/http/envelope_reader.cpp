/*
 * Turns one HTTP answer into a payload or a CallFailure through checks in a fixed order: the HTTP
 * status, whether there is an envelope at all, its code, then its data. The first check that fails
 * settles the failure's kind, which FailurePolicy later branches on. No state is kept between
 * calls.
 */
#include "foundation/http/envelope_reader.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "foundation/json_util.h"

namespace vorlen {
namespace {

bool isTokenCode(const std::optional<qint64>& code) {
    return code == -151 || code == -154;
}

EnvelopeResult unreadable(const QString& why, const HttpResponse& response) {
    // An answer that is no envelope reads as a request failure of the unknown kind, never a throw.
    return EnvelopeResult::failure(requestFailure(
        HttpFailure{HttpFailureKind::unknown, QStringLiteral("FormatException: ") + why, response}));
}

}  // namespace

CallFailure requestFailure(HttpFailure failure) {
    CallFailure f;
    f.kind = CallFailure::Kind::request;
    f.message = failure.message;
    f.request = std::move(failure);
    return f;
}

EnvelopeResult readEnvelope(const HttpResponse& response) {
    if (response.status != 200) {
        CallFailure f;
        // An answer without a status also lands here, since an empty optional differs from 200,
        // and gets code -1.
        f.code = response.status.value_or(-1);
        f.kind =
            f.code == -151 || f.code == -154 ? CallFailure::Kind::tokenInvalid : CallFailure::Kind::status;
        f.message = response.statusMessage.isEmpty() ? QStringLiteral("error") : response.statusMessage;
        f.display = f.message;
        return EnvelopeResult::failure(f);
    }
    QJsonObject envelope;
    if (response.decoded && response.json.isObject()) {
        envelope = response.json.toObject();
    } else if (!response.decoded) {
        envelope = QJsonDocument::fromJson(response.bytes).object();
    }
    // Text that is not JSON, a JSON array, a decoded non-object and a bare {} all leave the object
    // empty and end here.
    if (envelope.isEmpty()) {
        return unreadable(QStringLiteral("not an envelope"), response);
    }
    const std::optional<qint64> code = json::wholeNumber(envelope.value(QStringLiteral("code")));
    if (!response.decoded && isTokenCode(code)) {
        CallFailure f;
        f.kind = CallFailure::Kind::tokenInvalid;
        f.code = static_cast<int>(*code);
        return EnvelopeResult::failure(f);
    }
    const QJsonValue data = envelope.value(QStringLiteral("data"));
    // A missing or non-whole code compares unequal to both values, so it fails here too, with code
    // -1.
    if (code != 100 && code != 200) {
        CallFailure f;
        f.kind = CallFailure::Kind::envelope;
        f.code = static_cast<int>(code.value_or(-1));
        f.display = envelope.value(QStringLiteral("msg")).toString();
        f.message = f.code == 100000 ? QString::fromUtf8(json::compact(data)) : f.display;
        f.decoded = response.decoded;
        return EnvelopeResult::failure(f);
    }
    if (data.isNull() || data.isUndefined()) {
        return EnvelopeResult::success(QJsonValue(QStringLiteral("success")));
    }
    // Data may be JSON packed in a string: "{\"a\":1}" becomes the object with a = 1. A string
    // that does not parse makes the whole answer unreadable rather than passing through as text.
    if (data.isString()) {
        const std::optional<QJsonValue> decoded = json::parse(data.toString().toUtf8());
        if (!decoded) {
            return unreadable(QStringLiteral("data"), response);
        }
        return EnvelopeResult::success(*decoded);
    }
    return EnvelopeResult::success(data);
}

}  // namespace vorlen
