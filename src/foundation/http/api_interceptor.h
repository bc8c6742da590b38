#pragma once

#include <optional>

#include "foundation/http/http_types.h"

namespace vorlen {

/// Stamps every API request with the client's common headers; on each answer keeps the
/// server clock and turns a forced-upgrade answer into "httpUpdateVersion".
class ApiInterceptor final {
public:
    static void onRequest(HttpHeaders& headers);
    /// A failure when a text body is not a JSON object (the request then fails as unknown).
    static std::optional<HttpFailure> onResponse(const HttpResponse& response);

    /// The value-or-replace rule of the header map.
    static void setHeader(HttpHeaders& headers, const QByteArray& name, const QByteArray& value);

private:
    static void stamp(HttpHeaders& headers);
};

/// Maps business codes of answers (and failed answers) to actions: 400001 signs the user out.
class UserInterceptor final {
public:
    static void onResponse(const HttpResponse& response);
    static void onError(const HttpFailure& failure);

private:
    static void disposeResponse(const std::optional<HttpResponse>& response);
};

}  // namespace vorlen
