// The web view in the real engine, against the local service's web pages: the bridge as the
// page's own script calls it, the origin rule, and the window's kept page.
#include <gtest/gtest.h>

#include "foundation/file_dialog_service.h"
#include "platform/system_share.h"
#include "support/local_service_fixture.h"
#include "support/test_support.h"
#include "webview/ui/web_engine_loader.h"
#include "webview/ui/web_view_page.h"
#include "webview/web_engine_api.h"
#include "webview/web_view_cache_manager.h"
#include "webview/web_view_download_manager.h"
#include "webview/web_view_event_center.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <qcoro/qcorosignal.h>

#include <map>

namespace vorlen::webview {
namespace {

// An upper bound in milliseconds, not a pause: a signal spy returns as soon as its signal arrives,
// so a passing test rarely uses much of it. Engine start-up and page loads share the same bound,
// which is why it is generous.
constexpr int kWaitMs = 30000;

/// Catches what the bridge hands to the system's URL opener.
class UrlCatcher final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    // This has to stay a slot taking one QUrl: QDesktopServices::setUrlHandler is given the name
    // "open" as a string and looks it up at run time, so a rename here would still compile.
    void open(const QUrl& url) { urls << url; }
};

/// The save dialog as the user answers it: a path, or nothing for cancel.
class AnsweringSaveDialog final : public FileDialogService {
public:
    // The request is recorded before the answer is chosen, so a test can see that the dialog was
    // asked for even when the user "cancels". Nothing suspends here; the answer is ready at once.
    QCoro::Task<QStringList> run(FileDialogRequest request) override {
        requests << request;
        co_return answer.isEmpty() ? QStringList{} : QStringList{answer};
    }
    QList<FileDialogRequest> requests;
    // Used for each request until a test changes it, so tests set or clear it before the call it
    // is meant for. Empty stands for cancel.
    QString answer;
};

/// The share sheet, recording what it is given and whether the file was there meanwhile.
class RecordingShare final : public platform::SystemShare {
public:
    QCoro::Task<bool> shareText(QString text) override {
        texts << text;
        co_return true;
    }
    QCoro::Task<bool> shareFile(QString path, QString mimeType, QString text) override {
        files << path;
        // Looked at during the call because the file is expected to go once the share ends; a
        // check made afterwards could not tell a file that was removed from one that was never
        // written.
        existed << QFileInfo::exists(path);
        texts << text;
        Q_UNUSED(mimeType);
        co_return true;
    }
    QStringList texts;
    QStringList files;
    // Runs parallel to `files`: entry i tells whether files[i] existed when it was handed over.
    QList<bool> existed;
};

/// Signing that answers when the test says so: request n (from 0) is answered on released(n).
class HeldSigning final : public QObject {
    Q_OBJECT
public:
    // Serves both as the number given to the next request and as the count a test waits on to know
    // that a request has arrived.
    int asked = 0;
Q_SIGNALS:
    // Reaches all requests still waiting on this object; each compares the index with its own
    // number.
    void released(int index);
};

// The path and the pointer are taken by value because the coroutine suspends and its frame must
// own them after the caller has returned. The guarded pointer lets it end with no answer when the
// test's signing object is already gone.
QCoro::Task<std::optional<QString>> heldSignature(QPointer<HeldSigning> signing, QString path) {
    if (!signing) {
        co_return std::nullopt;
    }
    const int mine = signing->asked++;
    // One emission wakes whichever requests are waiting, so a request that was not meant goes
    // round and waits again. With request 2 waiting, released(1) gives 1 != 2 and loops;
    // released(2) then ends it.
    while (signing) {
        const int released = co_await qCoro(signing.data(), &HeldSigning::released);
        if (released == mine) {
            // The request's number goes into the result so that answers can be told apart in the
            // page: path second.png as request 2 ends in "second.png?Signature=s2".
            co_return QStringLiteral("https://oss.example/%1?Signature=s%2").arg(path).arg(mine);
        }
    }
    co_return std::nullopt;
}

/// Records in the page every callback the application evaluates and every message the channel
/// brings (its answers among them), in front of the page's own channel.
const QString kListen = QStringLiteral(R"JS(
window.heard = []; window.seen = [];
(function () {
  var original = window._vorlenCallbacks.executeCallback;
  window._vorlenCallbacks.executeCallback = function (id, status, data) {
    window.seen.push({ id: id, status: status, data: data });
    return original.apply(this, arguments);
  };
  var transport = window.qt.webChannelTransport;
  var deliver = transport.onmessage;
  transport.onmessage = function (message) {
    window.heard.push(String(message.data));
    return deliver.apply(this, arguments);
  };
  window.listening = true;
})();
true)JS");

// Gives each test a shown window, a page cache and an event center of its own, and builds from
// them the dependencies a page is opened with. The helpers then drive the page from C++ by running
// the event loop until the engine has answered, so a test body reads in order although the engine
// works asynchronously.
class WebEngineTest : public test::LocalServiceTest {
protected:
    // Runs once, ahead of the first test in the suite. The engine reads the flags variable when it
    // starts, so both settings must be in place before any test shows a page.
    static void SetUpTestSuite() {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
        WebEngineLoader::setModulePath(QStringLiteral(VORLEN_WEBENGINE_MODULE));
    }

