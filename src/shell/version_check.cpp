/*
 * Asks the server for version data, compares it with the running version and turns the outcome
 * into flags, a stored newest version and, where due, an update dialog. Server answers come in
 * through `getSysVersionInfo`, which ends in `checkUpdate`; pushed notices come in through
 * `onlyCheckVersion`, which the server path also uses for an optional update. Both paths write the
 * same profile, flags and change list, and both announce the newest version through
 * `setNewVersion`. `_dialogShown` blocks further notices from the moment a dialog is raised until
 * `restShow` has run its delay.
 */
#include "shell/version_check.h"

#include <QJsonDocument>
#include <QPointer>
#include <QUrlQuery>

#include "foundation/clock.h"
#include "foundation/http/dio_manager.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"

namespace vorlen {

namespace {

// Cuts the text at the first "+" and parses every dot-separated piece, so "2.1.3+45" gives 2, 1,
// 3. Pieces after the third are kept but must be numbers too: "2.1.3.beta" fails as a whole.
Result<QList<qint64>> versionNumbers(const QString& version) {
    const QStringList pieces = version.section(QLatin1Char('+'), 0, 0).split(QLatin1Char('.'));
    if (pieces.size() < 3) {
        return Result<QList<qint64>>::failure(ErrorCode::kInvalid,
                                              QStringLiteral("version without three numbers: ") + version);
    }
    QList<qint64> numbers;
    for (const QString& piece : pieces) {
        bool ok = false;
        const qint64 n = piece.toLongLong(&ok, 10);
        if (!ok) {
            return Result<QList<qint64>>::failure(
                ErrorCode::kInvalid, QStringLiteral("version piece is not a number: ") + version);
        }
        numbers << n;
    }
    return Result<QList<qint64>>::success(numbers);
}

}  // namespace

// The first differing number decides: 2.1.3 against 2.2.0 is settled at the second piece, since 1
// < 2. Numbers are compared, not text, so 2.9.0 is older than 2.10.0. An empty `remote` returns
// before `local` is parsed, so a malformed local version gives no error there.
Result<bool> isNewerVersion(const QString& local, const QString& remote) {
    if (remote.isEmpty()) {
        return Result<bool>::success(false);
    }
    const Result<QList<qint64>> a = versionNumbers(local);
    if (!a.ok()) {
        return Result<bool>::failure(a.error());
    }
    const Result<QList<qint64>> b = versionNumbers(remote);
    if (!b.ok()) {
        return Result<bool>::failure(b.error());
    }
    for (int i = 0; i < 3; ++i) {
        if (a.value()[i] != b.value()[i]) {
            return Result<bool>::success(a.value()[i] < b.value()[i]);
        }
    }
    return Result<bool>::success(false);
}

QStringList changeLines(const QString& text) {
    QStringList lines;
    for (const QString& piece : text.split(QStringLiteral("。"))) {
        if (!piece.trimmed().isEmpty()) {
            lines << piece;
        }
    }
    return lines;
}

VersionChecker::VersionChecker(VersionCheckerDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

QString VersionChecker::storedNewVersion() const {
    const QString fallback = QStringLiteral("1.0.0");
    return _deps.store ? _deps.store->getString(kNewVersionKey, fallback) : fallback;
}

void VersionChecker::fillChangeBlog(const QString& text) {
    _changeBlog = changeLines(text);
}

// `mayRaiseDialog` only permits the dialog; the flags are worked out either way by `checkUpdate`
// at the end. Failures are logged and end the coroutine early.
QCoro::Task<> VersionChecker::getSysVersionInfo(bool isUserClick, bool mayRaiseDialog) {
    QPointer<VersionChecker> self(this);
    DioManager& client = _deps.client ? *_deps.client : DioManager::getInstance();
    // The server reads the keys in this order.
    const QJsonObject query{{"beta", 0},
                            {"ignore_canceled", isUserClick ? 1 : 0},
                            {"os", "windows"},
                            {"version", _deps.appVersion}};
    const std::optional<QJsonValue> data = co_await client.executeGet(
        QStringLiteral("/v1/sys/version"), query, [](int, const QString&) {}, {}, false);
    // The checker may be destroyed while the request is awaited, so `self` is tested before any
    // member is touched.
    if (!self || !data) {
        co_return;
    }
    if (!data->isObject()) {
        LogUtils::e(QStringLiteral("获取版本号信息失败: the answer is not an object"));
        co_return;
    }
    const ReadResult<SysVersion> read = SysVersion::fromJson(data->toObject());
    if (!read.ok()) {
        LogUtils::e(QStringLiteral("获取版本号信息失败: ") + read.error().message());
        co_return;
    }
    const SysVersion version = read.value();
    // A download URL that is present but empty means there is nothing to install: both flags drop,
    // while the profile and the change list keep their earlier values. A missing URL does not take
    // this branch.
    if (version.downloadUrl && version.downloadUrl->isEmpty()) {
        _isForceUpdate = false;
        _hasNewVersion = false;
        co_return;
    }
    _profile = version;
    fillChangeBlog(version.changeBlog.value_or(QString()));
    // Has to be read before `onlyCheckVersion` and `checkUpdate`, because both store the latest
    // version and the comparison with `stored` below would then find them equal.
    const QString stored = storedNewVersion();
    const QString latest = version.latestVersion.value_or(QString());
    const Result<bool> newer = isNewerVersion(_deps.appVersion, latest);
    const Result<bool> forced = isNewerVersion(_deps.appVersion, version.validVersion.value_or(QString()));
    if (!newer.ok() || !forced.ok()) {
        LogUtils::e(QStringLiteral("获取版本号信息失败: ") +
                    (newer.ok() ? forced.error() : newer.error()).message);
        co_return;
    }
    // Raises the dialog once per announced version, for optional updates only. With 2.1.3 running,
    // 2.1.3 stored, 2.2.0 latest and 2.0.0 still valid, it is raised; with a store, the next such
    // check finds 2.2.0 stored and stays quiet.
    if (mayRaiseDialog && stored != latest && newer.value() && !forced.value()) {
        APPVersionSocketModel notice;
        notice.version = latest;
        notice.releaseContent = version.changeBlog;
        notice.downloadUrl = version.downloadUrl;
        onlyCheckVersion(notice);
    }
    checkUpdate();
}

// Running below `validVersion` makes the update forced, and only otherwise is `latestVersion`
// considered. Running 2.1.3 with 2.2.0 valid is forced; with 2.0.0 valid and 2.2.0 latest it is
// optional. The latest version is stored before the comparisons, so it is kept even when one of
// them fails.
void VersionChecker::checkUpdate() {
    const QString latest = _profile.latestVersion.value_or(QStringLiteral("1.0.0"));
    const QString valid = _profile.validVersion.value_or(QStringLiteral("1.0.0"));
    setNewVersion(latest);
    const Result<bool> forced = isNewerVersion(_deps.appVersion, valid);
    const Result<bool> newer = isNewerVersion(_deps.appVersion, latest);
    if (!forced.ok() || !newer.ok()) {
        LogUtils::e(QStringLiteral("checkUpdate: ") + (forced.ok() ? newer.error() : forced.error()).message);
        return;
    }
    if (forced.value()) {
        _isForceUpdate = true;
    } else if (newer.value()) {
        _hasNewVersion = true;
    }
    LogUtils::d(QStringLiteral("validVersion:") + valid);
    LogUtils::d(QStringLiteral("latestVersion:") + latest);
    LogUtils::d(QStringLiteral("appVersionNumber:") + _deps.appVersion);
    LogUtils::d(QStringLiteral("获取版本号信息--end"));
}

// An empty version is ignored, so a notice without one cannot wipe the stored value. The signal
// goes out last, when the member and the store already hold the new version.
void VersionChecker::setNewVersion(const QString& version) {
    if (version.isEmpty()) {
        return;
    }
    _newVersion = version;
    if (_deps.store) {
        _deps.store->put(kNewVersionKey, version);
    }
    Q_EMIT newVersionChanged(version);
}

void VersionChecker::initNewVersion() {
    _newVersion = storedNewVersion();
    Q_EMIT newVersionChanged(_newVersion);
}

QCoro::Task<> VersionChecker::getSysVersion() {
    QPointer<VersionChecker> self(this);
    // Passes false for the dialog permission, because this method shows the dialog itself below
    // and covers forced updates as well.
    co_await getSysVersionInfo(true, false);
    if (!self) {
        co_return;
    }
    if ((_isForceUpdate || _hasNewVersion) && _deps.dialogs) {
        if (!_deps.dialogs->showUpdateDialog()) {
            LogUtils::e(QStringLiteral("初始化信息失败 the update dialog could not be shown"));
        }
        co_return;
    }
    ToastUtil::showWaringToast(QStringLiteral("当前已是最新版本"));
}

bool VersionChecker::onlyCheckVersion(const APPVersionSocketModel& notice) {
    if (_dialogShown) {
        return false;
    }
    // Set before the host is called, so a notice that arrives while the dialog is being opened is
    // refused.
    _dialogShown = true;
    _profile.latestVersion = notice.version;
    _profile.changeBlog = notice.releaseContent;
    _profile.downloadUrl = notice.downloadUrl;
    setNewVersion(notice.version.value_or(QString()));
    _isForceUpdate = notice.forced();
    _hasNewVersion = true;
    const QStringList lines = changeLines(notice.releaseContent.value_or(QString()));
    // A notice without change text keeps the earlier list, whereas `fillChangeBlog` replaces it
    // even with an empty one.
    if (!lines.isEmpty()) {
        _changeBlog = lines;
    }
    if (!_deps.dialogs || !_deps.dialogs->showUpdateDialog()) {
        // Not shown: the next notice may try again instead of being dropped for good.
        LogUtils::e(QStringLiteral("onlyCheckVersion: the update dialog could not be shown"));
        // Only this flag is taken back; the profile, the update flags and the stored version from
        // the notice remain.
        _dialogShown = false;
        return false;
    }
    return true;
}

std::optional<APPVersionSocketModel> VersionChecker::noticeFromSocketContent(const QString& content) {
    const QJsonDocument doc = QJsonDocument::fromJson(content.toUtf8());
    // Text that fails to parse gives a null document, which is not an object, so broken JSON ends
    // here too.
    if (!doc.isObject()) {
        return std::nullopt;
    }
    const ReadResult<APPVersionSocketModel> read = APPVersionSocketModel::fromJson(doc.object());
    if (!read.ok()) {
        return std::nullopt;
    }
    return read.value();
}

void VersionChecker::restShow() {
    if (!_dialogShown) {
        return;
    }
    Clock& clock = _deps.clock ? *_deps.clock : Clock::instance();
    // Until the delay ends `_dialogShown` stays true and `onlyCheckVersion` keeps refusing
    // notices. The flag is lowered before the catch-up runs, so a notice raised by the catch-up
    // can show the dialog.
    clock.schedule(kReArmMs, this, [this] {
        _dialogShown = false;
        if (_deps.notesPageCatchUp) {
            _deps.notesPageCatchUp();
        }
    });
}

}  // namespace vorlen
