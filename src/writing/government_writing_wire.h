#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

#include "foundation/result.h"

namespace vorlen::writing {

/// A failure of the writing service to show the user: a server code or HTTP status where the
/// server gave one, 0 for failures the client found.
struct GovernmentWritingException {
    int code = 0;
    QString message;

    bool operator==(const GovernmentWritingException&) const = default;
};

/// Why an operation gave no result: the caller's own cancellation (never shown, never an
/// exception), or an exception.
struct GovernmentWritingFailure {
    bool cancelled = false;
    GovernmentWritingException exception;
};

template <typename T = void>
using WritingResult = Result<T, GovernmentWritingFailure>;

/// The outcome of a stream that ended with "done".
struct GovernmentWritingGenerationResult {
    bool noteSaved = false;
    std::optional<QString> noteUniqueId;
    std::optional<QString> generationId;
};

/// The answer of the status endpoint; every field is the empty text when the answer lacks it.
struct GovernmentWritingGenerationStatus {
    QString generationId;
    QString noteUniqueId;
    QString status;
    QString outputMarkdown;
    QString errorMessage;

    [[nodiscard]] static GovernmentWritingGenerationStatus fromJson(const QJsonObject& data);
    [[nodiscard]] bool isProcessing() const;
    [[nodiscard]] bool isSucceeded() const { return status == QLatin1String("succeeded"); }
};

/// The writing record of a generated note (callers use only whether one exists).
struct GovernmentWritingRecord {
    std::optional<QString> generationId;
    std::optional<QString> templateCode;
    std::optional<QString> templateName;
    std::optional<QString> formId;
    std::optional<QString> formName;
    std::optional<qint64> version;
    std::optional<QDateTime> generatedAt;

    [[nodiscard]] static GovernmentWritingRecord fromJson(const QJsonObject& data);
};

}  // namespace vorlen::writing