    void SetUp() override {
        test::LocalServiceTest::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(900, 640);
        window->show();
        // Made anew for each test, so no kept page and no event listener carries over from the
        // test before.
        cache = new WebViewCacheManager(window.get());
        events = new WebViewEventCenter(window.get());
    }
    void TearDown() override {
        // The window goes first, so its pages are taken down while what the base fixture set up is
        // still there.
        window.reset();
        test::LocalServiceTest::TearDown();
    }

    WebViewPageDeps deps() {
        WebViewPageDeps d;
        d.cache = cache;
        // A factory rather than a ready value: its body runs when a controller's dependencies are
        // asked for. `signing` is looked at then, so a test must set it before showing the page,
        // while `user` is read later still, each time the user info is requested.
        d.controllerDeps = [this] {
            WebViewControllerDeps c;
            c.environment = &Environment::instance();
            c.events = events;
            c.deviceId = [] { return QStringLiteral("device-7"); };
            c.userInfo = [this] { return user; };
            c.noteExists = [](const QString&) { return false; };
            // Goes through QDesktopServices so that a test can put its own URL handler in the way
            // and see what would have left the application.
            c.openExternal = [](const QUrl& url) { QDesktopServices::openUrl(url); };
            if (signing) {
                // Holds a guarded pointer, not the raw one, since the function can outlive the
                // signing object, which is a local of the test. Without a signing object ossUrl
                // keeps its default.
                c.ossUrl = [held = QPointer<HeldSigning>(signing)](QString path) {
                    return heldSignature(held, std::move(path));
                };
            }
            return c;
        };
        return d;
    }

    // The role picks the server and with it the origin. The same path under Role::web and
    // Role::api therefore gives the same page from two origins, which the origin tests depend on.
    // `pathAndQuery` starts with a slash.
    QUrl page(local::Role role, const QString& pathAndQuery) const {
        return QUrl(service->baseUrl(role) + pathAndQuery);
    }

    /// Opens `url` and collects the page's reports until its "done" report.
    std::map<QString, QJsonObject> runTable(const QUrl& url, WebViewPage** opened = nullptr) {
        WebViewPage* p = WebViewPage::show(window.get(), url, deps());
        // A non-fatal check followed by an explicit return, because gtest's ASSERT macros can only
        // be used in functions returning void.
        EXPECT_NE(p, nullptr) << WebEngineLoader::lastError().toStdString();
        if (!p) {
            return {};
        }
        // Shared with the connected lambda, which stays connected as long as the page lives. A
        // report arriving after this function has returned then still writes into a live map, not
        // into a dead stack frame.
        auto reports = std::make_shared<std::map<QString, QJsonObject>>();
        QObject::connect(p, &WebViewPage::consoleMessage, p, [reports](int, const QString& message) {
            if (message.startsWith(QLatin1String("VORLEN|"))) {
                // Skips the seven characters of "VORLEN|" and parses the rest as JSON. Reports are
                // filed under their label, so a second one with the same label replaces the first.
                const QJsonObject o = QJsonDocument::fromJson(message.mid(7).toUtf8()).object();
                (*reports)[o.value("label").toString()] = o;
            }
        });
        // A "missing" report ends the wait too, so returning from here does not mean that the
        // table ran to its end; callers check for "done" themselves.
        EXPECT_TRUE(
            test::waitUntil([&] { return reports->count("done") || reports->count("missing"); }, kWaitMs));
        if (opened) {
            *opened = p;
        }
        return *reports;
    }

    // Turns the engine's asynchronous runJavaScript into a blocking call by waiting for its
    // callback. It yields the value of the script's last expression, not what a promise later
    // resolves to, so scripts that wait for the bridge leave their result in a window variable to
    // be polled.
    QVariant evaluate(WebViewPage* p, const QString& script) {
        bool done = false;
        QVariant result;
        p->enginePage()->runJavaScript(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        EXPECT_TRUE(test::waitUntil([&] { return done; }, kWaitMs));
        return result;
    }

    /// Runs `call` (a bridge method's promise) in the page and waits for its answer, as JSON.
    QJsonObject answerOf(WebViewPage* p, const QString& call, int waitMs) {
        // The variable is cleared first so that the answer of an earlier call cannot be taken for
        // this one. A rejection is stored with the prefix "fail ", which is not valid JSON, so the
        // caller then gets an empty object, in which "success" reads as false and "error" as
        // empty.
        evaluate(p, "window.answer = null; " + call +
                        ".then(function (a) { window.answer = JSON.stringify(a); },"
                        " function (e) { window.answer = 'fail ' + JSON.stringify(e); });");
        QString answer;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                // While the variable is still null the conversion gives an empty string, and
                // polling goes on.
                answer = evaluate(p, "window.answer").toString();
                return !answer.isEmpty();
            },
            waitMs))
            << call.toStdString();
        return QJsonDocument::fromJson(answer.toUtf8()).object();
    }

    std::unique_ptr<QWidget> window;
    WebViewCacheManager* cache = nullptr;
    WebViewEventCenter* events = nullptr;
    // Empty means that nobody is signed in. A test may change it between pages, since the
    // dependencies read it at the time of the call.
    std::optional<QJsonObject> user;
    // Not owned. When null, the pages get no signing function; a test that sets it must clear it
    // before its own object goes out of scope.
    HeldSigning* signing = nullptr;
};

