// A page's bridge calls through the controller, with the engine's page recorded: the callback
// and the channel answer of each call, the origin rule, and the handlers' own rules.
#include <gtest/gtest.h>

#include "foundation/environment.h"
#include "recording_web_page.h"
#include "support/test_support.h"
#include "webview/web_view_controller.h"
#include "webview/web_view_event_center.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>

namespace vorlen::webview {
namespace {

// The controller holds pointers to env and events and is handed page. Members are destroyed in
// reverse order of declaration, so these three stand above the controller in order to outlive it.
// Anything else the controller reaches while it is being destroyed belongs above it too.
class WebViewControllerTest : public ::testing::Test {
protected:
    WebViewControllerTest() : env(AppEnvironment::test) {
        env.setHosts(AppEnvironment::test, EnvironmentHosts::loopback(4321));
        WebViewControllerDeps deps;
        deps.environment = &env;
        deps.events = &events;
        deps.deviceId = [] { return QStringLiteral("device-1"); };
        // Closing and opening are only recorded, so a test can check that a handler asked for
        // them, and how often.
        deps.closePage = [this] { ++closed; };
        deps.openExternal = [this](const QUrl& url) { opened << url; };
        // "n-1" is the one note that exists, so any other id takes the handlers' not-found path.
        deps.noteExists = [](const QString& id) { return id == QLatin1String("n-1"); };
        controller = std::make_unique<WebViewController>(std::move(deps));
        // The page gets its address before the controller is attached, so url() already names a
        // served page with nothing behind it to go back to.
        page.history << served;
        controller->initWebViewController(&page);
    }

    // Runs one call to its end and returns the outcome. The origin passed is the served page in
    // each case, so a test about foreign pages has to call the controller itself. Text that is not
    // a JSON array becomes an empty argument list here, the same as "[]".
    WebViewOutcome call(const QString& name, const QString& argsJson) {
        const QJsonArray args = QJsonDocument::fromJson(argsJson.toUtf8()).array();
        return test::runTask(controller->handleJavaScriptCall(name, args, served));
    }

    // Host and port must match the loopback hosts set in the constructor, or the origin rule would
    // refuse the calls made through call().
    const QUrl served{QStringLiteral("http://127.0.0.1:4321/webview/bridge.html")};
    Environment env;
    WebViewEventCenter events;
    test::RecordingWebPage page;
    std::unique_ptr<WebViewController> controller;
    int closed = 0;
    QList<QUrl> opened;
};

TEST_F(WebViewControllerTest, EachCallAnswersOnceWithItsCallbackWhenItCarriesAnId) {
    struct Case {
        const char* name;
        const char* args;
        bool ok;
        const char* value;     // JSON of the result, or the error text
        const char* callback;  // the evaluated script, "" for none
    };
    // The clipboard belongs to the whole process, so the test sets a known text first. The
    // getClipboardData row reads it back after two setClipboardData rows that carry no text, which
    // shows that those left it alone.
    QGuiApplication::clipboard()->setText("before");
    // The outcome and the value are separate things: setClipboardData without data succeeds as a
    // call and reports the text "fail" as its result, so the callback's status is "success". A
    // failed call instead passes an object with the error text. A call whose id is missing or
    // unusable still runs and has an outcome, but no script is evaluated. An argument that is not
    // an object is refused before the handler's own rules.
    const Case cases[] = {
        {"getTheme", R"([{"_callbackId": 3}])", true, R"({"theme":"light"})",
         R"(window._vorlenCallbacks.executeCallback(3, "success", {"theme":"light"});)"},
        {"getTheme", "[]", true, R"({"theme":"light"})", ""},
        {"setClipboardData", "[{}]", true, "null", ""},
        {"setClipboardData", R"([{"_callbackId": 1}])", true, R"("fail")",
         R"(window._vorlenCallbacks.executeCallback(1, "success", "fail");)"},
        {"getClipboardData", R"([{"_callbackId": 2}])", true, R"({"data":"before"})",
         R"(window._vorlenCallbacks.executeCallback(2, "success", {"data":"before"});)"},
        {"getUserInfo", R"([{"_callbackId": 4}])", true, R"("fail")",
         R"(window._vorlenCallbacks.executeCallback(4, "success", "fail");)"},
        {"showNoteInfo", R"([{"_callbackId": 5}])", false, "笔记ID不能为空",
         R"(window._vorlenCallbacks.executeCallback(5, "fail", {"error":"笔记ID不能为空"});)"},
        {"showNoteInfo", R"([{"_callbackId": 6, "noteId": "n-2"}])", false, "笔记不存在",
         R"(window._vorlenCallbacks.executeCallback(6, "fail", {"error":"笔记不存在"});)"},
        {"showNoteInfo", R"([{"_callbackId": 6, "noteId": 12}])", false, "类型错误: \"noteId\" 不是文本",
         R"(window._vorlenCallbacks.executeCallback(6, "fail", {"error":"类型错误: \"noteId\" 不是文本"});)"},
        {"getTheme", R"J([{"_callbackId": "1);x()"}])J", true, R"({"theme":"light"})", ""},
        {"getTheme", R"([5])", false, "参数必须是对象", ""},
        {"openExternalLink", R"([{"_callbackId": 8, "url": ""}])", false, "链接不能为空",
         R"(window._vorlenCallbacks.executeCallback(8, "fail", {"error":"链接不能为空"});)"},
        {"showVideoPlayDialog", R"([{"url": ""}])", false, "context == null OR url == null OR url == ''", ""},
        {"showShareLink", R"([{"uniqueId": "none"}])", false, "本地未找到对应笔记", ""},
        {"noteSaveLocally", R"([{"uniqueId": "n-1", "copyImageBytes": [1, 300]}])", false,
         "类型错误: \"copyImageBytes\" 的元素不是字节", ""},
    };
    for (const Case& c : cases) {
        // Emptied for each case, because the whole list is compared below. One callback too many
        // fails just as a missing one does.
        page.scripts.clear();
        const WebViewOutcome outcome = call(c.name, c.args);
        const std::string label = std::string(c.name) + " " + c.args;
        EXPECT_EQ(outcome.ok, c.ok) << label;
        if (c.ok) {
            // A QJsonDocument holds only an object or an array, so the value is wrapped in a
            // one-element array to be written out: the text "fail" is compared as ["fail"].
            EXPECT_EQ(QJsonDocument(QJsonArray{outcome.value}).toJson(QJsonDocument::Compact),
                      QByteArray("[") + c.value + "]")
                << label;
        } else {
            EXPECT_EQ(outcome.error, QString::fromUtf8(c.value)) << label;
        }
        // The first character of an empty text is its terminating zero, so this chooses the empty
        // list for the cases that expect no script.
        EXPECT_EQ(page.scripts, *c.callback ? QStringList{QString::fromUtf8(c.callback)} : QStringList{})
            << label;
    }
    // No row may have changed the clipboard, including those that were refused.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

