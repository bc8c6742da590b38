/*
 * Downloads an installer and its detached signature, checks them and starts the installer, then
 * asks the program to quit. downloadUpdate takes the steps in that order, reports progress on the
 * bus and ends early with a toast when the address, the folder or the installer's download fails.
 * installUpdate does the check and the start, and announces a failure through updatapError, on
 * which the updating dialog closes.
 */
#include "shell/update_installer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QUrl>

#include "foundation/event_names.h"
#include "foundation/http/dio_manager.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "platform/installer_launcher.h"
#include "platform/installer_signature.h"

namespace vorlen {

namespace {

QString signatureUrl(const QString& url) {
    QUrl u(url);
    // The suffix goes on the path, not on the whole address, so a query stays behind it:
    // setup.exe?id=7 becomes setup.exe.sig?id=7.
    u.setPath(u.path() + QStringLiteral(".sig"));
    return u.toString();
}

}  // namespace

UpdateInstaller::UpdateInstaller(UpdateInstallerDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

bool UpdateInstaller::isAllowedDownloadUrl(const QString& url) {
    const QUrl u(url);
    if (!u.isValid() || u.host().isEmpty()) {
        return false;
    }
    const QString scheme = u.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return true;
    }
    // Plain http only to this machine (the local service of tests and of the test environment).
    const QHostAddress host(u.host());
    // localhost is compared by name, since QHostAddress parses numeric addresses and does not
    // resolve names.
    return scheme == QLatin1String("http") && (host.isLoopback() || u.host() == QLatin1String("localhost"));
}

Result<QString> UpdateInstaller::getFileSavePath() const {
    if (_deps.homePath.isEmpty()) {
        return Result<QString>::failure(ErrorCode::kFile, QStringLiteral("no home path"));
    }
    const QString folder = QDir(_deps.homePath).filePath(QStringLiteral("updata"));
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        return Result<QString>::failure(ErrorCode::kFile, QStringLiteral("cannot create ") + folder);
    }
    return Result<QString>::success(QDir(folder).filePath(kFileName));
}

QStringList UpdateInstaller::installerArguments(const QString& logPath) const {
    return {QStringLiteral("/PARENT_PID=") + QString::number(_deps.processId),
            QStringLiteral("/CLOSEAPPLICATIONS"), QStringLiteral("/NORESTARTAPPLICATIONS"),
            QStringLiteral("/LOGCLOSEAPPLICATIONS"),
            QStringLiteral("/LOG=") + QDir::toNativeSeparators(logPath)};
}

// The address is taken by value, since the coroutine may outlive the caller's string across its
// waits.
QCoro::Task<> UpdateInstaller::downloadUpdate(QString url) {
    if (url.isEmpty()) {
        ToastUtil::showWaringToast(QStringLiteral("更新失败，请联系我们"));
        co_return;
    }
    if (!isAllowedDownloadUrl(url)) {
        LogUtils::e(QStringLiteral("安装包地址不是 https，已拒绝"));
        ToastUtil::showWaringToast(QStringLiteral("更新失败，请联系我们"));
        co_return;
    }
    const Result<QString> path = getFileSavePath();
    if (!path.ok()) {
        LogUtils::e(QStringLiteral("下载安装包失败: ") + path.error().message);
        ToastUtil::showWaringToast(QStringLiteral("下载失败，请重试"));
        co_return;
    }
    QPointer<UpdateInstaller> self(this);
    DioManager& client = _deps.client ? *_deps.client : DioManager::getInstance();
    const std::optional<bool> got = co_await client.downloadFile(
        url, path.value(), [](double fraction) { emitEvent(bus::sysUpdata, fraction); });
    // This object may be destroyed during a wait, so self is checked after each one before members
    // are used.
    if (!self) {
        co_return;
    }
    if (!got) {
        ToastUtil::showWaringToast(QStringLiteral("下载失败，请重试"));
        co_return;
    }
    // The detached signature beside it; a missing one fails the check below.
    const QString sigPath = path.value() + QStringLiteral(".sig");
    // A signature left from an earlier download must not stand beside the new installer if the
    // next download fails.
    QFile::remove(sigPath);
    (void)co_await client.downloadFile(signatureUrl(url), sigPath);
    if (!self) {
        co_return;
    }
    (void)installUpdate(path.value());
}

Result<void> UpdateInstaller::installUpdate(const QString& path) {
    const QString logPath = QDir(QFileInfo(path).absolutePath()).filePath(kLogName);
    const std::optional<QByteArray> key = _deps.publisherKey ? _deps.publisherKey() : std::nullopt;
    std::optional<QString> problem =
        platform::verifyInstallerSignature(path, path + QStringLiteral(".sig"), key.value_or(QByteArray()));
    // A reported problem short-circuits the test, so the installer is started only after the check
    // has passed; a missing launcher counts as a failed start.
    if (!problem && !(_deps.launcher && _deps.launcher->startDetached(path, installerArguments(logPath)))) {
        problem = QStringLiteral("the installer could not be started");
    }
    if (problem) {
        emitEvent(bus::updatapError);
        LogUtils::e(QStringLiteral("安装出错") + *problem);
        return Result<void>::failure(ErrorCode::kFile, *problem);
    }
    // Reached only once the installer has started, so a failed update leaves the program running.
    if (_deps.quit) {
        _deps.quit();
    }
    return Result<void>::success();
}

}  // namespace vorlen
