/*
 * Fetches web addresses into local files for a page, then leaves them where the user chose or
 * hands them to the system's share sheet. The handlers check the page's JSON parameters, let
 * fetch() write the file when one is needed and turn its outcome into an object with "success"
 * and, on failure, "error". _busy spans a transfer, _cancelled records a stop, and _running points
 * at the live reply so that cancel() and the destructor can abort it. The handlers are coroutines
 * and this object may be destroyed while they wait, so a QPointer is tested before members are
 * touched again.
 */
#include "webview/web_view_download_manager.h"

#include "foundation/file_dialog_service.h"
#include "foundation/local_log.h"
#include "platform/system_share.h"
#include "transfer/download_body_stream.h"
#include "transfer/transfer_file_path.h"
#include "webview/web_view_address.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <qcoronetworkreply.h>

#include <memory>

namespace vorlen::webview {
namespace {

// Limits the time without any bytes moving, not the whole transfer: a slow download that keeps
// receiving may take longer.
constexpr int kTimeoutMs = 30000;

QJsonObject failure(const QString& error) {
    return QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("error"), error}};
}

// A value of another type counts as missing: a number under "url" gives an empty string, which the
// handlers then refuse like an absent key.
QString textOf(const QJsonObject& params, const QString& key) {
    const QJsonValue v = params.value(key);
    return v.isString() ? v.toString() : QString();
}

/// The last path component of a page's file name ("/" and "\" both separate), made safe.
QString fileNameFrom(const QString& fileName) {
    QString last = fileName;
    // lastIndexOf gives -1 for a separator that is absent, so the larger index is the last
    // separator of either kind. For "a/b\c.pdf" these are 1 and 3, and "c.pdf" remains.
    const qsizetype cut = std::max(last.lastIndexOf(QLatin1Char('/')), last.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0) {
        last = last.mid(cut + 1);
    }
    const QString safe = TransferFilePath::sanitizeFileName(last);
    // An empty name or a directory reference cannot name a file, so a fixed name stands in.
    return safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String("..")
               ? QStringLiteral("shared_file")
               : safe;
}

void logParams(const QString& action, const QJsonObject& params) {
    // Works on a copy, so the handler still gets its strings whole; only strings at the top level
    // are shortened.
    QJsonObject shown = params;
    for (auto it = shown.begin(); it != shown.end(); ++it) {
        if (it->isString()) {
            *it = it->toString().left(200);
        }
    }
    LogUtils::i(QStringLiteral("网页 - JS调用: ") + action + QStringLiteral(", 参数: ") +
                QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Compact)));
}

}  // namespace

