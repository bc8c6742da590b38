/*
 * Tells whether the network is usable by sending HEAD requests to a short list of addresses, over
 * and over while it is running. start() leads to poll(), which awaits hasConnection(), emits a
 * report when one is due and arms a timer for the next round through scheduleNext(). `_busy` keeps
 * poll() rounds from overlapping, and `_running` is tested again after the wait because stop()
 * does not abort requests already sent.
 */
#include "foundation/connectivity/http_reachability_checker.h"

#include <QHostAddress>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <qcoro/qcoronetworkreply.h>

#include <vector>

#include "foundation/environment.h"
#include "foundation/local_log.h"

namespace vorlen {

namespace {

bool onLoopback(const QString& url) {
    const QString host = QUrl(url).host();
    return host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 ||
           QHostAddress(host).isLoopback();
}

}  // namespace

HttpReachabilityChecker::HttpReachabilityChecker(QStringList urls, QObject* parent)
    : ReachabilityChecker(parent), _urls(std::move(urls)) {}

QStringList HttpReachabilityChecker::defaultUrls() {
    QStringList urls;
    const QString web = Environment::instance().hosts(AppEnvironment::release).threeWebHost;
    if (!web.isEmpty()) {
        urls << web;
    }
    urls << secondUrl(Environment::instance().currentHosts(), qEnvironmentVariable(kUrlVariable));
    return urls;
}

QString HttpReachabilityChecker::secondUrl(const EnvironmentHosts& current, const QString& configured) {
    if (!configured.trimmed().isEmpty()) {
        if (auto url = Environment::validatedHost(Environment::Role::threeWeb, configured)) {
            return *url;
        }
        LogUtils::w(QStringLiteral("Connectivity: %1 refused: an https address (http only on loopback)")
                        .arg(QString::fromLatin1(kUrlVariable)));
    }
    if (onLoopback(current.serverHost)) {
        return current.serverHost + QLatin1Char('/');
    }
    return kPublicSiteUrl;
}

void HttpReachabilityChecker::start() {
    _running = true;
    // Reported even when a poll is already under way and its state repeats the last one.
    _reportNext = true;
    // `_systemInfo` stays set after stop(), so a later start() does not connect the signal a
    // second time. The connection outlives stop(), and its handler does nothing while `_running`
    // is false.
    if (!_systemInfo &&
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        if (QNetworkInformation* info = QNetworkInformation::instance()) {
            _systemInfo = true;
            // A change seen by the system is checked at once instead of at the next poll.
            connect(info, &QNetworkInformation::reachabilityChanged, this, [this] {
                if (_running) {
                    (void)poll();
                }
            });
        }
    }
    (void)poll();
}

void HttpReachabilityChecker::stop() {
    _running = false;
    if (_timer) {
        Clock::instance().cancel(_timer);
        _timer = 0;
    }
}

QCoro::Task<bool> HttpReachabilityChecker::hasConnection() {
    QPointer<HttpReachabilityChecker> self = this;
    // All addresses are asked together, so the check takes one time-out at most.
    std::vector<QPointer<QNetworkReply>> replies;
    for (const QString& url : _urls) {
        QNetworkRequest request{QUrl(url)};
        request.setTransferTimeout(static_cast<int>(kTimeoutMs));
        replies.emplace_back(_nam.head(request));
    }
    bool any = false;
    for (const QPointer<QNetworkReply>& reply : replies) {
        if (reply && !reply->isFinished()) {
            co_await qCoro(reply.data()).waitForFinished();
        }
        // The checker may be destroyed during the wait, and its replies go with `_nam`, so the
        // pointer has to be tested again here.
        if (!reply) {
            continue;
        }
        reply->deleteLater();
        // Any answer of the host counts (a 405 to HEAD included); a 5xx comes from a gateway
        // that could not reach it.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A time-out or a refused connection leaves no status and does not count; 404 counts, 502
        // does not.
        if (status.isValid() && status.toInt() > 0 && status.toInt() < 500) {
            any = true;
        }
    }
    if (!self) {
        co_return false;
    }
    co_return any;
}

QCoro::Task<> HttpReachabilityChecker::poll() {
    if (_busy) {
        co_return;
    }
    _busy = true;
    QPointer<HttpReachabilityChecker> self = this;
    const bool connected = co_await hasConnection();
    if (!self) {
        co_return;
    }
    _busy = false;
    // The first result is a change because `_last` is still empty. After that, the results true,
    // true, false report only the first true and the false.
    const bool changed = !_last.has_value() || *_last != connected;
    _last = connected;
    if (_running && (_reportNext || changed)) {
        _reportNext = false;
        Q_EMIT statusChanged(connected);
    }
    scheduleNext();
}

void HttpReachabilityChecker::scheduleNext() {
    if (!_running || _timer) {
        return;
    }
    _timer = Clock::instance().schedule(kIntervalMs, this, [this] {
        // The id must be cleared before poll(), or scheduleNext() would take the fired timer for a
        // pending one and polling would end.
        _timer = 0;
        if (_running) {
            (void)poll();
        }
    });
}

}  // namespace vorlen
