#pragma once

#include <QNetworkAccessManager>
#include <QPointer>
#include <QStringList>

#include "foundation/clock.h"
#include "foundation/connectivity/reachability_checker.h"

namespace vorlen {

struct EnvironmentHosts;

/// The checker of the main window: connected when at least one address answers within its
/// time-out (a status below 500). The system's network information, where it has a backend,
/// only adds prompt re-checks on its own changes; the address checks decide.
class HttpReachabilityChecker final : public ReachabilityChecker {
    Q_OBJECT

public:
    static constexpr qint64 kTimeoutMs = 2000;
    static constexpr qint64 kIntervalMs = 2000;
    /// The widely used public site checked beside the product's own web site.
    static inline const QString kPublicSiteUrl = QStringLiteral("https://www.bing.com/");
    /// Names the second address in place of the public site (https, or http on loopback).
    static inline const char* const kUrlVariable = "VORLEN_REACHABILITY_URL";

    explicit HttpReachabilityChecker(QStringList urls, QObject* parent = nullptr);
    /// The production web host and the second address of this process (`secondUrl` of the
    /// current environment's hosts and VORLEN_REACHABILITY_URL).
    [[nodiscard]] static QStringList defaultUrls();
    /// The second address: `configured` when it is an https address (or http on loopback);
    /// else the API host of `current` when that is on loopback (the local service, reached with
    /// no internet route); else the public site. A refused `configured` is logged.
    [[nodiscard]] static QString secondUrl(const EnvironmentHosts& current, const QString& configured);

    void start() override;
    void stop() override;
    QCoro::Task<bool> hasConnection() override;

    [[nodiscard]] const QStringList& urls() const { return _urls; }
    [[nodiscard]] bool usesSystemInformation() const { return _systemInfo; }

private:
    QCoro::Task<bool> check(const QString& url);
    QCoro::Task<> poll();
    void scheduleNext();

    QStringList _urls;
    QNetworkAccessManager _nam;
    bool _running = false;
    bool _systemInfo = false;
    bool _busy = false;
    bool _reportNext = false;
    std::optional<bool> _last;
    Clock::TimerId _timer = 0;
};

}  // namespace vorlen
