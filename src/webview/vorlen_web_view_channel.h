#pragma once

#include "webview/web_engine_api.h"

#include <QList>
#include <QString>

namespace vorlen::webview {

/// The four bridge scripts, filled in with the handler and event lists and kept for the process.
class VorLenWebViewChannel final {
public:
    VorLenWebViewChannel() = delete;

    /// Loads the scripts from the program's resources once; later calls do nothing.
    static void initJsFiles();
    [[nodiscard]] static bool isLoaded();
    /// The scripts in injection order (an empty text for one that failed to load).
    [[nodiscard]] static QList<WebEngineScript> initialScripts();
    /// The scripts read from `folder` ("/" at its end), without the process's cache.
    [[nodiscard]] static QList<WebEngineScript> loadScripts(const QString& folder);

    static constexpr const char* kAssetFolder = ":/lib/pages/webview/js/";
};

}  // namespace vorlen::webview
