// The web view's engine: one named profile with the bridge scripts, and pages that speak to the
// program over a web channel object "vorlenBridge": call(name, argumentsJson, id) from the page,
// replied(id, ok, json) back to it.
#include "webview/web_engine_api.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QWebChannel>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QtPlugin>

#include <memory>
#include <vector>

namespace vorlen::webengine {
namespace {

using webview::WebEnginePage;
using webview::WebEngineSetup;

/// The page's end of the web channel.
class Bridge final : public QObject {
    Q_OBJECT

public:
    // Empty until EnginePage sets it in its constructor; while it is empty, call() drops what the
    // page sends.
    std::function<void(const QString&, const QString&, qint64)> onCall;

public Q_SLOTS:
    // JavaScript numbers are doubles, so the id arrives as one and is cut to a whole number here:
    // 7.0 becomes 7. Whole ids up to 2^53 pass through exactly.
    void call(const QString& name, const QString& argsJson, double id) {
        if (onCall) {
            onCall(name, argsJson, static_cast<qint64>(id));
        }
    }

Q_SIGNALS:
    // Scripts in the page connect to this signal. The id goes back as the same kind of number
    // call() received, so the page can match an answer to its call.
    void replied(double id, bool ok, const QString& json);
};

/// Hands a window the page asks for to the program's opener: a page that only waits for its
/// first address and then goes away.
class WindowCatcher final : public QWebEnginePage {
    Q_OBJECT

public:
    // The profile is also the parent, so a catcher that is never given an address is still deleted
    // with the profile.
    WindowCatcher(QWebEngineProfile* profile, std::function<void(const QUrl&)> open)
        : QWebEnginePage(profile, profile), _open(std::move(open)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (_open) {
            _open(url);
        }
        // The engine is still inside a call on this object, so it may only be deleted once control
        // is back in the event loop. Returning false then stops the catcher from loading the
        // address itself.
        deleteLater();
        return false;
    }

private:
    std::function<void(const QUrl&)> _open;
};

// The page that EnginePage wraps. It overrides the two hooks that QWebEnginePage offers only to
// subclasses, new windows and console messages, and passes both on as plain functions.
class Page final : public QWebEnginePage {
    Q_OBJECT

public:
    Page(QWebEngineProfile* profile, QObject* parent, std::function<void(const QUrl&)> open)
        : QWebEnginePage(profile, parent), _open(std::move(open)) {}

