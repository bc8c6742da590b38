// The body half of a download: one GET, planned from its headers, streamed into the partial file.
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <qcoro/qcoronetworkreply.h>

#include "foundation/clock.h"
#include "foundation/http/cancel_token.h"
#include "transfer/download_integrity.h"
#include "transfer/download_manager.h"
#include "transfer/part_file_writer.h"
#include "transfer/transfer_reply_guard.h"

namespace vorlen {

namespace {

const QString kCancelled = QStringLiteral("\x01cancelled");
// What the network stack may hold for a reply that is not being read (the writer is full).
constexpr qint64 kReadBufferBytes = 1024 * 1024;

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

// What the stream handlers share while the reply runs.
struct Stream {
    QString part;
    std::unique_ptr<PartFileWriter> writer;
    bool planned = false;
    QString error;
    qint64 present = 0;
    qint64 received = 0;
    qint64 total = 0;
    qint64 lastPublish = 0;
    std::function<void()> resume;  // reads the reply again once the writer has room
};

}  // namespace

QCoro::Task<QString> DownloadManager::fetchBody(const DownloadTask& given, const QString& addressGiven,
                                                qint64 partialLength,
                                                const std::shared_ptr<CancelToken>& cancelGiven) {
    QPointer<DownloadManager> self = this;
    const DownloadTask task = given;
    const QString address = addressGiven;
    const std::shared_ptr<CancelToken> cancel = cancelGiven;
    const QString destination = filePathOf(task);
    QNetworkRequest request{QUrl(address)};
    request.setRawHeader("Accept-Encoding", "identity");
    if (partialLength >= 1) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(partialLength) + '-');
    }
    auto s = std::make_shared<Stream>();
    s->part = destination + QStringLiteral(".part");
    s->present = partialLength;
    s->total = task.total;
    QNetworkReply* reply = _nam->get(request);
    // Bounded buffers: the socket is read only as fast as the writer empties its queue.
    reply->setReadBufferSize(kReadBufferBytes);
    TransferReplyGuard guard(reply, _connectMs, _inactivityMs, cancel.get());
    const QString id = task.id;
    const auto plan = [this, s, reply, id, task]() {
        if (s->planned) {
            return s->error.isEmpty();
        }
        s->planned = true;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const auto planned = DownloadIntegrity::planResponse(wholeValue(reply->rawHeader("content-length")),
                                                             textValue(reply->rawHeader("content-range")),
                                                             s->total, s->present, status);
        if (!planned.plan) {
            s->error = planned.error;
            reply->abort();
            return false;
        }
        if (planned.plan->restart) {
            QFile::resize(s->part, 0);
            s->present = 0;
        }
        if (planned.plan->total) {
            s->total = *planned.plan->total;
        }
        const DownloadTask base = _tasks.value(id, task);
        _tasks.insert(id, base.copyWith({.progress = s->present, .total = s->total}));
        s->writer = std::make_unique<PartFileWriter>(s->part);
        Stream* raw = s.get();  // the writer is owned by the stream, so it never outlives it
        s->writer->onSpace([raw] {
            if (raw->resume) {
                raw->resume();
            }
        });
        if (!s->writer->open()) {
            s->error = QStringLiteral("Partial file cannot be opened: ") + id;
            reply->abort();
            return false;
        }
        s->lastPublish = Clock::instance().monotonicMs();
        return true;
    };
    const auto drain = [this, s, reply, id, plan, task](bool last) {
        if (!plan() || (s->writer->isFull() && !last) || reply->bytesAvailable() <= 0) {
            return;
        }
        if (s->writer->failed()) {
            s->error = QStringLiteral("Partial file cannot be written: ") + id;
            reply->abort();
            return;
        }
        const QByteArray block = reply->readAll();
        s->writer->append(block);
        s->received += block.size();
        const DownloadTask base = _tasks.value(id, task);
        DownloadTask record = base.copyWith({.progress = s->present + s->received,
                                             .total = s->total,
                                             .updatedAt = Clock::instance().nowMs()});
        _tasks.insert(id, record);
        const qint64 t = Clock::instance().monotonicMs();
        if (t - s->lastPublish >= kProgressIntervalMs) {
            s->lastPublish = t;
            publish(record);
            store(record, false);
        }
    };
    connect(reply, &QNetworkReply::readyRead, &guard, [drain] { drain(false); });
    s->resume = [drain] { drain(false); };
    co_await reply;
    if (!guard.cancelled() && !guard.timedOut()) {
        if (reply->error() == QNetworkReply::NoError) {
            drain(true);  // the last bytes
        }
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            plan();  // an empty body, or an error status that sent no data
        }
    }
    s->resume = nullptr;  // no more reads; it also held the stream
    // Every byte handed to the writer is on disk before the run ends: a resume reads the length.
    bool written = true;
    if (s->writer) {
        written = co_await s->writer->finish();
        s->writer.reset();
    }
    reply->deleteLater();  // only now: the checks below still read the reply
    if (!written && s->error.isEmpty()) {
        s->error = QStringLiteral("Partial file cannot be written: ") + id;
    }
    if (!self || guard.cancelled() || cancel->isCancelled()) {
        co_return kCancelled;
    }
    if (!s->error.isEmpty()) {
        co_return s->error;
    }
    if (guard.timedOut() || reply->error() != QNetworkReply::NoError) {
        co_return QStringLiteral("Download interrupted: ") + guard.failureText();
    }
    const qint64 length = QFileInfo(s->part).size();
    const QString incomplete = DownloadIntegrity::validateComplete(length, s->total);
    if (!incomplete.isEmpty()) {
        co_return incomplete;
    }
    QFile::remove(destination);
    if (!QFile::rename(s->part, destination)) {
        co_return QStringLiteral("Partial file cannot be renamed: ") + id;
    }
    onComplete(task.copyWith({.progress = length, .total = s->total}));
    co_return QString();
}

}  // namespace vorlen
