/*
 * Checks a download answer against the bytes already on disk, and the finished file against its
 * total. planResponse() accepts a whole body (200) or a part (206) that continues exactly where
 * the file ends, using parseContentRange() for the latter. Its plan holds a flag that is true when
 * a whole body meets bytes already present, and the total size if one is known. Contradictions
 * come back as `kBadAnswer`.
 */
#include "transfer/download_integrity.h"

#include <QRegularExpression>

namespace vorlen {

std::optional<ContentRange> DownloadIntegrity::parseContentRange(const std::optional<QString>& header) {
    if (!header) {
        return std::nullopt;
    }
    static const QRegularExpression re(QStringLiteral("^bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)$"));
    const auto m = re.match(header->trimmed());
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    bool okStart = false;
    bool okEnd = false;
    ContentRange r;
    r.start = m.captured(1).toLongLong(&okStart);
    r.end = m.captured(2).toLongLong(&okEnd);
    // toLongLong() reports failure for digits that exceed 64 bits. Equal start and end are valid
    // and mean one byte.
    if (!okStart || !okEnd || r.end < r.start) {
        return std::nullopt;
    }
    if (m.captured(3) != QLatin1String("*")) {
        bool okTotal = false;
        r.total = m.captured(3).toLongLong(&okTotal);
        if (!okTotal) {
            return std::nullopt;
        }
    }
    return r;
}

Result<DownloadResponsePlan> DownloadIntegrity::planResponse(std::optional<qint64> contentLength,
                                                             const std::optional<QString>& contentRange,
                                                             qint64 expectedTotal, qint64 present,
                                                             int status) {
    // Zero or a negative number means the caller knows no total, which switches off the
    // comparisons with it below.
    const std::optional<qint64> known =
        expectedTotal >= 1 ? std::optional<qint64>(expectedTotal) : std::nullopt;
    const auto fail = [](const QString& e) {
        return Result<DownloadResponsePlan>::failure(ErrorCode::kBadAnswer, e);
    };
    if (status == 200) {
        if (known && contentLength && *contentLength != *known) {
            return fail(
                QStringLiteral("Response length differs from expected total: response=%1, expected=%2")
                    .arg(*contentLength)
                    .arg(*known));
        }
        // A 200 carries the file from byte 0, so with 300 bytes present the flag is true:
        // appending would repeat them. The total is the expected one, else the Content-Length,
        // else unset.
        return Result<DownloadResponsePlan>::success({present > 0, known ? known : contentLength});
    }
    if (status == 206) {
        const auto range = parseContentRange(contentRange);
        if (!range) {
            return fail(QStringLiteral("Missing or invalid Content-Range: ") +
                        contentRange.value_or(QStringLiteral("null")));
        }
        // Anything else would leave a gap or an overlap: with 500 bytes present, a range from 400
        // would write 100 bytes twice.
        if (range->start != present) {
            return fail(
                QStringLiteral("Content-Range starts at %1, expected %2").arg(range->start).arg(present));
        }
        // Both ends are inclusive, hence the 1: 500-999 spans 500 bytes.
        const qint64 span = range->end - range->start + 1;
        if (contentLength && *contentLength != span) {
            return fail(QStringLiteral("Partial response length mismatch: response=%1, range=%2")
                            .arg(*contentLength)
                            .arg(span));
        }
        // The last valid position is total - 1, so 500-1000/1000 is refused.
        if (range->total && range->end >= *range->total) {
            return fail(QStringLiteral("Content-Range exceeds total size: ") + *contentRange);
        }
        if (known && range->total && *range->total != *known) {
            return fail(
                QStringLiteral("Content-Range total differs from expected total: range=%1, expected=%2")
                    .arg(*range->total)
                    .arg(*known));
        }
        // The part is appended, so the flag is false. The total stays unset if none was expected
        // and the range ended in "*".
        return Result<DownloadResponsePlan>::success({false, known ? known : range->total});
    }
    return fail(QStringLiteral("Unexpected download status: %1").arg(status));
}

// Only exact equality passes, so a file that is too long fails as well. A total of 0 fails even
// for an empty file.
Result<> DownloadIntegrity::validateComplete(qint64 length, qint64 total) {
    if (total > 0 && length == total) {
        return Result<>::success();
    }
    return Result<>::failure(
        ErrorCode::kBadAnswer,
        QStringLiteral("Downloaded file size mismatch: actual=%1, expected=%2").arg(length).arg(total));
}

}  // namespace vorlen