WebViewDownloadManager::WebViewDownloadManager(WebViewTransferUi ui, QObject* parent)
    : QObject(parent), _ui(std::move(ui)), _network(new QNetworkAccessManager(this)) {
    _network->setTransferTimeout(kTimeoutMs);
    // Redirects are followed unless they lead from https to http.
    _network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

WebViewDownloadManager::~WebViewDownloadManager() {
    if (_running) {
        _running->abort();
    }
}

QString WebViewDownloadManager::percentText(double progress) {
    // One decimal is kept, so 0.4256 becomes "42.6%".
    return QString::number(progress * 100.0, 'f', 1) + QLatin1Char('%');
}

platform::SystemShare* WebViewDownloadManager::share() const {
    return _share ? _share : platform::SystemShare::instance();
}

void WebViewDownloadManager::setProgress(double progress) {
    // Repeated values emit nothing, so resetting to 0 after a transfer without progress is silent.
    if (_progress != progress) {
        _progress = progress;
        Q_EMIT progressChanged(progress);
    }
}

void WebViewDownloadManager::cancel() {
    // Set before the abort, because aborting can finish the reply and let fetch() go on to read
    // the flag.
    _cancelled = true;
    if (_running) {
        _running->abort();
    }
    // The handler closes the dialog again once fetch() returns, so closeProgress has to bear a
    // second call.
    if (_ui.closeProgress) {
        _ui.closeProgress();
    }
}

QCoro::Task<WebViewDownloadManager::Fetched> WebViewDownloadManager::fetch(QUrl url, QString path,
                                                                           bool reportProgress,
                                                                           qint64 maxBytes) {
    Fetched result;
    // Tested here as well as in the handlers, since handleShareWithSystem passes its "imageUrl" on
    // unchecked.
    if (!WebViewAddress::isWebAddress(url)) {
        result.error = QStringLiteral("只能下载 http 或 https 链接");
        co_return result;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit(). On every path
    // that returns without a commit the partial data is discarded and a file already at the path
    // stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = QStringLiteral("无法写入文件: ") + file.errorString();
        co_return result;
    }
    // Never more than the disk holds: a full disk fails every other write of the program too.
    const QStorageInfo disk(QFileInfo(path).absolutePath());
    // With 256 MiB allowed and 100 MiB free, the bound is 100 MiB. When the volume cannot be
    // queried, maxBytes alone applies.
    const qint64 bound =
        disk.isValid() && disk.bytesAvailable() >= 0 ? std::min(maxBytes, disk.bytesAvailable()) : maxBytes;
    QPointer<WebViewDownloadManager> self(this);
    QNetworkRequest request(url);
    QNetworkReply* reply = _network->get(request);
    // The socket is read only as fast as the file takes it, as the transfers' downloads are:
    // unbounded, an endless body piled up in memory while the UI thread was busy (24 GB before
    // the system stopped the program).
    reply->setReadBufferSize(DownloadBodyStream::kReadBufferBytes);
    _running = reply;
    // Shared between this coroutine and the lambdas held by the connections. It also tells an
    // abort for size from one by the user, as both end the reply with the same error.
    auto tooLarge = std::make_shared<bool>(false);
    auto written = std::make_shared<qint64>(0);
    const auto take = [reply, &file, bound, tooLarge, written] {
        if (*tooLarge) {
            return;
        }
        const QByteArray chunk = reply->readAll();
        // Checked before writing, so the file never grows past the bound. With a bound of 100 and
        // 90 written, a chunk of 10 is kept and one of 20 aborts the reply.
        if (*written + chunk.size() > bound) {
            *tooLarge = true;
            reply->abort();
            return;
        }
        *written += chunk.size();
        file.write(chunk);
    };
    // A declared length over the bound stops the transfer before its body is taken. The length may
    // be missing or wrong, so take() still counts the real bytes.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &file, [reply, bound, tooLarge] {
        bool declared = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&declared);
        if (declared && length > bound) {
            *tooLarge = true;
            reply->abort();
        }
    });
    // The file is the context object of this connection, so the slot is disconnected when the file
    // is destroyed and its reference to it cannot dangle.
    QObject::connect(reply, &QNetworkReply::readyRead, &file, take);
    if (reportProgress) {
        QObject::connect(reply, &QNetworkReply::downloadProgress, this,
                         [this, tooLarge](qint64 received, qint64 total) {
                             // The total is -1 when the server declares no length; progress then
                             // stays where it is. 512 of 1024 bytes gives 0.5.
                             if (total > 0 && !*tooLarge) {
                                 setProgress(double(received) / double(total));
                             }
                         });
    }
    co_await qCoro(reply).waitForFinished();
    // Collects bytes still buffered when the reply finished.
    if (reply->isOpen()) {
        take();
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    reply->deleteLater();
    // The manager is gone, so its members must not be touched; the result says neither ok nor
    // cancelled and its error is empty.
    if (!self) {
        co_return result;
    }
    _running = nullptr;
    // Comes before the cancel test: the abort for size also yields OperationCanceledError and
    // would otherwise be reported as the user's cancel.
    if (*tooLarge) {
        LogUtils::w(QStringLiteral("网页 - 传输超过上限: %1 字节").arg(bound));
        file.cancelWriting();
        result.error = kTooLarge;
    } else if (_cancelled || error == QNetworkReply::OperationCanceledError) {
        result.cancelled = true;
    } else if (error != QNetworkReply::NoError) {
        result.error = errorText;
    } else if (status != 200) {
        // Any other status is refused, even a successful one such as 204 or 206, so an incomplete
        // or empty answer is not saved as the file.
        result.error = QStringLiteral("下载失败: HTTP ") + QString::number(status);
    } else if (!file.commit()) {
        // A write that failed earlier, whose result take() does not look at, shows up here,
        // because commit() then returns false.
        result.error = QStringLiteral("无法写入文件: ") + file.errorString();
    } else {
        result.ok = true;
    }
    co_return result;
}

