// Downloads of the shared client: to a file, into memory, and protobuf bodies.
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <qcoro/qcoronetworkreply.h>

#include <filesystem>
#include <system_error>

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
            // A missing status counts as 0 and so ends with the failure's own message. A 404 has
            // its own text, and a 503 gives the server text with 503 filled in.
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

// Passing the name as char8_t marks it as UTF-8. A plain char string would be read in the system
// code page on Windows and garble names such as Chinese ones.
std::filesystem::path pathOf(const QString& path) {
    const QByteArray utf8 = path.toUtf8();
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.constData()), static_cast<size_t>(utf8.size())));
}

void reportProgress(const ProgressCallback& cb, qint64 received, qint64 total) {
    // Qt reports a total of -1 when the length is unknown; no progress is given then, nor for 0,
    // which would divide by zero. 50 of 200 bytes gives 0.25.
    if (cb && total > 0) {
        cb(static_cast<double>(received) / static_cast<double>(total));
    }
}

}  // namespace

QCoro::Task<std::optional<bool>> DioManager::downloadFile(QString url, QString targetPath,
                                                          ProgressCallback onProgress) {
    // The body goes to a ".part" file beside the target and replaces it only once complete, so
    // a failed download leaves a good file where it was.
    const QString partPath = targetPath + QStringLiteral(".part");
    QFile file(partPath);
    // Truncating drops what an earlier, interrupted download may have left in the part file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        LogUtils::d(QStringLiteral("未知异常：") + file.errorString());
        co_return std::nullopt;
    }
    // The long receive time-out belongs to this download alone.
    RequestOptions options;
    options.receiveTimeoutMs = kFileDownloadReceiveMs;
    // This range covers the whole file. A server that honours it answers 206, one that ignores it
    // answers 200, and both are accepted below.
    options.headers = {{"Range", "bytes=0-"}};
    QNetworkReply* reply = open("GET", resolve(url), options);
    ReplyWatch watch(reply, connectTimeoutMs(), kFileDownloadReceiveMs, nullptr);
    // Chunks go to disk as they come, so the file need not fit in memory. A short write, as on a
    // full disk, gives false. The sink refers to `file`, which is declared before the watch and
    // therefore outlives it.
    watch.setSink([&file](const QByteArray& chunk) { return file.write(chunk) == chunk.size(); });
    connect(reply, &QNetworkReply::downloadProgress, &watch,
            [onProgress](qint64 received, qint64 total) { reportProgress(onProgress, received, total); });
    co_await reply;
    bool written = true;
    // Bytes still waiting in the reply when it finishes are written here; without this step the
    // end of the file could be missing.
    if (reply->bytesAvailable() > 0) {
        const QByteArray rest = reply->readAll();
        written = file.write(rest) == rest.size();
    }
    const HttpOutcome out = watch.outcome(true);
    reply->deleteLater();
    // flush() stands first so that it runs even after a failed write, and it brings out errors
    // that buffering had hidden. Closing must come before the rename, since Windows may refuse to
    // move an open file.
    written = file.flush() && written;
    file.close();
    // No response counts as status 0, which the test below rejects.
    const int status = out.response ? out.response->status.value_or(0) : 0;
    if (out.failure || !written || (status != 200 && status != 206)) {
        QFile::remove(partPath);
        if (!out.failure && written) {
            LogUtils::d(QStringLiteral("文件下载完成: ") + targetPath);
        }
        co_return std::nullopt;
    }
    // One atomic replacement: no moment without a file at the target.
    std::error_code error;
    // std::filesystem::rename replaces an existing target, which QFile::rename refuses to do. The
    // overload with an error code reports failure without throwing.
    std::filesystem::rename(pathOf(partPath), pathOf(targetPath), error);
    if (error) {
        LogUtils::d(QStringLiteral("未知异常：") +
                    QStringLiteral("the downloaded file could not be put in place"));
        QFile::remove(partPath);
        co_return std::nullopt;
    }
    // A false here is still a finished download (206), so callers must test whether there is a
    // value before reading it.
    co_return status == 200;
}

QCoro::Task<std::optional<QByteArray>> DioManager::download(QString url, ProgressCallback progress) {
    // A plain client: no base URL, no interceptors, no API headers.
    QNetworkAccessManager nam;
    // Redirects are followed, but not from https down to http.
    nam.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(url)));
    ReplyWatch watch(reply, connectTimeoutMs(), kMemoryDownloadReceiveMs, nullptr);
    // The whole body is held in memory, hence a limit that the download to a file does without.
    watch.setBodyLimit(HttpLimits::kMaxMemoryBodyBytes);
    connect(reply, &QNetworkReply::downloadProgress, &watch,
            [progress](qint64 received, qint64 total) { reportProgress(progress, received, total); });
    co_await reply;
    const HttpOutcome out = watch.outcome(true);
    // The outcome is taken before this because the reply is gone afterwards. The manager is a
    // local of this coroutine and ends with it.
    delete reply;
    if (out.failure) {
        LoadingFeedback::instance().showError(memoryDownloadMessage(*out.failure));
        co_return std::nullopt;
    }
    // Another status that did not count as a failure ends without a message.
    if (out.response->status != 200) {
        co_return std::nullopt;
    }
    co_return out.response->bytes;
}

QCoro::Task<std::optional<std::pair<QByteArray, QString>>> DioManager::getProtobufBytes(QString path,
                                                                                        QUrlQuery query,
                                                                                        bool droppable) {
    RequestOptions options;
    options.rawBytes = true;
    options.receiveTimeoutMs = 180000;
    // All droppable pulls share this one token, so a single call reaches every one in flight.
    options.cancel = droppable ? &_pulls : nullptr;
    const HttpOutcome out = co_await send("GET", path, std::nullopt, std::move(query), options);
    if (out.failure) {
        formatError(*out.failure, {}, true);
        co_return std::nullopt;
    }
    // An empty body counts as nothing, so a returned pair always holds at least one byte.
    if (out.response->status != 200 || out.response->bytes.isEmpty()) {
        co_return std::nullopt;
    }
    co_return std::make_pair(out.response->bytes, out.response->statusMessage);
}

}  // namespace vorlen
