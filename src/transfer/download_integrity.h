#pragma once

#include <QString>

#include <optional>

#include "foundation/result.h"

namespace vorlen {

/// What to do with a download answer: empty the partial file first, and the total to use.
struct DownloadResponsePlan {
    bool restart = false;
    std::optional<qint64> total;
};

/// A parsed Content-Range: inclusive byte positions and the total ("*" gives none).
struct ContentRange {
    qint64 start = 0;
    qint64 end = 0;
    std::optional<qint64> total;
};

/// The strict checks of downloads. A failed check gives its error text (code `kBadAnswer`).
class DownloadIntegrity final {
public:
    DownloadIntegrity() = delete;

    /// An expected total below 1 counts as unknown.
    [[nodiscard]] static Result<DownloadResponsePlan> planResponse(std::optional<qint64> contentLength,
                                                                   const std::optional<QString>& contentRange,
                                                                   qint64 expectedTotal, qint64 present,
                                                                   int status);
    /// Success when the file is whole, else "Downloaded file size mismatch: ..." (also for an
    /// unknown total).
    [[nodiscard]] static Result<> validateComplete(qint64 length, qint64 total);
    [[nodiscard]] static bool canReuseCompletedFile(qint64 length, qint64 total, bool exists) {
        return exists && total > 0 && length == total;
    }
    [[nodiscard]] static std::optional<ContentRange> parseContentRange(const std::optional<QString>& header);
};

}  // namespace vorlen
