#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "foundation/result.h"

namespace vorlen {

class DioManager;

namespace platform {
class InstallerLauncher;
}

struct UpdateInstallerDeps {
    DioManager* client = nullptr;  // the shared client when null
    /// The signed-in user's data folder; the installer goes to its "updata" folder.
    QString homePath;
    platform::InstallerLauncher* launcher = nullptr;
    /// The publisher's public key (PEM), nothing when none is configured.
    std::function<std::optional<QByteArray>()> publisherKey;
    /// The guarded quit of the program.
    std::function<void()> quit;
    qint64 processId = 0;
};

/// Downloads the new installer, checks its signature and starts it with the switches that let it
/// close and replace the running program, then quits. Progress goes out as "sysUpdata"; a
/// failed start as "updatapError".
class UpdateInstaller final : public QObject {
    Q_OBJECT

public:
    static inline const QString kFileName = QStringLiteral("Vorlen.exe");
    static inline const QString kLogName = QStringLiteral("vorlen-update.log");

    explicit UpdateInstaller(UpdateInstallerDeps deps, QObject* parent = nullptr);

    /// The installer's path ("updata/Vorlen.exe" under the home path), its folder created.
    [[nodiscard]] Result<QString> getFileSavePath() const;
    /// Downloads from `url` (https, or http to this machine's loopback) and installs.
    QCoro::Task<> downloadUpdate(QString url);
    /// Verifies and starts the installer at `path`, then quits; a failure emits "updatapError".
    Result<void> installUpdate(const QString& path);
    /// The installer's arguments for the log file at `logPath`, in the order it expects them.
    [[nodiscard]] QStringList installerArguments(const QString& logPath) const;

    /// https, or http only to a loopback host.
    [[nodiscard]] static bool isAllowedDownloadUrl(const QString& url);

private:
    UpdateInstallerDeps _deps;
};

}  // namespace vorlen
