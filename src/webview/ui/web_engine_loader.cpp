#include "webview/ui/web_engine_loader.h"

#include "foundation/environment.h"
#include "foundation/local_log.h"
#include "webview/vorlen_web_view_channel.h"
#include "webview/vorlen_web_view_config.h"
#include "webview/web_engine_api.h"
#include "webview/web_view_address.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QPluginLoader>
#include <QSurfaceFormat>

// The toolkit's setter of the context every OpenGL context shares with (exported by Qt GUI, which
// otherwise makes that context only while the application object is made).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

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

// The engine composes its pages through the shared OpenGL context. The program makes it here, with
// the first web page, instead of before the application object (Qt::AA_ShareOpenGLContexts there
// makes it at start and loads the GL driver into every process, whether a web page ever opens):
// with it made before the engine's library is loaded, the engine finds it as if made at start.
void shareOpenGlContext() {
    if (QOpenGLContext::globalShareContext()) {
        return;
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal") ||
        platform == QLatin1String("linuxfb") || platform == QLatin1String("vnc")) {
        return;  // no windowing OpenGL here: the engine composes in software
    }
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
        LogUtils::w(QStringLiteral("WebView - 共享 OpenGL 上下文创建失败"));
        delete context;
        return;
    }
    qt_gl_set_global_share_context(context);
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
    shareOpenGlContext();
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
