/*
 * Fetches an archive to disk, unpacks it and reports the stages as states on a stream object.
 * downloadAndUnzip creates the stream and starts the detached coroutine run, which awaits download
 * and then has ZipExtractor work on the thread pool. One Result carries the outcome along, so a
 * failed stage skips the later ones and a single final state is sent. The run holds the stream
 * weakly: deleting it silences the reports but does not stop the work. Timeouts and archive limits
 * are globals shared by all runs.
 */
#include "transfer/isolate_download_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>

#include "foundation/local_log.h"
#include "transfer/download_body_stream.h"
#include "transfer/transfer_address.h"
#include "transfer/zip_extractor.h"

namespace vorlen {

namespace {

int g_connectMs = IsolateDownloadService::kConnectTimeoutMs;
int g_inactivityMs = IsolateDownloadService::kInactivityTimeoutMs;
ArchiveLimits g_limits;

DownloadUnzipState step(const QString& message, std::optional<double> progress = std::nullopt) {
    return DownloadUnzipState{message, progress, false, std::nullopt};
}

// done is true here, which marks the state as the last one of the run.
DownloadUnzipState failed(const QString& error) {
    return DownloadUnzipState{QStringLiteral("操作失败"), std::nullopt, true, error};
}

void emitState(const QPointer<DownloadUnzipStream>& stream, const DownloadUnzipState& s) {
    if (stream) {
        Q_EMIT stream->state(s);
    }
}

// Progress is reported only when the total is known. The body goes to disk on a worker thread
// and the reply is read only as fast as it is written, so the event loop never waits on the disk.
QCoro::Task<Result<>> download(const QPointer<DownloadUnzipStream>& streamGiven, const QString& urlGiven,
                               const QString& pathGiven) {
    // The coroutine frame needs its own copies, as the referenced arguments may be gone after a
    // wait.
    const QPointer<DownloadUnzipStream> stream = streamGiven;
    const QString url = urlGiven;
    const QString path = pathGiven;
    // Checked before the old archive is removed, so a refused address leaves an existing file in
    // place.
    if (!TransferAddress::isSecureOrLoopback(QUrl(url))) {
        co_return Result<>::failure(ErrorCode::kInvalid, QStringLiteral("Archive address is not https"));
    }
    QFile::remove(path);  // the writer appends
    QNetworkAccessManager nam;
    QNetworkRequest request{QUrl(url)};
    // Declared outside the block so that the outcome outlives the body stream, which is destroyed
    // at the closing brace, before the file is removed or nam goes away.
    Result<qint64> received = Result<qint64>::success(0);
    {
        DownloadBodyStream body(nam.get(request), path, g_connectMs, g_inactivityMs, nullptr);
        qint64 total = 0;
        body.onHeaders([&total](const QNetworkReply& reply) -> Result<> {
            const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Only 200 will do: no Range is sent, so a 206 or an error page would not be the whole
            // archive.
            if (status != 200) {
                return Result<>::failure(ErrorCode::kBadAnswer,
                                         QStringLiteral("Archive download failed: status=%1").arg(status));
            }
            // Only the archive's own announced length counts, never a guess at the end.
            bool known = false;
            total = reply.rawHeader("content-length").toLongLong(&known);
            // 0 means unknown, which turns the progress states off below.
            total = known ? total : 0;
            return Result<>::success();
        });
        body.onProgress([stream, &total](qint64 done) {
            // 250 of 1000 bytes gives 0.25; the clamp holds the fraction at 1.0 if more bytes
            // arrive than were announced.
            if (total > 0) {
                emitState(stream,
                          step(QStringLiteral("正在下载资源包"),
                               std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0)));
            }
        });
        received = co_await body.run();
    }
    if (!received) {
        // A cut-off archive is of no use later, as each run starts over instead of resuming.
        QFile::remove(path);
        const Error why = received.error();
        if (why.code == ErrorCode::kFile) {
            co_return Result<>::failure(why.code, QStringLiteral("Archive file cannot be written"));
        }
        if (why.code == ErrorCode::kTransport) {
            co_return Result<>::failure(why.code, QStringLiteral("Archive download failed: ") + why.message);
        }
        co_return Result<>::failure(why);
    }
    co_return Result<>::success();
}

QCoro::Task<> run(const QPointer<DownloadUnzipStream>& streamGiven,
                  const DownloadUnzipRequest& requestGiven) {
    const QPointer<DownloadUnzipStream> stream = streamGiven;
    const DownloadUnzipRequest request = requestGiven;
    // Listeners connect after the call returns: the first state comes from the event loop.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    const QString zipPath = request.zipPath.trimmed();
    Result<> done = Result<>::success();
    if (!QDir().mkpath(QFileInfo(zipPath).absolutePath())) {
        done = Result<>::failure(ErrorCode::kFile, QStringLiteral("Archive folder cannot be created"));
    } else {
        done = co_await download(stream, request.url, zipPath);
    }
    if (done) {
        emitState(stream, step(QStringLiteral("正在解压文件")));
        const QString target = request.targetDir;
        // Copied on this thread, so the worker reads neither the request nor the shared global.
        const ArchiveLimits limits = g_limits;
        QFuture<Result<>> unpacked = QtConcurrent::run(
            [zipPath, target, limits] { return ZipExtractor::extract(zipPath, target, limits); });
        done = co_await unpacked;
    }
    if (!done) {
        const QString error = done.error().message;
        LogUtils::e(QStringLiteral("Isolate download/unzip error: ") + error);
        emitState(stream, failed(error));
    } else {
        emitState(stream, DownloadUnzipState{QStringLiteral("完成"), std::nullopt, true, std::nullopt});
    }
    // The stream is deleted from the event loop, after the final state has been emitted.
    if (stream) {
        stream->deleteLater();
    }
}

}  // namespace

void IsolateDownloadService::setTimeouts(int connectMs, int inactivityMs) {
    g_connectMs = connectMs;
    g_inactivityMs = inactivityMs;
}

void IsolateDownloadService::setArchiveLimits(const ArchiveLimits& limits) {
    // Read when a run reaches unpacking, so a change also affects runs that are still downloading.
    g_limits = limits;
}

DownloadUnzipStream* IsolateDownloadService::downloadAndUnzip(const DownloadUnzipRequest& request,
                                                              QObject* parent) {
    qRegisterMetaType<DownloadUnzipState>();
    auto* stream = new DownloadUnzipStream(parent);
    // The run goes on by itself: it suspends at its first wait, so the stream is returned before a
    // state is sent.
    run(QPointer<DownloadUnzipStream>(stream), request);
    return stream;
}

}  // namespace vorlen
