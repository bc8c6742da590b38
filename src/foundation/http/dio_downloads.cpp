// Downloads of the shared client: to a file, into memory, and protobuf bodies.
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <qcoro/qcoronetworkreply.h>

#include "foundation/http/dio_manager.h"
#include "foundation/http/loading_feedback.h"
#include "foundation/http/reply_watch.h"
#include "foundation/local_log.h"

namespace vorlen {
namespace {

QString memoryDownloadMessage(const HttpFailure& f) {
    switch (f.kind) {
        case HttpFailureKind::connectTimeout:
        case HttpFailureKind::sendTimeout:
        case HttpFailureKind::receiveTimeout:
            return QStringLiteral("连接服务器超时，请检查您的网络！");
        case HttpFailureKind::connectionError:
            return QStringLiteral("连接服务器失败，请检查您的网络！");
        case HttpFailureKind::badResponse: {
            const int status = f.response && f.response->status ? *f.response->status : 0;
            if (status == 404) {
                return QStringLiteral("文件不存在，请稍后再试！");
            }
            if (status >= 400) {
                return QStringLiteral("服务器异常(%1)，请稍后再试！").arg(status);
            }
            return f.message;
        }
        default:
            return f.message;
    }
}

void reportProgress(const ProgressCallback& cb, qint64 received, qint64 total) {
    if (cb && total > 0) {
        cb(static_cast<double>(received) / static_cast<double>(total));
    }
}

}  // namespace

QCoro::Task<std::optional<bool>> DioManager::downloadFile(QString url, QString targetPath,
                                                          ProgressCallback onProgress) {
    QFile file(targetPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        LogUtils::d(QStringLiteral("未知异常：") + file.errorString());
        co_return std::nullopt;
    }
    // The long receive time-out belongs to this download alone.
    RequestOptions options;
    options.receiveTimeoutMs = kFileDownloadReceiveMs;
    options.headers = {{"Range", "bytes=0-"}};
    HttpHeaders sent;
    QNetworkReply* reply = open("GET", resolve(url), options, &sent);
    ReplyWatch watch(reply, _connectMs, kFileDownloadReceiveMs, nullptr);
    watch.setSink([&file](const QByteArray& chunk) { return file.write(chunk) == chunk.size(); });
    connect(reply, &QNetworkReply::downloadProgress, &watch,
            [onProgress](qint64 received, qint64 total) { reportProgress(onProgress, received, total); });
    co_await reply;
    if (reply->bytesAvailable() > 0) {
        file.write(reply->readAll());
    }
    const HttpOutcome out = watch.outcome(true);
    reply->deleteLater();
    file.close();
    if (out.failure) {
        file.remove();
        co_return std::nullopt;
    }
    const int status = out.response->status.value_or(0);
    if (status == 200) {
        co_return true;
    }
    if (status == 206) {
        co_return false;
    }
    LogUtils::d(QStringLiteral("文件下载完成: ") + targetPath);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> DioManager::download(QString url, ProgressCallback progress) {
    // A plain client: no base URL, no interceptors, no API headers.
    QNetworkAccessManager nam;
    nam.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(url)));
    ReplyWatch watch(reply, _connectMs, kMemoryDownloadReceiveMs, nullptr);
    connect(reply, &QNetworkReply::downloadProgress, &watch,
            [progress](qint64 received, qint64 total) { reportProgress(progress, received, total); });
    co_await reply;
    const HttpOutcome out = watch.outcome(true);
    delete reply;
    if (out.failure) {
        LoadingFeedback::instance().showError(memoryDownloadMessage(*out.failure));
        co_return std::nullopt;
    }
    if (out.response->status != 200) {
        co_return std::nullopt;
    }
    co_return out.response->bytes;
}

QCoro::Task<std::optional<std::pair<QByteArray, QString>>> DioManager::getProtobufBytes(QString path,
                                                                                        QUrlQuery query) {
    RequestOptions options;
    options.rawBytes = true;
    options.receiveTimeoutMs = 180000;
    const HttpOutcome out = co_await send("GET", path, std::nullopt, std::move(query), options);
    if (out.failure) {
        formatError(*out.failure, {}, true);
        co_return std::nullopt;
    }
    if (out.response->status != 200 || out.response->bytes.isEmpty()) {
        co_return std::nullopt;
    }
    co_return std::make_pair(out.response->bytes, out.response->statusMessage);
}

}  // namespace vorlen
