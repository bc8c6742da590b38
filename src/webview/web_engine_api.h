#pragma once

// The one header shared by the program and the web engine module (vorlen_webengine). The module
// links Qt WebEngine and nothing of ours, so everything here is abstract and made of Qt and
// standard types only.

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class QWidget;

namespace vorlen::webview {

struct WebEngineScript {
    QString name;
    QString source;
};

/// What the module needs once, before its first page.
struct WebEngineSetup {
    QString dataFolder;   ///< the profile's storage and cache folder
    QString profileName;  ///< the one named profile every page uses
    /// Injected into every page's main frame at document creation, in this order; the channel's
    /// own script goes before "api_methods.js".
    QList<WebEngineScript> scripts;
    /// The pages' views offer the engine's developer tools (a menu entry and F12).
    bool developerTools = false;
    /// A window the page asks for (a link with a target, window.open); the module opens none.
    std::function<void(const QUrl&)> openWindow;
};

/// One page of the engine with its bridge channel. Every call comes on the UI thread.
class WebEnginePage {
public:
    struct Callbacks {
        std::function<void()> loadStarted;
        std::function<void(bool ok, const QString& error)> loadFinished;
        std::function<void(int level, const QString& message)> console;
        /// A page called a handler: `argsJson` is the JSON text of its argument list, `id` the
        /// channel's id to answer with reply(). `pageUrl` is the main frame's address then.
        std::function<void(const QString& name, const QString& argsJson, qint64 id, const QUrl& pageUrl)>
            call;
    };

    virtual ~WebEnginePage() = default;

    virtual void setCallbacks(Callbacks callbacks) = 0;
    virtual void load(const QUrl& url) = 0;
    [[nodiscard]] virtual QUrl url() const = 0;
    [[nodiscard]] virtual bool canGoBack() const = 0;
    virtual void goBack() = 0;
    virtual void clearHistory() = 0;
    /// Runs `script` in the page's main world; `done` gets its value (invalid after a failure).
    virtual void runJavaScript(const QString& script, std::function<void(const QVariant&)> done) = 0;
    /// Answers the channel call `id`: `json` is the JSON text of the result or of the error.
    virtual void reply(qint64 id, bool ok, const QString& json) = 0;
    virtual void setZoomEnabled(bool enabled) = 0;
    /// A view showing this page as a child of `parent` (the page's earlier view lets it go).
    [[nodiscard]] virtual QWidget* createView(QWidget* parent) = 0;
};

/// The module's root object.
class WebEngineModule {
public:
    virtual ~WebEngineModule() = default;
    /// Once; later calls are ignored.
    virtual void setup(const WebEngineSetup& setup) = 0;
    [[nodiscard]] virtual std::unique_ptr<WebEnginePage> createPage() = 0;
};

}  // namespace vorlen::webview

#define VorlenWebEngineModule_iid "org.vorlen.WebEngineModule/1"
Q_DECLARE_INTERFACE(vorlen::webview::WebEngineModule, VorlenWebEngineModule_iid)