TEST_F(WebEngineTest, APageCallingTheBridgeGetsOneCallbackAndOneChannelAnswerPerCall) {
    QGuiApplication::clipboard()->setText("board");
    WebViewPage* p = nullptr;
    auto r = runTable(page(local::Role::web, "/webview/bridge.html?table=1"), &p);
    ASSERT_TRUE(r.count("done")) << "the page's table did not finish";
    const QJsonArray names = r["methods"].value("names").toArray();
    ASSERT_EQ(names.size(), 19);
    EXPECT_EQ(names.first().toString(), "navigateBack");
    EXPECT_EQ(names.last().toString(), "noteSaveLocally");

    auto expectOne = [&](const QString& label, const QJsonValue& value) {
        // Indexing the map adds an empty object for a label that was not reported, so a missing
        // report shows up as failed expectations naming the label, not as a crash.
        const QJsonObject o = r[label];
        EXPECT_TRUE(o.value("reply").toObject().value("ok").toBool()) << label.toStdString();
        EXPECT_EQ(o.value("reply").toObject().value("value"), value) << label.toStdString();
        const QJsonArray callbacks = o.value("callbacks").toArray();
        // Inside a lambda a fatal assertion leaves only the lambda; the test goes on with the next
        // label.
        ASSERT_EQ(callbacks.size(), 1) << label.toStdString();
        EXPECT_EQ(callbacks.first().toObject().value("status").toString(), "success");
        EXPECT_EQ(callbacks.first().toObject().value("data"), value) << label.toStdString();
    };
    expectOne("getTheme", QJsonObject{{"theme", "light"}});
    // With no user the handler still succeeds: the reply is ok and the callback's status is
    // "success", and the string "fail" is merely the value carried. A handler that throws, further
    // down, is reported differently.
    expectOne("getUserInfo", QJsonValue("fail"));
    expectOne("setClipboardData id", QJsonValue("fail"));
    expectOne("getClipboardData", QJsonObject{{"data", "board"}});
    const QJsonObject device = r["getDeviceAndPackage"].value("reply").toObject().value("value").toObject();
    EXPECT_EQ(device.value("device_id").toString(), "device-7");
    EXPECT_EQ(device.value("desktop_aibot_position").toString(), "right");

    // The value must be present as JSON null. An absent value is undefined, for which isNull() is
    // false, so a lost reply would not pass here.
    EXPECT_TRUE(r["setClipboardData {}"].value("reply").toObject().value("value").isNull());
    EXPECT_TRUE(r["setClipboardData {}"].value("callbacks").toArray().isEmpty());
    const QJsonObject thrown = r["throwing"];
    // A throwing handler is told on both routes: the promise's reply is not ok, and the single
    // callback has status "fail" with the message under "error".
    EXPECT_FALSE(thrown.value("reply").toObject().value("ok").toBool());
    ASSERT_EQ(thrown.value("callbacks").toArray().size(), 1);
    const QJsonObject fail = thrown.value("callbacks").toArray().first().toObject();
    EXPECT_EQ(fail.value("status").toString(), "fail");
    EXPECT_EQ(fail.value("data").toObject().value("error").toString(), "笔记ID不能为空");
    EXPECT_EQ(r["bare"].value("reply").toObject().value("value"),
              QJsonValue(QJsonObject{{"theme", "light"}}));
    EXPECT_TRUE(r["bare"].value("callbacks").toArray().isEmpty());
    EXPECT_TRUE(r["bad id"].value("callbacks").toArray().isEmpty());
    EXPECT_EQ(r["method"].value("value"), QJsonValue(QJsonObject{{"theme", "light"}}));
    EXPECT_FALSE(r["method"].value("injected").toBool());
    // Neither of the table's setClipboardData calls may have changed the text put there at the
    // start.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "board");

    // A signed-in user is told to the same page.
    user = QJsonObject{{"user_id", 7}, {"token", "tok-7"}, {"user_name", "七"}};
    p->closePage();
    auto again = runTable(page(local::Role::web, "/webview/bridge.html?table=1"));
    EXPECT_EQ(
        again["getUserInfo"].value("reply").toObject().value("value").toObject().value("token").toString(),
        "tok-7");
}

