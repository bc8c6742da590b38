#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include "foundation/http/cancel_token.h"

namespace vorlen {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

/// Bounds on what an answer may make the client hold; past one the answer is refused and logged.
namespace HttpLimits {
/// A JSON answer in memory: the largest real ones (a page of notes, the configuration) are a few MiB.
inline constexpr qint64 kMaxJsonBodyBytes = 64LL << 20;
/// A raw body in memory (a pulled protobuf page, a file fetched into memory); files go to disk.
inline constexpr qint64 kMaxMemoryBodyBytes = 256LL << 20;
/// One server-sent event's data: a part of an AI answer is a few KiB.
inline constexpr qint64 kMaxSseEventBytes = 4LL << 20;
/// Redirect hops of one request: a real server sends one or two.
inline constexpr int kMaxRedirects = 10;
}  // namespace HttpLimits

/// The first value of a header, compared without regard to case; empty when absent.
[[nodiscard]] QByteArray headerValue(const HttpHeaders& headers, const QByteArray& name);

/// Failure callback of the envelope operations: a code and a message.
using FailCallback = std::function<void(int code, const QString& message)>;
using ProgressCallback = std::function<void(double fraction)>;

/// Per-request settings; unset time-outs take the client's own.
struct RequestOptions {
    std::optional<int> connectTimeoutMs;
    std::optional<int> receiveTimeoutMs;  // longest silence while the answer is awaited
    HttpHeaders headers;
    bool rawBytes = false;  // keep the body as bytes, never decode it
    QPointer<CancelToken> cancel;
};

/// One HTTP answer. A JSON content type arrives decoded; any other body arrives as text.
struct HttpResponse {
    QUrl url;
    std::optional<int> status;
    QString statusMessage;
    HttpHeaders headers;
    QByteArray bytes;
    bool decoded = false;  // `json` holds the decoded body
    bool raw = false;      // asked for as bytes; never read as JSON
    QJsonValue json;

    [[nodiscard]] QByteArray header(const QByteArray& name) const { return headerValue(headers, name); }
    [[nodiscard]] QString text() const { return QString::fromUtf8(bytes); }
    [[nodiscard]] bool isSuccessStatus() const { return status && *status >= 200 && *status < 300; }
};

enum class HttpFailureKind {
    connectTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    badResponse,  // an HTTP error status
    cancel,
    connectionError,
    unknown,  // anything else, an unreadable body included
};

[[nodiscard]] const char* kindName(HttpFailureKind kind);

/// A request that ended without a usable answer.
struct HttpFailure {
    HttpFailureKind kind = HttpFailureKind::unknown;
    QString message;
    std::optional<HttpResponse> response;
};

/// What a request ended with: an answer or a failure, and the headers it carried.
struct HttpOutcome {
    std::optional<HttpResponse> response;
    std::optional<HttpFailure> failure;
    HttpHeaders sentHeaders;
    QUrl url;
};

}  // namespace vorlen
