#include "webview/ui/web_engine_loader.h"

#include "foundation/environment.h"
#include "foundation/local_log.h"
#include "webview/vorlen_web_view_channel.h"
#include "webview/vorlen_web_view_config.h"
#include "webview/web_engine_api.h"
#include "webview/web_view_address.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPluginLoader>

namespace vorlen::webview {
namespace {

struct LoaderState {
    QString path;
    QString error;
    WebEngineModule* module = nullptr;
};

LoaderState& state() {
    static LoaderState s;
    return s;
}

}  // namespace

WebEngineModule* WebEngineLoader::module() {
    LoaderState& s = state();
    if (s.module) {
        return s.module;
    }
    const QString path =
        s.path.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/libvorlen_webengine.so")
                         : s.path;
    QPluginLoader loader(path);
    QObject* root = loader.instance();
    auto* module = qobject_cast<WebEngineModule*>(root);
    if (!module) {
        s.error = loader.errorString();
        LogUtils::e(QStringLiteral("WebView - 引擎加载失败: ") + s.error);
        return nullptr;
    }
    VorLenWebViewChannel::initJsFiles();
    WebEngineSetup setup;
    setup.dataFolder = qEnvironmentVariable("WEBVIEW2_USER_DATA_FOLDER");
    setup.profileName = QStringLiteral("vorlen");
    setup.scripts = VorLenWebViewChannel::initialScripts();
    setup.developerTools = VorLenWebViewConfig::offersDeveloperTools(Environment::buildDefault());
    setup.openWindow = [](const QUrl& url) {
        if (WebViewAddress::isWebAddress(url)) {
            QDesktopServices::openUrl(url);
        } else {
            LogUtils::w(QStringLiteral("WebView - 拒绝打开新窗口: ") + url.scheme());
        }
    };
    module->setup(setup);
    s.module = module;
    return module;
}

bool WebEngineLoader::isLoaded() {
    return state().module != nullptr;
}

QString WebEngineLoader::lastError() {
    return state().error;
}

void WebEngineLoader::setModulePath(const QString& absolutePath) {
    state().path = absolutePath;
}

}  // namespace vorlen::webview