// An answer that is ready after its page went reaches no other document: not a page of another
// origin, not a second served page whose own call has the same ids. A page that stays gets its
// answer once through its callback and once through the channel.
TEST_F(WebEngineTest, AnAnswerReachesOnlyTheDocumentThatAsked) {
    HeldSigning held;
    // Set before the page is shown, because the dependency factory decides from this pointer
    // whether the page gets a signing function at all.
    signing = &held;
    WebViewPage* p = WebViewPage::show(window.get(), page(local::Role::web, "/webview/bridge.html"), deps());
    ASSERT_NE(p, nullptr) << WebEngineLoader::lastError().toStdString();
    // Loads into the same view, so only the document changes while the page object stays. The
    // address is compared to recognise the new document, and the channel's onmessage is awaited
    // because the listener script wraps the handler it finds there.
    const auto open = [&](const QUrl& url) {
        p->enginePage()->load(url);
        EXPECT_TRUE(test::waitUntil(
            [&] {
                return evaluate(p, "location.href").toString() == url.toString() &&
                       evaluate(p,
                                "!!(window.vorlen && window._vorlenCallbacks && window.qt && "
                                "typeof window.qt.webChannelTransport.onmessage === 'function')")
                           .toBool();
            },
            kWaitMs))
            << url.toString().toStdString();
        // Each document starts with empty `seen` and `heard` lists, since the script runs again
        // after each load.
        evaluate(p, kListen);
        EXPECT_TRUE(
            test::waitUntil([&] { return evaluate(p, "window.listening === true").toBool(); }, kWaitMs));
    };
    const auto askSignature = [&](const QString& path, int asked) {
        // The callback id is 7 in each document on purpose: an answer sent to the wrong one would
        // find a call with a matching id and be noticed. `asked` is the running total, so the
        // request that makes it 2 is released by index 1. The trailing `true` gives the script a
        // plain result.
        evaluate(p, QStringLiteral("vorlen.__invoke('getOssUrl', [{path: '%1', _callbackId: 7}])"
                                   ".then(function (v) { window.answer = v; }); true")
                        .arg(path));
        EXPECT_TRUE(test::waitUntil([&] { return held.asked == asked; }, kWaitMs));
    };
    // A call of its own whose answer comes after anything the released call would have sent.
    const auto marker = [&] {
        // Both outcomes set the flag because getTheme is refused in a page of another origin. What
        // counts is the completed round trip, after which a stray answer would already have been
        // seen.
        evaluate(p,
                 "window.marked = false; vorlen.__invoke('getTheme', []).then(function () {"
                 " window.marked = true; }, function () { window.marked = true; }); true");
        EXPECT_TRUE(test::waitUntil([&] { return evaluate(p, "window.marked").toBool(); }, kWaitMs));
    };
    const auto shown = [&](const char* what) {
        // An undefined variable stringifies to undefined, which arrives as an empty string. That
        // is how the check of `answer` below recognises a call that still waits.
        return evaluate(p, QStringLiteral("JSON.stringify(window.%1)").arg(QLatin1String(what))).toString();
    };

    // Another origin's page shown when the answer is ready.
    open(page(local::Role::web, "/webview/bridge.html"));
    askSignature("a.png", 1);
    open(page(local::Role::api, "/webview/bridge.html"));
    // The asking document has been replaced by now, and the signature becomes ready only at this
    // point.
    Q_EMIT held.released(0);
    marker();
    EXPECT_EQ(shown("seen"), "[]") << "no callback was evaluated in the other origin's page";
    EXPECT_FALSE(shown("heard").contains("Signature")) << shown("heard").toStdString();

    // A second served page with a call of the same callback id and channel id still waiting.
    open(page(local::Role::web, "/webview/bridge.html"));
    askSignature("first.png", 2);
    // The query makes the address differ from the page before, so `open` can tell the new document
    // from the old one by its location.
    open(page(local::Role::web, "/webview/bridge.html?second=1"));
    askSignature("second.png", 3);
    Q_EMIT held.released(1);
    marker();
    EXPECT_EQ(shown("seen"), "[]") << "the earlier page's answer resolved nothing here";
    EXPECT_FALSE(shown("heard").contains("first.png")) << shown("heard").toStdString();
    EXPECT_EQ(shown("answer"), QString()) << "its own call still waits";

    // The page that stays: one callback and one channel answer.
    Q_EMIT held.released(2);
    ASSERT_TRUE(
        test::waitUntil([&] { return evaluate(p, "window.answer !== undefined").toBool(); }, kWaitMs));
    // The callback and the channel answer travel separately, so having `answer` set does not yet
    // mean that the callback was recorded.
    ASSERT_TRUE(test::waitUntil([&] { return evaluate(p, "window.seen.length").toInt() == 1; }, kWaitMs));
    EXPECT_TRUE(shown("seen").contains("second.png?Signature=s2")) << shown("seen").toStdString();
    // Counts only messages with the signature in them, since the recorder also holds other
    // traffic, such as the answer to the marker's call.
    EXPECT_EQ(evaluate(p, "window.heard.filter(function (j) { return j.indexOf('Signature') >= 0; }).length")
                  .toInt(),
              1);
    EXPECT_TRUE(shown("answer").contains("second.png?Signature=s2")) << shown("answer").toStdString();
    // `held` ends with this function, whereas the window and its page live until TearDown.
    signing = nullptr;
}

