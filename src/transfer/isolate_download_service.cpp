#include "transfer/isolate_download_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>

#include "foundation/local_log.h"
#include "transfer/transfer_reply_guard.h"
#include "transfer/zip_extractor.h"

namespace vorlen {

namespace {

int g_connectMs = IsolateDownloadService::kConnectTimeoutMs;
int g_inactivityMs = IsolateDownloadService::kInactivityTimeoutMs;

DownloadUnzipState step(const QString& message, std::optional<double> progress = std::nullopt) {
    return DownloadUnzipState{message, progress, false, std::nullopt};
}

DownloadUnzipState failed(const QString& error) {
    return DownloadUnzipState{QStringLiteral("操作失败"), std::nullopt, true, error};
}

void emitState(const QPointer<DownloadUnzipStream>& stream, const DownloadUnzipState& s) {
    if (stream) {
        Q_EMIT stream->state(s);
    }
}

// Empty on success. Progress is reported only when the total is known.
QCoro::Task<QString> download(const QPointer<DownloadUnzipStream>& streamGiven, const QString& urlGiven,
                              const QString& pathGiven) {
    const QPointer<DownloadUnzipStream> stream = streamGiven;
    const QString url = urlGiven;
    const QString path = pathGiven;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        co_return QStringLiteral("Archive file cannot be written");
    }
    QNetworkAccessManager nam;
    QNetworkRequest request{QUrl(url)};
    QNetworkReply* reply = nam.get(request);
    TransferReplyGuard guard(reply, g_connectMs, g_inactivityMs, nullptr);
    bool writeFailed = false;
    QObject::connect(reply, &QNetworkReply::readyRead, &guard, [&] {
        const QByteArray block = reply->readAll();
        if (file.write(block) != block.size()) {
            writeFailed = true;
            reply->abort();
        }
    });
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, &guard, [stream, reply](qint64 received, qint64) {
            // Only the archive's own announced length counts: not an error page's, nor a guess at the end.
            bool known = false;
            const qint64 total = reply->rawHeader("content-length").toLongLong(&known);
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (known && total > 0 && status == 200) {
                emitState(stream, step(QStringLiteral("正在下载资源包"),
                                       std::clamp(static_cast<double>(received) / static_cast<double>(total),
                                                  0.0, 1.0)));
            }
        });
    co_await reply;
    file.write(reply->readAll());
    file.close();
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString error;
    if (writeFailed) {
        error = QStringLiteral("Archive file cannot be written");
    } else if (guard.timedOut() || reply->error() != QNetworkReply::NoError) {
        error = QStringLiteral("Archive download failed: status=%1, %2").arg(status).arg(guard.failureText());
    } else if (status != 200) {
        error = QStringLiteral("Archive download failed: status=%1").arg(status);
    }
    if (!error.isEmpty()) {
        QFile::remove(path);
    }
    co_return error;
}

QCoro::Task<> run(const QPointer<DownloadUnzipStream>& streamGiven,
                  const DownloadUnzipRequest& requestGiven) {
    const QPointer<DownloadUnzipStream> stream = streamGiven;
    const DownloadUnzipRequest request = requestGiven;
    // Listeners connect after the call returns: the first state comes from the event loop.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    const QString zipPath = request.zipPath.trimmed();
    QString error;
    if (!QDir().mkpath(QFileInfo(zipPath).absolutePath())) {
        error = QStringLiteral("Archive folder cannot be created");
    } else {
        error = co_await download(stream, request.url, zipPath);
    }
    if (error.isEmpty()) {
        emitState(stream, step(QStringLiteral("正在解压文件")));
        const QString target = request.targetDir;
        QFuture<QString> unpacked = QtConcurrent::run(&ZipExtractor::extract, zipPath, target);
        error = co_await unpacked;
    }
    if (!error.isEmpty()) {
        LogUtils::e(QStringLiteral("Isolate download/unzip error: ") + error);
        emitState(stream, failed(error));
    } else {
        emitState(stream, DownloadUnzipState{QStringLiteral("完成"), std::nullopt, true, std::nullopt});
    }
    if (stream) {
        stream->deleteLater();
    }
}

}  // namespace

void IsolateDownloadService::setTimeouts(int connectMs, int inactivityMs) {
    g_connectMs = connectMs;
    g_inactivityMs = inactivityMs;
}

DownloadUnzipStream* IsolateDownloadService::downloadAndUnzip(const DownloadUnzipRequest& request,
                                                              QObject* parent) {
    qRegisterMetaType<DownloadUnzipState>();
    auto* stream = new DownloadUnzipStream(parent);
    run(QPointer<DownloadUnzipStream>(stream), request);
    return stream;
}

}  // namespace vorlen