TEST_F(WebViewControllerTest, ThePageAnswersTheChannelWithTheResultOrTheError) {
    // The ids 11 to 13 belong to the channel and are not the callback ids inside the arguments.
    // The call returns no outcome, so the answers are collected from the recorded page.
    controller->handleChannelCall("getTheme", R"([{"_callbackId": 1}])", 11, served);
    controller->handleChannelCall("showNoteInfo", R"([{"_callbackId": 2}])", 12, served);
    controller->handleChannelCall("getTheme", "not json", 13, served);
    ASSERT_TRUE(test::waitUntil([&] { return page.replies.size() == 3; }));
    // The unreadable call was made last and is answered first: it is refused at once, while the
    // other two answer only later.
    EXPECT_EQ(page.replies[0].id, 13);
    EXPECT_FALSE(page.replies[0].ok);
    // The order of the other two answers is left open, so they are looked up by id. With three
    // replies in all, finding 11, 12 and 13 also shows that each call was answered once.
    std::map<qint64, test::RecordingWebPage::Reply> byId;
    for (const auto& r : page.replies) {
        byId.emplace(r.id, r);
    }
    EXPECT_TRUE(byId.at(11).ok);
    EXPECT_EQ(byId.at(11).json, R"({"theme":"light"})");
    EXPECT_FALSE(byId.at(12).ok);
    EXPECT_EQ(byId.at(12).json, R"({"error":"笔记ID不能为空"})");
}

TEST_F(WebViewControllerTest, APageOutsideTheServiceIsRefusedEveryHandlerAndNeverTheUser) {
    // The dependency is replaced after construction and still takes effect, so the controller
    // looks it up when a call comes in.
    controller->deps().userInfo = [] { return QJsonObject{{"token", "secret-token"}, {"user_id", 7}}; };
    // Only the port differs from the served page, which is enough to make the page foreign.
    const QUrl foreign("http://127.0.0.1:4322/webview/bridge.html");
    // Going through the handler table covers a handler added later without a change here.
    for (const QString& name : VorLenWebViewConfig::handlerNames()) {
        page.scripts.clear();
        // The arguments hold a callback id, so that a refusal shows up as a script, and a valid
        // web address, so that openExternalLink has no reason but the origin to refuse.
        const WebViewOutcome outcome = test::runTask(controller->handleJavaScriptCall(
            name, QJsonArray{QJsonObject{{"_callbackId", 1}, {"url", "https://x.example/"}}}, foreign));
        EXPECT_FALSE(outcome.ok) << name.toStdString();
        ASSERT_EQ(page.scripts.size(), 1);
        EXPECT_TRUE(page.scripts.first().contains("\"fail\"")) << name.toStdString();
        EXPECT_FALSE(page.scripts.first().contains("secret-token"));
    }
    // The refusal must come before the handler acts: neither navigateBack nor openExternalLink may
    // have had an effect.
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(opened.isEmpty());
    // The counterpart: a served page does get the token, so the checks in the loop did not pass
    // merely because there was no user to give out.
    const WebViewOutcome user = call("getUserInfo", R"([{"_callbackId": 1}])");
    EXPECT_EQ(user.value.toObject().value("token").toString(), "secret-token");
}