TEST_F(WebEngineTest, TheInjectionCheckFindsTheBridgeObjects) {
    WebViewPage* p = WebViewPage::show(window.get(), page(local::Role::web, "/webview/bridge.html"), deps());
    ASSERT_NE(p, nullptr);
    // Attached right after showing the page, before the test waits on the event loop, so that the
    // result of the check is not missed.
    QSignalSpy checked(p->controller(), &WebViewController::injectionChecked);
    ASSERT_TRUE(checked.wait(kWaitMs));
    EXPECT_TRUE(checked.first().first().toBool());
    // An event into the page reaches its event system.
    evaluate(
        p,
        "window._vorlenEvents.on('desktopAIBotPositionChange', function (d) { window.told = d.position; })");
    // Sent only after `evaluate` has returned, so the page's listener is registered by then.
    events->dispatchEvent("desktopAIBotPositionChange", QJsonObject{{"position", "bottom"}});
    EXPECT_TRUE(
        test::waitUntil([&] { return evaluate(p, "window.told || ''").toString() == "bottom"; }, kWaitMs));
}

// This is a test build: a page's view offers the developer tools, which open in a window of their
// own, once per page.
TEST_F(WebEngineTest, ATestBuildsPageOpensTheDeveloperToolsInTheirOwnWindow) {
    WebViewPage* p = WebViewPage::show(window.get(), page(local::Role::web, "/webview/bridge.html"), deps());
    ASSERT_NE(p, nullptr);
    auto* tools = p->findChild<QAction*>(QStringLiteral("developerTools"));
    ASSERT_NE(tools, nullptr) << "the view offers the developer tools";
    EXPECT_EQ(tools->shortcut(), QKeySequence(Qt::Key_F12));
    // The application's list of top-level widgets includes hidden ones, so visibility is checked
    // along with the name.
    const auto toolWindows = [] {
        QList<QWidget*> shown;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("developerToolsView") && w->isVisible()) {
                shown << w;
            }
        }
        return shown;
    };
    tools->trigger();
    // The second trigger is the point of the test: it must not bring up a second window, and
    // exactly one is expected below.
    tools->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return toolWindows().size() == 1; }, kWaitMs));
    // Guarded pointers turn null when their object is deleted, which lets the test watch both the
    // page and the tools go after the close.
    QPointer<QWidget> opened(toolWindows().first());
    QPointer<WebViewPage> guard(p);
    p->closePage();
    EXPECT_TRUE(test::waitUntil([&] { return guard.isNull() && opened.isNull(); }, kWaitMs))
        << "the tools close with their page";
}

TEST_F(WebEngineTest, APageOfAnotherOriginIsRefusedEveryHandlerAndNeverSeesTheToken) {
    user = QJsonObject{{"user_id", 7}, {"token", "tok-7"}};
    QGuiApplication::clipboard()->setText("kept");
    auto r = runTable(page(local::Role::api, "/webview/bridge.html?table=1"));
    ASSERT_TRUE(r.count("done"));
    for (const char* label : {"getTheme", "getUserInfo", "setClipboardData id", "getClipboardData",
                              "getDeviceAndPackage", "bare", "setClipboardData {}"}) {
        const QJsonObject o = r[label];
        EXPECT_FALSE(o.value("reply").toObject().value("ok").toBool()) << label;
        // Searches the whole report as text, so the token or the clipboard's content is found
        // wherever it sits: in the reply, in a callback or in an error message.
        EXPECT_FALSE(QJsonDocument(o).toJson().contains("tok-7")) << label;
        EXPECT_FALSE(QJsonDocument(o).toJson().contains("kept")) << label;
    }
}

TEST_F(WebEngineTest, OnlyWebLinksLeaveForTheSystemOpener) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    // A file link that got through would be caught and recorded here, and would then break the
    // comparison with the single expected address.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    WebViewPage* p = WebViewPage::show(window.get(), page(local::Role::web, "/webview/bridge.html"), deps());
    ASSERT_NE(p, nullptr);
    QSignalSpy checked(p->controller(), &WebViewController::injectionChecked);
    ASSERT_TRUE(checked.wait(kWaitMs));
    evaluate(
        p,
        "window.answers = [];"
        "['file:///etc/passwd', 'javascript:alert(1)', 'https://example.org/x?y=1'].forEach(function (u) {"
        "  vorlen.openExternalLink({url: u}).then(function (v) { answers.push('ok ' + v); },"
        "    function (e) { answers.push('fail ' + e.error); }); });");
    // Each of the three links adds one entry whether it was opened or refused, so a length of 3
    // means that all have been decided before the catcher is read.
    ASSERT_TRUE(test::waitUntil([&] { return evaluate(p, "answers.length").toInt() == 3; }, kWaitMs));
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl("https://example.org/x?y=1")});
    // URL handlers apply to the whole process and the catcher is a local, so they are taken out
    // before it is destroyed.
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
}

