// The body half of a download: one GET, planned from its headers, streamed into the partial file.
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "foundation/clock.h"
#include "foundation/http/cancel_token.h"
#include "transfer/download_body_stream.h"
#include "transfer/download_integrity.h"
#include "transfer/download_manager.h"

namespace vorlen {

namespace {

// Keeps a missing length apart from a real 0, so planResponse can tell the two cases from each
// other.
std::optional<qint64> wholeValue(const QByteArray& value) {
    bool ok = false;
    const qint64 n = value.trimmed().toLongLong(&ok);
    if (value.isEmpty() || !ok) {
        return std::nullopt;
    }
    return n;
}

std::optional<QString> textValue(const QByteArray& value) {
    if (value.isEmpty()) {
        return std::nullopt;
    }
    return QString::fromLatin1(value);
}

}  // namespace

// Works in three stages: the header callback decides whether the partial bytes can stay, the
// progress callback keeps the task record current, and the code after run() checks the file on
// disk and moves it into place. The callbacks share present, total and lastPublish by reference,
// which works because these locals stay in the coroutine frame while run() is awaited.
QCoro::Task<Result<>> DownloadManager::fetchBody(const DownloadTask& given, const QString& addressGiven,
                                                 qint64 partialLength,
                                                 const std::shared_ptr<CancelToken>& cancelGiven) {
    QPointer<DownloadManager> self = this;
    const DownloadTask task = given;
    const QString address = addressGiven;
    const std::shared_ptr<CancelToken> cancel = cancelGiven;
    const QString destination = filePathOf(task);
    const QString part = destination + QStringLiteral(".part");
    QNetworkRequest request{QUrl(address)};
    request.setRawHeader("Accept-Encoding", "identity");
    // With 400 bytes on disk the header is "bytes=400-", meaning from offset 400 to the end; with
    // none, the whole file is requested.
    if (partialLength >= 1) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(partialLength) + '-');
    }
    const QString id = task.id;
    qint64 present = partialLength;
    qint64 total = task.total;
    qint64 lastPublish = 0;
    DownloadBodyStream body(_nam->get(request), part, _connectMs, _inactivityMs, cancel.get());
    body.onHeaders([&](const QNetworkReply& reply) -> Result<> {
        const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const Result<DownloadResponsePlan> plan = DownloadIntegrity::planResponse(
            wholeValue(reply.rawHeader("content-length")), textValue(reply.rawHeader("content-range")), total,
            present, status);
        if (!plan) {
            return Result<>::failure(plan.error());
        }
        // The old bytes must go before the new body is appended, and present must drop to 0 or
        // progress would still count them.
        if (plan.value().restart) {
            QFile::resize(part, 0);
            present = 0;
        }
        if (plan.value().total) {
            total = *plan.value().total;
        }
        // Only memory is updated here; setting lastPublish now holds the first progress signal
        // back by at least kProgressIntervalMs.
        const DownloadTask base = _tasks.value(id, task);
        _tasks.insert(id, base.copyWith({.progress = present, .total = total}));
        lastPublish = Clock::instance().monotonicMs();
        return Result<>::success();
    });
    body.onProgress([&](qint64 received) {
        const DownloadTask base = _tasks.value(id, task);
        // received counts this answer's bytes only: 400 kept plus 250 received gives a progress of
        // 650.
        const DownloadTask record = base.copyWith(
            {.progress = present + received, .total = total, .updatedAt = Clock::instance().nowMs()});
        _tasks.insert(id, record);
        const qint64 t = Clock::instance().monotonicMs();
        // Memory follows each call, while signals and stored rows are at least 200 ms apart; the
        // monotonic clock keeps wall-clock changes out of the interval.
        if (t - lastPublish >= kProgressIntervalMs) {
            lastPublish = t;
            publish(record);
            store(record, false);
        }
    });
    const Result<qint64> received = co_await body.run();
    // self comes first, since members cannot be used once the manager is gone. A cancelled run
    // ends here even if the last byte arrived, leaving the partial file for the next resume.
    if (!self || cancel->isCancelled()) {
        co_return Result<>::failure(ErrorCode::kCancelled, QStringLiteral("Transfer cancelled"));
    }
    if (!received) {
        const Error why = received.error();
        switch (why.code) {
            case ErrorCode::kFile:
                co_return Result<>::failure(why.code,
                                            QStringLiteral("Partial file cannot be written: ") + id);
            case ErrorCode::kTransport:
                co_return Result<>::failure(why.code, QStringLiteral("Download interrupted: ") + why.message);
            default:
                co_return Result<>::failure(why);
        }
    }
    // The size on disk is what counts, not the received counter.
    const qint64 length = QFileInfo(part).size();
    if (const Result<> whole = DownloadIntegrity::validateComplete(length, total); !whole) {
        co_return whole;
    }
    // QFile::rename does not overwrite, so an old destination must be removed first.
    QFile::remove(destination);
    if (!QFile::rename(part, destination)) {
        co_return Result<>::failure(ErrorCode::kFile,
                                    QStringLiteral("Partial file cannot be renamed: ") + id);
    }
    onComplete(task.copyWith({.progress = length, .total = total}));
    co_return Result<>::success();
}

}  // namespace vorlen
