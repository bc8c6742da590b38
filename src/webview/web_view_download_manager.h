#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace vorlen::platform {
class SystemShare;
}

namespace vorlen::webview {

/// What a page's transfers show over the page.
struct WebViewTransferUi {
    /// Shows the modal progress dialog titled `title`; its "取消" calls `cancel`.
    std::function<void(const QString& title, std::function<void()> cancel)> showProgress;
    std::function<void()> closeProgress;
    std::function<void(const QString& text)> snack;
    /// The page is still shown.
    std::function<bool()> pageShown = [] { return true; };
};

/// A page's downloads and shares ("downloadFile", "shareFile", "shareWithSystem"): one transfer at
/// a time, with progress and cancel. Only http(s) addresses are fetched; a shared file lives in a
/// private temporary folder that is removed after the share. Each transfer has a byte bound,
/// checked on the declared length and on the bytes written, and never past the target disk's
/// free space: past it the partial file is discarded and the page is told "下载失败: 文件过大".
class WebViewDownloadManager final : public QObject {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)

public:
    /// The most a page may have written by "downloadFile" or "shareFile".
    static constexpr qint64 kMaxFileBytes = 256LL * 1024 * 1024;
    /// The most a picture shared by "shareWithSystem" may take.
    static constexpr qint64 kMaxShareImageBytes = 20LL * 1024 * 1024;
    static inline const QString kTooLarge = QStringLiteral("下载失败: 文件过大");

    explicit WebViewDownloadManager(WebViewTransferUi ui, QObject* parent = nullptr);
    ~WebViewDownloadManager() override;

    [[nodiscard]] double progress() const { return _progress; }
    /// The progress dialog's percentage, "42.0%".
    [[nodiscard]] static QString percentText(double progress);
    /// The bound of "downloadFile" and "shareFile" (`kMaxFileBytes` unless a test lowers it).
    void setFileBound(qint64 bytes) { _fileBound = bytes; }
    /// Where the share sheet comes from (the installed one by default).
    void setShare(platform::SystemShare* share) { _share = share; }

    QCoro::Task<QJsonObject> handleDownloadFile(QJsonObject params);
    QCoro::Task<QJsonObject> handleShareFile(QJsonObject params);
    QCoro::Task<QJsonObject> handleShareWithSystem(QJsonObject params);
    /// The progress dialog's "取消".
    void cancel();

Q_SIGNALS:
    void progressChanged(double progress);

private:
    struct Fetched {
        bool ok = false;
        bool cancelled = false;
        QString error;
    };
    /// Fetches `url` into `path` (a QSaveFile, kept only when complete) with progress when
    /// `reportProgress`, refusing a body of more than `maxBytes` (or the disk's free space).
    QCoro::Task<Fetched> fetch(QUrl url, QString path, bool reportProgress, qint64 maxBytes);
    /// Marks a transfer running and shows its progress dialog under `title`, whose "取消" cancels it.
    void beginTransfer(const QString& title);
    void setProgress(double progress);
    [[nodiscard]] platform::SystemShare* share() const;

    WebViewTransferUi _ui;
    QNetworkAccessManager* _network = nullptr;
    QPointer<QNetworkReply> _running;
    bool _busy = false;
    bool _cancelled = false;
    double _progress = 0;
    platform::SystemShare* _share = nullptr;
    qint64 _fileBound = kMaxFileBytes;
};

}  // namespace vorlen::webview