    // Receives the console level as the integer of the engine's enum, and the message without its
    // line and source. Messages are dropped while this is empty.
    std::function<void(int, const QString&)> onConsole;

protected:
    // The engine loads the wanted address into the page returned here, which brings it to
    // WindowCatcher::acceptNavigationRequest and from there to _open. No second window is created
    // by this class.
    QWebEnginePage* createWindow(WebWindowType) override { return new WindowCatcher(profile(), _open); }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int,
                                  const QString&) override {
        if (onConsole) {
            onConsole(static_cast<int>(level), message);
        }
    }

private:
    std::function<void(const QUrl&)> _open;
};

/// Eats the zoom gestures of a view whose page turned zoom off.
class ZoomBlocker final : public QObject {
public:
    using QObject::QObject;
    // True lets every event through; setZoomEnabled() switches it.
    bool enabled = true;

protected:
    // Returning true ends the event here, before the engine sees it. Only Ctrl with the wheel and
    // Ctrl with the listed keys are held back, so plain scrolling and typing still work with zoom
    // off.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!enabled) {
            if (event->type() == QEvent::Wheel &&
                static_cast<QWheelEvent*>(event)->modifiers().testFlag(Qt::ControlModifier)) {
                return true;
            }
            if (event->type() == QEvent::KeyPress) {
                auto* key = static_cast<QKeyEvent*>(event);
                // Equal is listed beside Plus because on many keyboards plus is Shift and the
                // equals key, and Ctrl with that key alone also zooms in.
                if (key->modifiers().testFlag(Qt::ControlModifier) &&
                    (key->key() == Qt::Key_Plus || key->key() == Qt::Key_Minus ||
                     key->key() == Qt::Key_Equal || key->key() == Qt::Key_0)) {
                    return true;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// One web page with its bridge, callbacks and, when asked for, a view. It owns the Page through
// _owner, while views come and go. Page events go out through _callbacks; answers to the page go
// back through reply().
class EnginePage final : public WebEnginePage {
public:
    EnginePage(QWebEngineProfile* profile, std::function<void(const QUrl&)> open,
               std::shared_ptr<int> livePages, bool developerTools)
        : _livePages(std::move(livePages)), _developerTools(developerTools) {
        // The module reads this count when it is destroyed, to learn whether a page still uses the
        // profile. The destructor must take it back down exactly once.
        ++*_livePages;
        _page = new Page(profile, &_owner, std::move(open));
        // With the engine's error page off, a failed load is told only through loadFinished(false,
        // error text).
        _page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        _page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        _page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
        _page->setBackgroundColor(Qt::transparent);
        // A page's request for full screen takes effect only once it is accepted. The request is
        // taken by value because accept() changes it.
        QObject::connect(_page, &QWebEnginePage::fullScreenRequested,
                         [](QWebEngineFullScreenRequest request) { request.accept(); });
        // The name must match the one the page's scripts look up, and the channel's world must
        // match the world userScript() gives them; otherwise they would not find the transport.
        _channel.registerObject(QStringLiteral("vorlenBridge"), &_bridge);
        _page->setWebChannel(&_channel, QWebEngineScript::MainWorld);
        _bridge.onCall = [this](const QString& name, const QString& args, qint64 id) {
            // The callback is copied before it is called, so that it stays alive even if it
            // replaces the page's callbacks while it runs. The handlers below do the same.
            if (auto cb = _callbacks.call) {
                cb(name, args, id, _page->url());
            }
        };
        _page->onConsole = [this](int level, const QString& message) {
            if (auto cb = _callbacks.console) {
                cb(level, message);
            }
        };
        // _owner is the context object, so the connection ends with it and the captured this is
        // not used after the members are gone.
        QObject::connect(_page, &QWebEnginePage::loadingChanged, &_owner,
                         [this](const QWebEngineLoadingInfo& info) {
                             switch (info.status()) {
                                 case QWebEngineLoadingInfo::LoadStartedStatus:
                                     if (auto cb = _callbacks.loadStarted) {
                                         cb();
                                     }
                                     break;
                                 case QWebEngineLoadingInfo::LoadSucceededStatus:
                                     if (auto cb = _callbacks.loadFinished) {
                                         cb(true, QString());
                                     }
                                     break;
                                 case QWebEngineLoadingInfo::LoadFailedStatus:
                                     if (auto cb = _callbacks.loadFinished) {
                                         cb(false, info.errorString());
                                     }
                                     break;
                                 // A stopped load calls neither callback, so whoever saw
                                 // loadStarted must not count on a loadFinished for it.
                                 case QWebEngineLoadingInfo::LoadStoppedStatus:
                                     break;
                             }
                         });
    }

    ~EnginePage() override {
        // The callbacks go first, so that nothing the teardown below sets off is reported to the
        // program.
        _callbacks = {};
        // Scripts still running get no answer from a deleted page: they are told now.
        for (const auto& pending : _pending) {
            if (pending->done) {
                // Taken out and emptied before the call, so that a late answer from the engine
                // finds nothing to run. The caller gets an invalid QVariant in place of a result.
                auto done = std::move(pending->done);
                pending->done = nullptr;
                done(QVariant());
            }
        }
        // The tools go before the view: the view's destroyed handler then finds _tools null and
        // leaves the page alone. The page goes last, while the bridge and channel it uses, which
        // are members, still exist. A pointer already cleared by Qt is null, and deleting it does
        // nothing.
        delete _tools;
        delete _view;
        delete _page;
        // Counted down only after the page is deleted, so that zero means no page of this kind
        // still needs the profile.
        --*_livePages;
    }

    void setCallbacks(Callbacks callbacks) override { _callbacks = std::move(callbacks); }
    void load(const QUrl& url) override { _page->load(url); }
    [[nodiscard]] QUrl url() const override { return _page->url(); }
    [[nodiscard]] bool canGoBack() const override { return _page->history()->canGoBack(); }
    void goBack() override { _page->triggerAction(QWebEnginePage::Back); }
    void clearHistory() override { _page->history()->clear(); }

    // The engine's answer and the destructor share one Pending, and whichever comes first takes
    // done out of it. So done runs at most once, with the script's value or with an invalid
    // QVariant.
    void runJavaScript(const QString& script, std::function<void(const QVariant&)> done) override {
        auto pending = std::make_shared<Pending>();
        pending->done = std::move(done);
        // Answered entries are dropped here, on the next call, and not when the answer arrives.
        // The list therefore stays near the number of scripts still running.
        std::erase_if(_pending, [](const std::shared_ptr<Pending>& p) { return !p->done; });
        _pending.push_back(pending);
        // The lambda holds the shared Pending and not this, so it can still run once the
        // EnginePage is gone.
        _page->runJavaScript(script, QWebEngineScript::MainWorld, [pending](const QVariant& value) {
            if (pending->done) {
                auto finish = std::move(pending->done);
                // A moved-from std::function is not guaranteed to be empty, and the tests
                // elsewhere rely on empty meaning answered.
                pending->done = nullptr;
                finish(value);
            }
        });
    }

    void reply(qint64 id, bool ok, const QString& json) override {
        Q_EMIT _bridge.replied(static_cast<double>(id), ok, json);
    }

    // Turning zoom off also resets the factor: a page left at 1.5 would otherwise stay there, with
    // the gestures to undo it blocked. Turning it on again keeps the current factor.
    void setZoomEnabled(bool enabled) override {
        _zoom.enabled = enabled;
        if (!enabled) {
            _page->setZoomFactor(1.0);
        }
    }

    // The view shows the page without owning it, since the page's parent is _owner. Deleting the
    // view leaves the page loaded and ready for another one.
    [[nodiscard]] QWidget* createView(QWidget* parent) override {
        auto* view = new QWebEngineView(parent);
        // Works together with the page's transparent background set in the constructor; both are
        // needed for what lies behind the view to show through.
        view->setAttribute(Qt::WA_TranslucentBackground);
        view->setPage(_page);
        view->installEventFilter(&_zoom);
        // The engine's inner widget, not the view, takes the keyboard and wheel input, so a filter
        // on the view alone would miss the zoom gestures.
        if (QWidget* proxy = view->focusProxy()) {
            proxy->installEventFilter(&_zoom);
        }
        // The engine's own menu without its inspect entry, which would open nothing; builds with
        // developer tools add theirs (also on F12).
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        QAction* tools = nullptr;
        if (_developerTools) {
            tools = new QAction(QStringLiteral("开发者工具"), view);
            tools->setObjectName(QStringLiteral("developerTools"));
            tools->setShortcut(Qt::Key_F12);
            // Focus usually sits in the inner widget, so F12 must also count when a child of the
            // view has it.
            tools->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            view->addAction(tools);
            QObject::connect(tools, &QAction::triggered, view, [this] { openDeveloperTools(); });
            // The tools go with the view; a kept page outlives its views.
            QObject::connect(view, &QObject::destroyed, &_owner, [this] {
                // Null when the user has already closed the tools window, since it deletes itself
                // on close.
                if (_tools) {
                    // The page lets go of the tools page before closing deletes the window that
                    // holds it.
                    _page->setDevToolsPage(nullptr);
                    _tools->close();
                }
            });
        }
        QObject::connect(view, &QWidget::customContextMenuRequested, view,
                         [this, view, tools](const QPoint& pos) {
                             QMenu* menu = view->createStandardContextMenu();
                             if (!menu) {
                                 return;
                             }
                             menu->removeAction(_page->action(QWebEnginePage::InspectElement));
                             if (tools) {
                                 menu->addSeparator();
                                 menu->addAction(tools);
                             }
                             // popup() returns at once, so the menu cannot be deleted here and has
                             // to delete itself when it closes.
                             menu->setAttribute(Qt::WA_DeleteOnClose);
                             menu->popup(view->mapToGlobal(pos));
                         });
        _view = view;
        return view;
    }

private:
    // A script's answer still owed to its caller; an empty done means there is nothing left to
    // call.
    struct Pending {
        std::function<void(const QVariant&)> done;
    };

    /// The page's developer tools in a window of their own; one window a page, raised again.
    void openDeveloperTools() {
        // The window deletes itself on close, which turns the QPointer null, so the next request
        // builds a new one. While it is open, the same window is only brought to the front.
        if (!_tools) {
            _tools = new QWebEngineView(_page->profile());
            _tools->setObjectName(QStringLiteral("developerToolsView"));
            _tools->setAttribute(Qt::WA_DeleteOnClose);
            _tools->setWindowTitle(QStringLiteral("开发者工具"));
            _tools->resize(960, 640);
            _page->setDevToolsPage(_tools->page());
        }
        _tools->show();
        _tools->raise();
        _tools->activateWindow();
    }

    std::shared_ptr<int> _livePages;
    bool _developerTools = false;
    // Parent of the Page and context of the connections that capture this.
    QObject _owner;
    Bridge _bridge;
    QWebChannel _channel;
    ZoomBlocker _zoom;
    Page* _page = nullptr;
    // A QPointer, because the parent widget may delete the view before this object does.
    QPointer<QWebEngineView> _view;
    QPointer<QWebEngineView> _tools;
    Callbacks _callbacks;
    std::vector<std::shared_ptr<Pending>> _pending;
};

// Runs at document creation, before the page's own scripts, and in the same world, so what it
// defines is visible to them. It runs in the top frame only; embedded frames do not get it.
QWebEngineScript userScript(const QString& name, const QString& source) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

}  // namespace

// The plugin's entry object, which owns the one profile all pages share. setup() fills the profile
// with its paths and scripts, and createPage() then builds pages on it.
class WebEngineModuleImpl final : public QObject, public webview::WebEngineModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VorlenWebEngineModule_iid)
    Q_INTERFACES(vorlen::webview::WebEngineModule)

public:
    ~WebEngineModuleImpl() override {
        // A profile must outlive its pages; one still in use is left to the process's end.
        if (*_livePages > 0 && _profile) {
            _profile->setParent(nullptr);
            // Nulling the pointer turns the delete below into a no-op, so with one page left the
            // profile simply stays alive.
            _profile = nullptr;
        }
        delete _profile;
    }

