#pragma once

#include <QString>

#include <optional>

#include "foundation/http/envelope_reader.h"
#include "foundation/http/http_types.h"

namespace vorlen {

/// The remote error record that a failed request of `execute` or `executeGet` owes.
struct FailureRecord {
    QString kindName;    // "execute" or "executeGet"
    QString methodName;  // the request path
    QString content;
};

/// Where a failed call goes, once: the caller's fail callback, the loading overlay's message,
/// the "tokenInvalid" event and the remote error log.
class FailurePolicy final {
public:
    FailurePolicy() = delete;

    /// Delivers one failure. `withLoading` lets messages reach the user; `record`, when given,
    /// is sent to the remote error log after everything else.
    static void report(const CallFailure& failure, const FailCallback& fail, bool withLoading,
                       const std::optional<FailureRecord>& record = std::nullopt);
    /// Emits "tokenInvalid" on the event bus.
    static void tokenInvalid();

private:
    static void requestFailed(const HttpFailure& failure, const FailCallback& fail, bool withLoading);
};

}  // namespace vorlen
