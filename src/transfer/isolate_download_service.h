#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <optional>

#include "transfer/zip_extractor.h"

namespace vorlen {

struct DownloadUnzipRequest {
    QString url;
    QString zipPath;
    QString targetDir;
};

/// One step of a download-and-unzip run.
struct DownloadUnzipState {
    QString message;
    std::optional<double> progress;  // download fraction, only while downloading
    bool done = false;
    std::optional<QString> error;
};

/// The states of one run, in order; it ends (and deletes itself later) after the first final
/// state. Listen before returning to the event loop.
class DownloadUnzipStream final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void state(const vorlen::DownloadUnzipState& state);
};

/// Downloads an archive and unpacks it into a folder without stalling the UI thread: the body is
/// written to disk on a worker as it arrives and the unpacking runs on the thread pool. Only https
/// addresses are fetched (plain http only from this machine). Any failure, a rejected archive
/// included, ends the run with "操作失败".
class IsolateDownloadService final {
public:
    IsolateDownloadService() = delete;

    static constexpr int kConnectTimeoutMs = 15000;
    static constexpr int kInactivityTimeoutMs = 60000;

    [[nodiscard]] static DownloadUnzipStream* downloadAndUnzip(const DownloadUnzipRequest& request,
                                                               QObject* parent = nullptr);
    static void setTimeouts(int connectMs, int inactivityMs);
    /// Tests: the bounds archives are checked against (the defaults are ZipExtractor's).
    static void setArchiveLimits(const ArchiveLimits& limits);
};

}  // namespace vorlen

Q_DECLARE_METATYPE(vorlen::DownloadUnzipState)