    void setup(const WebEngineSetup& setup) override {
        // The first setup wins and later ones are ignored. That includes the empty setup made by
        // createPage(), so the real settings must arrive before the first page.
        if (_profile) {
            return;
        }
        _open = setup.openWindow;
        _developerTools = setup.developerTools;
        _profile = new QWebEngineProfile(setup.profileName);
        if (!setup.dataFolder.isEmpty()) {
            // Without a data folder, the engine keeps its own default paths.
            _profile->setPersistentStoragePath(setup.dataFolder + QStringLiteral("/storage"));
            _profile->setCachePath(setup.dataFolder + QStringLiteral("/cache"));
        }
        QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        const QString channelSource =
            channelScript.open(QIODevice::ReadOnly) ? QString::fromUtf8(channelScript.readAll()) : QString();
        for (const webview::WebEngineScript& s : setup.scripts) {
            // The web channel's client script goes in just ahead of api_methods.js. A setup with
            // no script of that name gets no client script.
            if (s.name == QLatin1String("api_methods.js")) {
                _profile->scripts()->insert(userScript(QStringLiteral("qwebchannel.js"), channelSource));
            }
            _profile->scripts()->insert(userScript(s.name, s.source));
        }
    }

    [[nodiscard]] std::unique_ptr<WebEnginePage> createPage() override {
        if (!_profile) {
            setup({});
        }
        // The page receives its own share of the counter, so one that outlives this module can
        // still count itself down.
        return std::make_unique<EnginePage>(_profile, _open, _livePages, _developerTools);
    }

private:
    QWebEngineProfile* _profile = nullptr;
    std::function<void(const QUrl&)> _open;
    bool _developerTools = false;
    std::shared_ptr<int> _livePages = std::make_shared<int>(0);
};

}  // namespace vorlen::webengine

#include "webengine_module.moc"
