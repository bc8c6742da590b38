#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

#include "foundation/http/http_types.h"
#include "foundation/result.h"

namespace vorlen {

/// Why an envelope call gave no payload, with what its feedback needs to know.
struct CallFailure {
    enum class Kind {
        status,        // an answer whose HTTP status is not 200
        tokenInvalid,  // the sign-in token is no longer valid
        envelope,      // an envelope code other than 100 and 200
        request,       // the request failed: transport, a refused or unreadable answer
    };
    Kind kind = Kind::request;
    int code = -1;
    /// What the caller's fail callback receives.
    QString message;
    /// What the user may be shown when no fail callback takes the failure.
    QString display;
    /// For `envelope`: the body arrived decoded, so its message may be shown.
    bool decoded = false;
    /// For `request`: the failure as the transport or the reader saw it.
    std::optional<HttpFailure> request;
};

using EnvelopeResult = Result<QJsonValue, CallFailure>;

/// Reads an answer by the server's envelope rules: the payload, the text "success" when it has
/// none, or why there is none. Pure: shows, signals and reports nothing.
[[nodiscard]] EnvelopeResult readEnvelope(const HttpResponse& response);

/// A failed request, as the envelope operations hand it to the feedback policy.
[[nodiscard]] CallFailure requestFailure(HttpFailure failure);

}  // namespace vorlen