QCoro::Task<QJsonObject> WebViewDownloadManager::handleDownloadFile(QJsonObject params) {
    logParams(QStringLiteral("下载文件"), params);
    if (params.isEmpty() || !_ui.pageShown()) {
        co_return failure(QStringLiteral("上下文不存在或参数为空"));
    }
    if (_busy) {
        co_return failure(QStringLiteral("已有文件正在传输"));
    }
    const QString url = textOf(params, QStringLiteral("url"));
    const QString fileName = textOf(params, QStringLiteral("fileName"));
    if (url.isEmpty() || fileName.isEmpty()) {
        co_return failure(QStringLiteral("文件链接或文件名不能为空"));
    }
    if (!WebViewAddress::isWebAddress(QUrl(url))) {
        co_return failure(QStringLiteral("只能下载 http 或 https 链接"));
    }
    FileDialogService* dialogs = FileDialogService::instance();
    if (!dialogs) {
        // Without a dialog service no path can be chosen, so the page gets the same answer as for
        // a dismissed dialog.
        co_return failure(QStringLiteral("用户取消了下载"));
    }
    QPointer<WebViewDownloadManager> self(this);
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Save;
    request.title = QStringLiteral("选择保存位置");
    request.suggestedName = fileNameFrom(fileName);
    auto asking = dialogs->run(request);
    const QStringList chosen = co_await asking;
    if (!self) {
        co_return failure(QStringLiteral("上下文已失效"));
    }
    if (chosen.isEmpty() || chosen.first().isEmpty()) {
        co_return failure(QStringLiteral("用户取消了下载"));
    }
    // The page may have closed while the dialog was open, so it is asked again before anything is
    // fetched.
    if (!_ui.pageShown()) {
        co_return failure(QStringLiteral("上下文已失效"));
    }
    const QString path = chosen.first();
    beginTransfer(QStringLiteral("正在下载文件"));
    auto fetching = fetch(QUrl(url), path, true, _fileBound);
    const Fetched fetched = co_await fetching;
    if (!self) {
        co_return failure(QStringLiteral("上下文已失效"));
    }
    // Released on success and failure alike, before the outcome is examined; otherwise each later
    // transfer would be refused as busy.
    _busy = false;
    _cancelled = false;
    setProgress(0);
    if (_ui.closeProgress) {
        _ui.closeProgress();
    }
    if (!fetched.ok) {
        const QString error = fetched.cancelled ? QStringLiteral("下载已取消") : fetched.error;
        LogUtils::w(QStringLiteral("网页 - 文件下载错误: ") + error);
        co_return failure(error);
    }
    if (_ui.pageShown() && _ui.snack) {
        _ui.snack(QStringLiteral("文件已下载到: ") + path);
    }
    co_return QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("filePath"), path}};
}

void WebViewDownloadManager::beginTransfer(const QString& title) {
    _busy = true;
    _cancelled = false;
    if (_ui.showProgress) {
        QPointer<WebViewDownloadManager> self(this);
        // The dialog may outlive the manager, so its callback holds a QPointer and then does
        // nothing.
        _ui.showProgress(title, [self] {
            if (self) {
                self->cancel();
            }
        });
    }
}

