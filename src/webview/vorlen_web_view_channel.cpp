/*
 * Reads the bridge scripts in a fixed order, writes the configured handler and event lists into
 * them and keeps the result in a function-local static. Real texts are available from
 * initialScripts() only after initJsFiles(); before that it gives the same names with empty texts.
 */
#include "webview/vorlen_web_view_channel.h"

#include "foundation/local_log.h"
#include "webview/vorlen_web_view_config.h"
#include "webview/web_view_utils.h"

#include <QFile>

#include <optional>

namespace vorlen::webview {
namespace {

// The order here is the injection order. loadScripts() picks the files to fill in by name, so a
// renamed file has to change there too.
const QStringList& scriptFiles() {
    static const QStringList files = {QStringLiteral("callback_system.js"), QStringLiteral("api_methods.js"),
                                      QStringLiteral("drag_component.js"), QStringLiteral("event_system.js")};
    return files;
}

// The optional tells "not loaded yet" from a list that was loaded.
std::optional<QList<WebEngineScript>>& cache() {
    static std::optional<QList<WebEngineScript>> scripts;
    return scripts;
}

}  // namespace

QList<WebEngineScript> VorLenWebViewChannel::loadScripts(const QString& folder) {
    QList<WebEngineScript> scripts;
    for (const QString& name : scriptFiles()) {
        QFile file(folder + name);
        if (!file.open(QIODevice::ReadOnly)) {
            LogUtils::d(QStringLiteral("加载 JS 文件失败: ") + name + QStringLiteral(": ") +
                        file.errorString());
            // The name keeps its place with an empty text, so a missing file does not shift the
            // others.
            scripts.append({name, QString()});
            continue;
        }
        QString text = QString::fromUtf8(file.readAll());
        if (name == QLatin1String("api_methods.js")) {
            // The placeholder becomes the text of a JSON array, which the script can read as a
            // literal.
            text.replace(QStringLiteral("___VORLEN_API_METHODS___"),
                         WebViewUtils::jsonStringify(VorLenWebViewConfig::methodList()));
        } else if (name == QLatin1String("event_system.js")) {
            text.replace(QStringLiteral("___VORLEN_SUPPORTED_EVENTS___"),
                         WebViewUtils::jsonStringify(VorLenWebViewConfig::supportedEvents()));
        }
        scripts.append({name, text});
    }
    return scripts;
}

void VorLenWebViewChannel::initJsFiles() {
    if (!cache()) {
        // Scripts that failed to load are cached as well, so they are not tried again in this
        // process.
        cache() = loadScripts(QString::fromLatin1(kAssetFolder));
    }
}

bool VorLenWebViewChannel::isLoaded() {
    return cache().has_value();
}

QList<WebEngineScript> VorLenWebViewChannel::initialScripts() {
    if (cache()) {
        return *cache();
    }
    QList<WebEngineScript> empty;
    for (const QString& name : scriptFiles()) {
        empty.append({name, QString()});
    }
    return empty;
}

}  // namespace vorlen::webview
