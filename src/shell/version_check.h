#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "foundation/result.h"
#include "models/app_version_socket_model.h"
#include "models/sys_version.h"

namespace vorlen {

class Clock;
class DioManager;
class KeyValueStore;

/// Whether `local` is older than `remote`, comparing the first three dot-separated numbers (a
/// "+build" suffix of either is ignored). An empty remote is not newer; fewer than three pieces
/// or a piece that is not a number is an error.
[[nodiscard]] Result<bool> isNewerVersion(const QString& local, const QString& remote);
/// The non-blank sentences of a change text split at "。", untrimmed, in order.
[[nodiscard]] QStringList changeLines(const QString& text);

/// Shows the update dialog; false when it could not be shown (no window).
class UpdateDialogHost {
public:
    virtual ~UpdateDialogHost() = default;
    virtual bool showUpdateDialog() = 0;
};

struct VersionCheckerDeps {
    DioManager* client = nullptr;  // the shared client when null
    KeyValueStore* store = nullptr;
    Clock* clock = nullptr;               // the process clock when null
    UpdateDialogHost* dialogs = nullptr;  // no dialog is shown without one
    QString appVersion;                   // the running version ("2.1.3+45")
    /// After a declined upgrade: when the notes page is registered it pulls what changed since
    /// its last sync and refreshes the tags.
    std::function<void()> notesPageCatchUp;
};

/// The version check and the upgrade notices: asks "/v1/sys/version", keeps the version
/// information, the change list and the flags, remembers the newest announced version under
/// "NEW_VERSION", and raises the update dialog once per notice until the user declines.
class VersionChecker final : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kReArmMs = 5000;
    static inline const QString kNewVersionKey = QStringLiteral("NEW_VERSION");

    explicit VersionChecker(VersionCheckerDeps deps, QObject* parent = nullptr);

    /// Asks the server; `mayRaiseDialog` is a check from a live window (a focus), which raises
    /// the optional-update dialog for a version not stored yet.
    QCoro::Task<> getSysVersionInfo(bool isUserClick = false, bool mayRaiseDialog = false);
    /// The flags from the current version information.
    void checkUpdate();
    void setNewVersion(const QString& version);
    /// Start-up: the stored newest version into `newVersion`.
    void initNewVersion();
    /// The user's own check: the dialog whenever an update exists, else "当前已是最新版本".
    QCoro::Task<> getSysVersion();
    /// An upgrade notice from an HTTP or sync-socket answer; false when one is already shown.
    bool onlyCheckVersion(const APPVersionSocketModel& notice);
    /// The notice in a sync-socket answer's content text; nothing when it is not a JSON object
    /// of a notice (such content is ignored).
    [[nodiscard]] static std::optional<APPVersionSocketModel> noticeFromSocketContent(const QString& content);
    /// After a decline: notices raise the dialog again 5 s later.
    void restShow();

    [[nodiscard]] const SysVersion& profile() const { return _profile; }
    [[nodiscard]] const QStringList& changeBlog() const { return _changeBlog; }
    [[nodiscard]] bool isForceUpdate() const { return _isForceUpdate; }
    [[nodiscard]] bool hasNewVersion() const { return _hasNewVersion; }
    [[nodiscard]] bool dialogShown() const { return _dialogShown; }
    [[nodiscard]] const QString& newVersion() const { return _newVersion; }
    [[nodiscard]] const QString& appVersion() const { return _deps.appVersion; }
    void setDialogHost(UpdateDialogHost* host) { _deps.dialogs = host; }
    /// The notes page fills in its catch-up once it exists (empty: none).
    void setNotesPageCatchUp(std::function<void()> catchUp) { _deps.notesPageCatchUp = std::move(catchUp); }

Q_SIGNALS:
    /// Every assignment of the newest announced version, changed or not.
    void newVersionChanged(const QString& version);

private:
    [[nodiscard]] QString storedNewVersion() const;
    void fillChangeBlog(const QString& text);

    VersionCheckerDeps _deps;
    SysVersion _profile;
    QStringList _changeBlog;
    QString _newVersion = QStringLiteral("1.0.0");
    bool _isForceUpdate = false;
    bool _hasNewVersion = false;
    bool _dialogShown = false;
};

}  // namespace vorlen