TEST_F(WebEngineTest, TheNextPageTakesTheKeptPageAndAConcurrentOneMakesItsOwn) {
    // Only asks for a kept page; it is not ready by the next statement, so the first page has to
    // make its own view. The wait below gives the preload time to finish.
    cache->preloadWebView();
    WebViewPage* first =
        WebViewPage::show(window.get(), page(local::Role::web, "/webview/bridge.html"), deps());
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->usesCachedView());
    ASSERT_TRUE(test::waitUntil([&] { return cache->isReady(); }, kWaitMs)) << "the kept page was not made";
    // A page that did not take the kept page cannot give it back.
    EXPECT_FALSE(cache->releaseWebView(first));

    // This one takes the kept page, which leaves none for the third, shown while the second is
    // still open. The refused release of the third does not make the cache ready again either.
    WebViewPage* second =
        WebViewPage::show(window.get(), page(local::Role::web, "/webview/bridge.html"), deps());
    EXPECT_TRUE(second->usesCachedView());
    WebViewPage* third =
        WebViewPage::show(window.get(), page(local::Role::web, "/webview/second.html"), deps());
    EXPECT_FALSE(third->usesCachedView());
    EXPECT_FALSE(cache->releaseWebView(third));
    EXPECT_FALSE(cache->isReady());
    ASSERT_TRUE(test::waitUntil([&] { return !second->isLoading(); }, kWaitMs));

    // The second reuse: going back from its first address closes the page.
    QPointer<WebViewPage> secondGuard(second);
    second->closePage();
    // Two results of the close: the page object is deleted, and the cache has a kept page ready
    // for the next caller.
    ASSERT_TRUE(test::waitUntil([&] { return secondGuard.isNull() && cache->isReady(); }, kWaitMs));
    WebViewPage* reuse =
        WebViewPage::show(window.get(), page(local::Role::web, "/webview/bridge.html"), deps());
    ASSERT_TRUE(reuse->usesCachedView());
    QSignalSpy checked(reuse->controller(), &WebViewController::injectionChecked);
    // The script below uses the `vorlen` object, so the injected bridge has to be there first.
    ASSERT_TRUE(checked.wait(kWaitMs));
    QPointer<WebViewPage> reuseGuard(reuse);
    evaluate(reuse, "vorlen.navigateBack({})");
    EXPECT_TRUE(test::waitUntil([&] { return reuseGuard.isNull(); }, kWaitMs))
        << "back did not close the page";

    // An event after a close reaches no controller of a closed page.
    QPointer<WebViewPage> firstGuard(first);
    first->closePage();
    QPointer<WebViewPage> thirdGuard(third);
    third->closePage();
    ASSERT_TRUE(test::waitUntil([&] { return firstGuard.isNull() && thirdGuard.isNull(); }, kWaitMs));
    // The first, second, third and reused pages are all gone by now, so a count above 0 would mean
    // that a closed page's controller is still subscribed.
    EXPECT_EQ(events->listenerCount("desktopAIBotPositionChange"), 0);
}

TEST_F(WebEngineTest, ARefusedConnectionShowsTheErrorViewWithItsCloseButton) {
    // Listening and then closing yields a port number that the system has just handed out and on
    // which nothing listens any more, so the connection is refused without a fixed port being
    // assumed.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    WebViewPage* p =
        WebViewPage::show(window.get(), QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), deps());
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return p->hasFailed(); }, kWaitMs));
    // Only the prefix is pinned; what follows describes the particular failure.
    EXPECT_TRUE(p->errorMessage().startsWith("接收错误: "));
    auto* title = p->findChild<QLabel*>("webViewErrorTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->text(), "页面加载失败");
    auto* button = p->findChild<QPushButton*>("webViewErrorClose");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "关闭页面");
    QPointer<WebViewPage> guard(p);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return guard.isNull(); }, kWaitMs));
}

