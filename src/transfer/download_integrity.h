#pragma once

#include <QString>

#include <optional>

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

/// The strict checks of downloads. A failed check gives its error text.
class DownloadIntegrity final {
public:
    DownloadIntegrity() = delete;

    struct Planned {
        std::optional<DownloadResponsePlan> plan;
        QString error;  // set exactly when plan is absent
    };
    /// An expected total below 1 counts as unknown.
    [[nodiscard]] static Planned planResponse(std::optional<qint64> contentLength,
                                              const std::optional<QString>& contentRange,
                                              qint64 expectedTotal, qint64 present, int status);
    /// Empty when the file is whole, else "Downloaded file size mismatch: ..." (also for an unknown total).
    [[nodiscard]] static QString validateComplete(qint64 length, qint64 total);
    [[nodiscard]] static bool canReuseCompletedFile(qint64 length, qint64 total, bool exists) {
        return exists && total > 0 && length == total;
    }
    [[nodiscard]] static std::optional<ContentRange> parseContentRange(const std::optional<QString>& header);
};

}  // namespace vorlen