QCoro::Task<QJsonObject> WebViewDownloadManager::handleShareFile(QJsonObject params) {
    logParams(QStringLiteral("文件分享"), params);
    if (params.isEmpty() || !_ui.pageShown()) {
        co_return failure(QStringLiteral("上下文不存在或参数为空"));
    }
    // Nothing is awaited between this test and beginTransfer(), so two calls on the same thread
    // cannot both pass.
    if (_busy) {
        co_return failure(QStringLiteral("已有文件正在传输"));
    }
    const QString url = textOf(params, QStringLiteral("fileUrl"));
    if (url.isEmpty()) {
        co_return failure(QStringLiteral("文件链接不能为空"));
    }
    if (!WebViewAddress::isWebAddress(QUrl(url))) {
        co_return failure(QStringLiteral("只能下载 http 或 https 链接"));
    }
    platform::SystemShare* sheet = share();
    if (!sheet) {
        co_return failure(QStringLiteral("系统分享不可用"));
    }
    QPointer<WebViewDownloadManager> self(this);
    // A folder of its own for each share, removed with it whatever happens.
    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid()) {
        co_return failure(QStringLiteral("无法创建临时文件夹"));
    }
    const QString path =
        QDir(folder->path()).filePath(fileNameFrom(textOf(params, QStringLiteral("fileName"))));
    beginTransfer(QStringLiteral("正在准备分享"));
    auto fetching = fetch(QUrl(url), path, true, _fileBound);
    const Fetched fetched = co_await fetching;
    if (!self) {
        co_return failure(QStringLiteral("上下文已失效"));
    }
    // The dialog closes before the share sheet opens, but _busy stays set until the sheet is done.
    if (_ui.closeProgress) {
        _ui.closeProgress();
    }
    QJsonObject answer;
    if (!fetched.ok) {
        const QString error = fetched.cancelled ? QStringLiteral("分享已取消") : fetched.error;
        LogUtils::w(QStringLiteral("网页 - 文件分享错误: ") + error);
        answer = failure(error);
    } else if (!QFile::exists(path)) {
        answer = failure(QStringLiteral("文件下载失败: 文件不存在"));
    } else {
        // The folder lives in the coroutine's frame, so the file exists while the sheet is
        // awaited. The sheet's result is not examined: "success" means the sheet's task ended.
        auto sharing = sheet->shareFile(path, textOf(params, QStringLiteral("fileType")), QString());
        co_await sharing;
        LogUtils::i(QStringLiteral("网页 - 清理临时文件: ") + path);
        answer = QJsonObject{{QStringLiteral("success"), true}};
    }
    if (self) {
        _busy = false;
        _cancelled = false;
        setProgress(0);
    }
    co_return answer;
}

QCoro::Task<QJsonObject> WebViewDownloadManager::handleShareWithSystem(QJsonObject params) {
    logParams(QStringLiteral("系统分享"), params);
    if (params.isEmpty()) {
        co_return failure(QStringLiteral("参数为空"));
    }
    const QString title = textOf(params, QStringLiteral("title"));
    const QString text = textOf(params, QStringLiteral("text"));
    const QString url = textOf(params, QStringLiteral("url"));
    const QString imageUrl = textOf(params, QStringLiteral("imageUrl"));
    // A title alone is not enough to share.
    if (text.isEmpty() && url.isEmpty() && imageUrl.isEmpty()) {
        co_return failure(QStringLiteral("分享内容不能为空"));
    }
    platform::SystemShare* sheet = share();
    if (!sheet) {
        co_return failure(QStringLiteral("系统分享不可用"));
    }
    QString shared;
    if (!title.isEmpty()) {
        shared += title + QLatin1Char('\n');
    }
    if (!text.isEmpty()) {
        shared += text + QLatin1Char('\n');
    }
    shared += url;
    // Drops the newline left when there is no link: title "A" and text "B" give "A\nB", title "A"
    // and link "u" give "A\nu".
    shared = shared.trimmed();
    // Plain text needs no transfer, so it is shared even while _busy is set.
    if (imageUrl.isEmpty()) {
        auto sharing = sheet->shareText(shared);
        co_await sharing;
        co_return QJsonObject{{QStringLiteral("success"), true}};
    }
    // The picture is a transfer like the others: one at a time.
    if (_busy) {
        co_return failure(QStringLiteral("已有文件正在传输"));
    }
    QPointer<WebViewDownloadManager> self(this);
    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid()) {
        co_return failure(QStringLiteral("无法创建临时文件夹"));
    }
    const QString path = QDir(folder->path()).filePath(QStringLiteral("share_image.jpg"));
    _busy = true;
    _cancelled = false;
    // Runs without a progress dialog and under the picture's own bound, which setFileBound() does
    // not change.
    auto fetching = fetch(QUrl(imageUrl), path, false, kMaxShareImageBytes);
    const Fetched fetched = co_await fetching;
    if (!self) {
        co_return failure(QStringLiteral("上下文已失效"));
    }
    _busy = false;
    _cancelled = false;
    setProgress(0);
    if (!fetched.ok) {
        LogUtils::w(QStringLiteral("网页 - 系统分享错误: 图片下载失败"));
        // Only the size error reaches the page as it is; every other cause, a cancel included,
        // becomes the general picture message.
        co_return failure(fetched.error == kTooLarge ? kTooLarge : QStringLiteral("图片下载失败"));
    }
    auto sharing = sheet->shareFile(path, QStringLiteral("image/jpeg"), shared);
    co_await sharing;
    co_return QJsonObject{{QStringLiteral("success"), true}};
}

}  // namespace vorlen::webview