// A page cannot fill the disk: a body that never ends and a length announced past the bound are
// both refused, the partial file goes, nothing is shared, and the progress is back at 0.
TEST_F(WebEngineTest, APageCannotFillTheDiskThroughItsTransfers) {
    // The dialog and the share sheet are locals installed through process-wide pointers, which are
    // therefore reset at the end of the test.
    AnsweringSaveDialog dialog;
    FileDialogService::setInstance(&dialog);
    RecordingShare sheet;
    platform::SystemShare::setInstance(&sheet);
    QTemporaryDir target;
    WebViewPage* p = WebViewPage::show(window.get(), page(local::Role::web, "/webview/bridge.html"), deps());
    ASSERT_NE(p, nullptr);
    QSignalSpy checked(p->controller(), &WebViewController::injectionChecked);
    ASSERT_TRUE(checked.wait(kWaitMs));
    // Waits four times as long as other calls, 120000 ms, because an endless body has to be
    // received up to the bound before it is refused.
    const auto callFromPage = [&](const QString& call) { return answerOf(p, call, kWaitMs * 4); };
    // The endless bodies stop at a lowered file bound; the declared lengths pass the real ones.
    p->downloads()->setFileBound(8 * 1024 * 1024);
    // One byte over the limit is the smallest length that must be refused. Files and share
    // pictures have separate limits, so each needs its own value.
    const QString pastFiles = QString::number(WebViewDownloadManager::kMaxFileBytes + 1);
    const QString pastPicture = QString::number(WebViewDownloadManager::kMaxShareImageBytes + 1);
    const struct {
        QString call;
        QString saved;  // the chosen path, for a download
    } cases[] = {
        {"vorlen.downloadFile({url: location.origin + '/webview/files/endless', fileName: 'e.bin'})",
         "e.bin"},
        {"vorlen.downloadFile({url: location.origin + '/webview/files/declared?bytes=" + pastFiles +
             "', fileName: 'd.bin'})",
         "d.bin"},
        {"vorlen.shareFile({fileUrl: location.origin + '/webview/files/endless', fileName: 'e.bin'})", {}},
        {"vorlen.shareFile({fileUrl: location.origin + '/webview/files/declared?bytes=" + pastFiles +
             "', fileName: 'd.bin'})",
         {}},
        {"vorlen.shareWithSystem({title: 'T', imageUrl: location.origin + '/webview/files/endless'})", {}},
        {"vorlen.shareWithSystem({title: 'T', imageUrl: location.origin + '/webview/files/declared?bytes=" +
             pastPicture + "'})",
         {}},
    };
    // The shares' private folders are made under the temporary folder: one of this test's own.
    QTemporaryDir temporaryRoot;
    // The root folder above is created before the variable changes, so it lies in the usual place
    // itself. Temporary folders made from here on go inside it, which lets the check after the
    // loop see leftovers of this test alone.
    const QByteArray oldTemporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporaryRoot.path()));
    for (const auto& c : cases) {
        // The two downloads get a path to write to. The four shares leave the answer empty, as
        // they have no chosen path.
        dialog.answer = c.saved.isEmpty() ? QString() : target.filePath(c.saved);
        const QJsonObject answer = callFromPage(c.call);
        EXPECT_FALSE(answer.value("success").toBool()) << c.call.toStdString();
        EXPECT_EQ(answer.value("error").toString(), WebViewDownloadManager::kTooLarge)
            << c.call.toStdString();
        EXPECT_EQ(p->downloads()->progress(), 0) << c.call.toStdString();
        // The folder is also checked for validity, so that one which could not be created does not
        // pass as empty.
        EXPECT_TRUE(target.isValid() && QDir(target.path()).isEmpty()) << "nothing at the chosen path";
    }
    EXPECT_TRUE(sheet.files.isEmpty()) << "nothing too large was handed to the share sheet";
    EXPECT_TRUE(QDir(temporaryRoot.path()).isEmpty()) << "no partial file left in the temporary folder";
    // An empty old value is treated as not set, and the variable is removed instead of being left
    // behind empty.
    if (oldTemporary.isEmpty()) {
        qunsetenv("TMPDIR");
    } else {
        qputenv("TMPDIR", oldTemporary);
    }
    FileDialogService::setInstance(nullptr);
    platform::SystemShare::setInstance(nullptr);
}

