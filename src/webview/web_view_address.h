#pragma once

#include "foundation/environment.h"

#include <QString>
#include <QUrl>

namespace vorlen {
struct ContentBean;
}

namespace vorlen::webview {

/// Addresses of the service's web pages and the rule of which pages get the bridge.
class WebViewAddress final {
public:
    WebViewAddress() = delete;

    /// "test." for dev and test, "pre." for pre, "" for release.
    [[nodiscard]] static QString getHostPrefix(AppEnvironment env);
    /// The AI read page of `note` (`address` empty: the environment's web host + "/desktop/aiRead",
    /// its host prefixed unless it is a loopback host) with "uniqueId" and, for a note with
    /// attachments, "fileId" set in its query.
    [[nodiscard]] static QString buildWebViewUrl(const ContentBean& note, const QString& address,
                                                 const Environment& env);
    /// Whether a page at `pageUrl` may use the bridge: https on the environment's web host (bare
    /// or with a host prefix), or, in the test environment, the web host's own loopback origin.
    [[nodiscard]] static bool isServedPage(const QUrl& pageUrl, const Environment& env);
    /// http and https, the only schemes that leave for the system opener or a download.
    [[nodiscard]] static bool isWebAddress(const QUrl& url);
};

}  // namespace vorlen::webview
