#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

namespace vorlen::local {

/// The version endpoints' state: what "/v1/sys/version" answers, the declined versions, and the
/// installer file served under "/download/".
struct SysVersionState {
    /// The answer's data; the default announces nothing newer than 1.0.0.
    QJsonObject version{{"latest_version", "1.0.0"},
                        {"valid_version", "1.0.0"},
                        {"change_blog", ""},
                        {"download_url", ""},
                        {"is_valid", 1},
                        {"date", "2026-01-01"}};
    /// Every "version" sent to "/v1/user/cancel_client_upgrade", oldest first.
    QStringList cancelled;
    /// "/download/Vorlen.exe" and its detached signature "/download/Vorlen.exe.sig"; empty
    /// bytes answer 404.
    QByteArray installer;
    QByteArray signature;
};

}  // namespace vorlen::local