TEST_F(WebEngineTest, APageDownloadsAndSharesFilesWithProgressAndCancel) {
    AnsweringSaveDialog dialog;
    FileDialogService::setInstance(&dialog);
    RecordingShare sheet;
    platform::SystemShare::setInstance(&sheet);
    QTemporaryDir target;
    WebViewPage* p = WebViewPage::show(window.get(), page(local::Role::web, "/webview/bridge.html"), deps());
    ASSERT_NE(p, nullptr);
    QSignalSpy checked(p->controller(), &WebViewController::injectionChecked);
    ASSERT_TRUE(checked.wait(kWaitMs));
    // Attached before the first transfer, so that it records the progress from the start.
    QSignalSpy progress(p->downloads(), &WebViewDownloadManager::progressChanged);
    const auto callFromPage = [&](const QString& call) { return answerOf(p, call, kWaitMs); };
    const QString origin = service->baseUrl(local::Role::web);

    // A download to the place the user picks, with its progress up to the whole.
    dialog.answer = target.filePath("saved.bin");
    QJsonObject a = callFromPage(
        "vorlen.downloadFile({url: location.origin + '/webview/files/sized?bytes=200000', fileName: "
        "'a/b.bin'})");
    EXPECT_TRUE(a.value("success").toBool()) << QJsonDocument(a).toJson().toStdString();
    // The content goes to the path the dialog returned; the page's own name, 'a/b.bin', only
    // serves as the suggestion, cut to its last part, "b.bin".
    EXPECT_EQ(QFileInfo(target.filePath("saved.bin")).size(), 200000);
    ASSERT_EQ(dialog.requests.size(), 1);
    EXPECT_EQ(dialog.requests.first().title, "选择保存位置");
    EXPECT_EQ(dialog.requests.first().suggestedName, "b.bin");
    // A page's name cannot hide its real extension or name a device in the save dialog.
    for (const auto& [name, suggested] :
         {std::pair<QString, QString>{"invoice\\u202Efdp.exe", "invoicefdp.exe"}, {"aux.txt", "_aux.txt"}}) {
        dialog.requests.clear();
        // An empty answer cancels the dialog, so nothing is written and only the suggested name is
        // examined. The doubled backslash in the first name leaves the escape for JavaScript to
        // read, which gives a right-to-left override character; the suggestion must come without
        // it.
        dialog.answer.clear();
        callFromPage(
            "vorlen.downloadFile({url: location.origin + '/webview/files/sized?bytes=1', fileName: '" + name +
            "'})");
        ASSERT_EQ(dialog.requests.size(), 1);
        EXPECT_EQ(dialog.requests.first().suggestedName, suggested);
    }
    dialog.requests.clear();
    dialog.answer = target.filePath("saved.bin");
    // Without this check a download that reported no progress would only show up as a highest
    // value of 0.
    ASSERT_FALSE(progress.isEmpty());
    double highest = 0;
    for (const QList<QVariant>& r : progress) {
        highest = std::max(highest, r.first().toDouble());
    }
    EXPECT_EQ(WebViewDownloadManager::percentText(highest), "100.0%");
    EXPECT_EQ(p->downloads()->progress(), 0);

    // No file name fails before any dialog; other schemes are refused; a 204 is no file.
    dialog.requests.clear();
    EXPECT_EQ(callFromPage("vorlen.downloadFile({url: location.origin + '/webview/files/sized?bytes=1'})")
                  .value("error")
                  .toString(),
              "文件链接或文件名不能为空");
    EXPECT_FALSE(callFromPage("vorlen.downloadFile({url: 'file:///etc/passwd', fileName: 'p'})")
                     .value("success")
                     .toBool());
    EXPECT_TRUE(dialog.requests.isEmpty());
    // A path is given so that the request really goes out, and the failure comes from the HTTP
    // status, not from a cancelled dialog.
    dialog.answer = target.filePath("empty.bin");
    EXPECT_EQ(
        callFromPage(
            "vorlen.downloadFile({url: location.origin + '/webview/files/status?code=204', fileName: 'e'})")
            .value("error")
            .toString(),
        "下载失败: HTTP 204");
    EXPECT_FALSE(QFileInfo::exists(target.filePath("empty.bin")));
    // Cancelling in the save dialog has its own message, distinct from cancelling a transfer that
    // is already running, which is tested next.
    dialog.answer.clear();
    EXPECT_EQ(
        callFromPage(
            "vorlen.downloadFile({url: location.origin + '/webview/files/sized?bytes=1', fileName: 'c'})")
            .value("error")
            .toString(),
        "用户取消了下载");

    // "取消" in the progress dialog of a slow download, and of a slow share.
    dialog.answer = target.filePath("slow.bin");
    for (const auto& [call, cancelled] :
         {std::pair<QString, QString>{
              "vorlen.downloadFile({url: location.origin + '/webview/files/slow', fileName: 's'})",
              "下载已取消"},
          {"vorlen.shareFile({fileUrl: location.origin + '/webview/files/slow', fileName: 's'})",
           "分享已取消"}}) {
        // Starts the call without `answerOf`, which would block until the answer, and here the
        // answer comes only after the test has pressed the cancel button.
        evaluate(p, "window.answer = null; " + call +
                        ".then(function (a) { window.answer = JSON.stringify(a); });");
        QDialog* progressDialog = nullptr;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                // Visibility is required as well as existence, since a dialog that is present but
                // hidden could not be clicked by a user.
                progressDialog = p->findChild<QDialog*>("progress_dialog");
                return progressDialog && progressDialog->isVisible();
            },
            kWaitMs));
        auto* cancel = progressDialog->findChild<QPushButton*>("progressCancel");
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), "取消");
        QTest::mouseClick(cancel, Qt::LeftButton);
        QString answer;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                answer = evaluate(p, "window.answer || ''").toString();
                return !answer.isEmpty();
            },
            kWaitMs));
        EXPECT_EQ(QJsonDocument::fromJson(answer.toUtf8()).object().value("error").toString(), cancelled);
        EXPECT_EQ(p->downloads()->progress(), 0);
    }
    // Cancelling must also take away what had been written so far at the chosen path.
    EXPECT_FALSE(QFileInfo::exists(target.filePath("slow.bin")));

    // A shared file keeps only its last name, in a folder of its own that goes with the share.
    QJsonObject shared = callFromPage(
        "vorlen.shareFile({fileUrl: location.origin + '/webview/files/sized?bytes=10', fileName: "
        "'../../x'})");
    EXPECT_TRUE(shared.value("success").toBool());
    ASSERT_EQ(sheet.files.size(), 1);
    EXPECT_EQ(QFileInfo(sheet.files.first()).fileName(), "x");
    // True while the sheet had the file, and false for both the file and its folder once the call
    // has been answered: the temporary copy lasts exactly as long as the share.
    EXPECT_TRUE(sheet.existed.first());
    EXPECT_FALSE(QFileInfo::exists(sheet.files.first()));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(sheet.files.first()).path()));

    EXPECT_TRUE(callFromPage("vorlen.shareWithSystem({title: 'T', url: 'U'})").value("success").toBool());
    // The title and the address are joined by a line break. The last entry is read because the
    // file share before it also recorded a text.
    EXPECT_EQ(sheet.texts.last(), "T\nU");
    // A title alone does not count as content, so this share is refused.
    EXPECT_EQ(callFromPage("vorlen.shareWithSystem({title: 'T'})").value("error").toString(),
              "分享内容不能为空");
    EXPECT_EQ(p->downloads()->progress(), 0);
    Q_UNUSED(origin);
    FileDialogService::setInstance(nullptr);
    platform::SystemShare::setInstance(nullptr);
}

}  // namespace
}  // namespace vorlen::webview

#include "web_engine_test.moc"