TEST_F(WebViewControllerTest, OnlyWebAddressesLeaveForTheSystemOpener) {
    // The second check below matters as much as the failed outcome, since an error reported after
    // the address was handed over would come too late.
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "vorlen://x", "data:text/html,x"}) {
        EXPECT_FALSE(call("openExternalLink", QStringLiteral(R"([{"url": "%1"}])").arg(url)).ok) << url;
    }
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(call("openExternalLink", R"([{"url": "https://example.org/a?b=1"}])").ok);
    // Exactly one address was opened, with its query intact.
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.org/a?b=1")});
}

TEST_F(WebViewControllerTest, GoingBackClosesThePageWhenThereIsNothingBehindIt) {
    // The history holds one entry, so there is nothing to go back to and the page is closed
    // instead.
    EXPECT_EQ(call("navigateBack", "[{}]").value.toString(), "success");
    EXPECT_EQ(closed, 1);
    // canGoBack() is true with these two entries, yet the step would end on an empty page, so it
    // counts as having nothing behind.
    page.history = {QUrl("about:blank"), served};
    EXPECT_EQ(call("navigateBack", "[{}]").value.toString(), "success");
    EXPECT_EQ(closed, 2);  // back reached the reused page's blank start
    // With a real page behind, the recorded page drops its last entry, url() is the earlier
    // address again, and the count of closings stays at 2.
    page.history = {served, QUrl("http://127.0.0.1:4321/webview/second.html")};
    EXPECT_EQ(call("navigateBack", "[{}]").value.toString(), "success");
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(page.url(), served);
}

TEST_F(WebViewControllerTest, TheDeviceAnswerCarriesTheEnvironmentAndTheLatestAssistantPosition) {
    // The position is kept by the event centre and not by the controller. It is set after the
    // controller was built and must still show up in the answer.
    events.setLastPosition("bottom");
    const QJsonObject device = call("getDeviceAndPackage", R"([{"_callbackId": 1}])").value.toObject();
    EXPECT_EQ(device.value("app_env").toString(), "test");
    EXPECT_EQ(device.value("socket_host").toString(), env.socketHost());
    EXPECT_EQ(device.value("device_id").toString(), "device-1");
    EXPECT_EQ(device.value("source").toString(), "windows");
    EXPECT_EQ(device.value("desktop_aibot_position").toString(), "bottom");
    EXPECT_EQ(device.value("safe_area").toObject().size(), 4);
    // With no argument object the answer is null, unlike getTheme, which answers without one.
    EXPECT_TRUE(call("getDeviceAndPackage", "[]").value.isNull());
}

TEST_F(WebViewControllerTest, PositionEventsReachThePageUntilTheControllerIsGone) {
    // The fixture's constructor has already attached the controller, and with it the listener. One
    // event must give one script.
    events.dispatchEvent("desktopAIBotPositionChange", QJsonObject{{"position", "bottom"}});
    ASSERT_EQ(page.scripts.size(), 1);
    EXPECT_TRUE(page.scripts.first().contains(
        R"(dispatchEvent("desktopAIBotPositionChange", {"position":"bottom"}))"));
    // Registering again keeps one listener.
    controller->initWebViewController(&page);
    EXPECT_EQ(events.listenerCount("desktopAIBotPositionChange"), 1);
    // The event centre and the page outlive the controller, so it has to remove its listener as it
    // goes. A listener left behind would be called for a controller that no longer exists, and the
    // dispatch below would show it.
    controller.reset();
    EXPECT_EQ(events.listenerCount("desktopAIBotPositionChange"), 0);
    events.dispatchEvent("desktopAIBotPositionChange", QJsonObject{{"position", "right"}});
    EXPECT_EQ(page.scripts.size(), 1);
}

TEST_F(WebViewControllerTest, TheInjectionCheckIsTrueOnlyForAnExactTrue) {
    page.scriptAnswer = true;
    EXPECT_TRUE(test::runTask(controller->verifyVorlenObject()));
    // QVariant turns the text "true" into a true bool, so a plain conversion would accept it. The
    // check has to look at the type as well.
    page.scriptAnswer = QStringLiteral("true");
    EXPECT_FALSE(test::runTask(controller->verifyVorlenObject()));
    // An invalid QVariant stands for a script that gave no result.
    page.scriptAnswer = QVariant();
    EXPECT_FALSE(test::runTask(controller->verifyVorlenObject()));
}

}  // namespace
}  // namespace vorlen::webview
