/*
 * Builds the address of a note's web page and tests the addresses of pages and links. Building and
 * testing both start from the environment's web host and share one prefix table and one loopback
 * test, so a changed prefix takes effect in both. The functions keep no state: what they need
 * comes in with the note, the address and the environment.
 */
#include "webview/web_view_address.h"

#include "models/content_bean.h"

#include <QHostAddress>
#include <QUrlQuery>

namespace vorlen::webview {
namespace {

bool isLoopbackHost(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

QString WebViewAddress::getHostPrefix(AppEnvironment env) {
    switch (env) {
        case AppEnvironment::dev:
        case AppEnvironment::test:
            return QStringLiteral("test.");
        case AppEnvironment::pre:
            return QStringLiteral("pre.");
        case AppEnvironment::release:
            break;
    }
    return {};
}

QString WebViewAddress::buildWebViewUrl(const ContentBean& note, const QString& address,
                                        const Environment& env) {
    QString target = address;
    if (target.isEmpty()) {
        QUrl web(env.threeWebHost());
        const QString host = web.host();
        if (isLoopbackHost(host)) {
            web.setPath(QStringLiteral("/desktop/aiRead"));
        } else {
            web.setScheme(QStringLiteral("https"));
            // In the test environment "a.example" becomes "test.a.example"; a port in the
            // configured host stays.
            web.setHost(getHostPrefix(env.current()) + host);
            web.setPath(QStringLiteral("/desktop/aiRead"));
        }
        target = web.toString();
    }
    if (!note.unique_id || note.unique_id->isEmpty()) {
        return target;
    }
    QUrl url(target);
    QUrlQuery query(url);
    // A given address may already carry the key, and adding alone would leave it there twice.
    query.removeAllQueryItems(QStringLiteral("uniqueId"));
    query.addQueryItem(QStringLiteral("uniqueId"), *note.unique_id);
    if (note.attachment && !note.attachment->isEmpty()) {
        query.removeAllQueryItems(QStringLiteral("fileId"));
        // A first attachment without an id still sets the key, to the empty text ("fileId=").
        const QString fileId = note.attachment->first().id.value_or(QString());
        query.addQueryItem(QStringLiteral("fileId"), fileId.isNull() ? QStringLiteral("") : fileId);
    }
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

bool WebViewAddress::isServedPage(const QUrl& pageUrl, const Environment& env) {
    const QUrl web(env.threeWebHost());
    const QString webHost = web.host().toLower();
    const QString pageHost = pageUrl.host().toLower();
    if (webHost.isEmpty() || pageHost.isEmpty()) {
        return false;
    }
    if (isLoopbackHost(webHost)) {
        return env.current() == AppEnvironment::test && pageUrl.scheme() == web.scheme() &&
               pageHost == webHost &&
               pageUrl.port(web.scheme() == QLatin1String("https") ? 443 : 80) ==
                   web.port(web.scheme() == QLatin1String("https") ? 443 : 80);
    }
    if (pageUrl.scheme() != QLatin1String("https") || pageUrl.port(443) != 443) {
        return false;
    }
    // The prefixes of all environments count, not just the current one's. Whole hosts are
    // compared, so "x.test.a.example" does not pass for "a.example".
    for (const AppEnvironment e : Environment::all()) {
        if (pageHost == getHostPrefix(e) + webHost) {
            return true;
        }
    }
    return false;
}

bool WebViewAddress::isWebAddress(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

}  // namespace vorlen::webview
