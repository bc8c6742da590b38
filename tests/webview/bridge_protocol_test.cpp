// The bridge's texts and tables: the handler list pages are told of, the scripts, the callback
// ids pages send and the scripts built from them, and which page addresses are served.
#include <gtest/gtest.h>

#include "foundation/environment.h"
#include "models/content_bean.h"
#include "webview/vorlen_web_view_channel.h"
#include "webview/vorlen_web_view_config.h"
#include "webview/web_view_address.h"
#include "webview/web_view_utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace vorlen::webview {
namespace {

// The position in methodList(), the index in handlerNames() and the enum value are one and the
// same number, and the loop below ties the three together. A handler put into one of them at
// another place than in the others fails here, as does a count other than nineteen.
TEST(BridgeProtocol, TheMethodListNamesNineteenHandlersInTableOrderEachDescribedByItsName) {
    const QJsonArray list = VorLenWebViewConfig::methodList();
    // The count is asserted, not just expected, because first() and last() below need a list that
    // is not empty.
    ASSERT_EQ(list.size(), 19);
    EXPECT_EQ(list.first().toObject().value("name").toString(), "navigateBack");
    EXPECT_EQ(list.last().toObject().value("name").toString(), "noteSaveLocally");
    for (int i = 0; i < list.size(); ++i) {
        const QJsonObject entry = list.at(i).toObject();
        EXPECT_EQ(entry.value("name"), entry.value("description"));
        EXPECT_EQ(entry.value("name").toString(), VorLenWebViewConfig::handlerNames().at(i));
        // The lookup returns an optional, which equals the enumerator only when it holds a value,
        // so a listed name that the lookup does not know fails here too.
        EXPECT_EQ(VorLenWebViewConfig::handlerFromName(entry.value("name").toString()),
                  static_cast<VorLenWebViewHandler>(i));
    }
    EXPECT_FALSE(VorLenWebViewConfig::handlerFromName("eval").has_value());
}

TEST(BridgeProtocol, OnlyTestAndDevBuildsOfferTheDeveloperTools) {
    const std::pair<AppEnvironment, bool> cases[] = {
        {AppEnvironment::test, true},
        {AppEnvironment::dev, true},
        {AppEnvironment::pre, false},
        {AppEnvironment::release, false},
    };
    for (const auto& [build, offered] : cases) {
        // The build's name goes into the failure text, since the loop would otherwise not tell
        // which of the four was wrong.
        EXPECT_EQ(VorLenWebViewConfig::offersDeveloperTools(build), offered)
            << Environment::name(build).toStdString();
    }
}

TEST(BridgeProtocol, TheScriptsComeFilledInAndInInjectionOrder) {
    const QList<WebEngineScript> scripts =
        VorLenWebViewChannel::loadScripts(VorLenWebViewChannel::kAssetFolder);
    // A wrong count ends the test here, before the fixed indexes 0 to 3 are used.
    ASSERT_EQ(scripts.size(), 4);
    EXPECT_EQ(scripts[0].name, "callback_system.js");
    EXPECT_EQ(scripts[1].name, "api_methods.js");
    EXPECT_EQ(scripts[2].name, "drag_component.js");
    EXPECT_EQ(scripts[3].name, "event_system.js");
    // Both halves are needed: the placeholder must be gone, and the handler list must stand in the
    // text exactly as jsonStringify writes it.
    EXPECT_FALSE(scripts[1].source.contains("___VORLEN_API_METHODS___"));
    EXPECT_TRUE(scripts[1].source.contains(WebViewUtils::jsonStringify(VorLenWebViewConfig::methodList())));
    EXPECT_FALSE(scripts[3].source.contains("___VORLEN_SUPPORTED_EVENTS___"));
    // The expected text is compact JSON, with no space after the comma, and it fixes the order of
    // the two event names.
    EXPECT_TRUE(scripts[3].source.contains("[\"themeChange\",\"desktopAIBotPositionChange\"]"));
    // Four entries do not prove that four files were found, because a missing file also yields an
    // entry, with empty text. This loop is what catches an asset that did not load.
    for (const WebEngineScript& s : scripts) {
        EXPECT_FALSE(s.source.isEmpty()) << s.name.toStdString();
    }
}

// Two of the four scripts are written to a temporary folder and two are left out. The result must
// still have four entries in the usual order, so that an index means the same script whether or
// not its file was there.
TEST(BridgeProtocol, AMissingScriptIsKeptAsAnEmptyTextAndTheOthersStillLoad) {
    QTemporaryDir dir;
    for (const QString& name : {QStringLiteral("callback_system.js"), QStringLiteral("api_methods.js")}) {
        // The file object lives for one round of the loop. Its destructor closes the file and so
        // writes the text out before loadScripts reads it.
        QFile out(dir.filePath(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // Both files get the same text with the same placeholder, so a difference between the two
        // results can only come from the file's name.
        out.write("var m = ___VORLEN_API_METHODS___;");
    }
    const QList<WebEngineScript> scripts = VorLenWebViewChannel::loadScripts(dir.path() + "/");
    ASSERT_EQ(scripts.size(), 4);
    EXPECT_EQ(scripts[0].source, "var m = ___VORLEN_API_METHODS___;");  // only api_methods.js is filled in
    // A QJsonObject writes its keys in sorted order, which is why "description" comes before
    // "name" here.
    EXPECT_TRUE(scripts[1].source.startsWith("var m = [{\"description\":\"navigateBack\""));
    EXPECT_TRUE(scripts[2].source.isEmpty());
    EXPECT_TRUE(scripts[3].source.isEmpty());
}

// JavaScript numbers are doubles, exact for each integer only up to 2^53. From there on neighbours
// fall together: 9007199254740993 reads as 9007199254740992, so such an id could no longer name
// one callback.
TEST(BridgeProtocol, OnlyAJsonIntegerBelowTwoToTheFiftyThirdIsACallbackId) {
    struct Case {
        const char* json;
        std::optional<qint64> id;
    };
    // The largest id accepted is 2^53 - 1 and the next integer is refused. Zero is a valid id, so
    // callers must ask whether the optional holds a value, not whether the number is nonzero. Text
    // is refused even when it reads as a number, since callbackScript writes the id into the call
    // without quotes. The raw strings with the delimiter J need it where the JSON itself contains
    // a parenthesis followed by a quote, which would end a plain raw string.
    const Case cases[] = {
        {R"({"_callbackId": 1})", 1},
        {R"({"_callbackId": 0})", 0},
        {R"({"_callbackId": 9007199254740991})", 9007199254740991LL},
        {R"({"_callbackId": 9007199254740992})", std::nullopt},
        {R"({"_callbackId": 1.5})", std::nullopt},
        {R"J({"_callbackId": "1"})J", std::nullopt},
        {R"J({"_callbackId": "1);x()"})J", std::nullopt},
        {R"({"_callbackId": null})", std::nullopt},
        {R"({"_callbackId": [1]})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case is parsed from text, so the number passes through Qt's JSON parser as it would
        // in a real call. In the last case the key is absent, which must give no id, not 0.
        const QJsonObject params = QJsonDocument::fromJson(c.json).object();
        EXPECT_EQ(WebViewUtils::callbackId(params), c.id) << c.json;
    }
}

TEST(BridgeProtocol, ScriptsCarryEveryValueJsonEncoded) {
    // The id stands bare in the call, while the status and the result are JSON, which is also
    // valid as JavaScript arguments.
    EXPECT_EQ(WebViewUtils::callbackScript(7, "success", QJsonObject{{"theme", "light"}}),
              R"(window._vorlenCallbacks.executeCallback(7, "success", {"theme":"light"});)");
    // The text would end a string in single quotes, but JSON puts it between double quotes, where
    // a single quote has no meaning, so it stays one argument.
    EXPECT_EQ(WebViewUtils::callbackScript(1, "fail", QJsonValue("');alert(1);//")),
              R"(window._vorlenCallbacks.executeCallback(1, "fail", "');alert(1);//");)");
    // Of this value only the double quote is escaped. The closing tag passes unchanged, because
    // the text is run as a script and not written into HTML.
    const QString event =
        WebViewUtils::eventScript("desktopAIBotPositionChange", QJsonObject{{"position", "</script>\""}});
    EXPECT_TRUE(event.contains(R"(dispatchEvent("desktopAIBotPositionChange", {"position":"</script>\""}))"));
    EXPECT_TRUE(event.contains("Vorlen事件系统未初始化"));
    // A null and an undefined value both become the word null, so an absent result still leaves a
    // valid argument in the script.
    EXPECT_EQ(WebViewUtils::jsonStringify(QJsonValue()), "null");
    EXPECT_EQ(WebViewUtils::jsonStringify(QJsonValue(QJsonValue::Undefined)), "null");
    EXPECT_EQ(WebViewUtils::jsonStringify("fail"), "\"fail\"");
}

TEST(BridgeProtocol, TheHostPrefixAndTheAiReadAddressFollowTheEnvironment) {
    EXPECT_EQ(WebViewAddress::getHostPrefix(AppEnvironment::test), "test.");
    EXPECT_EQ(WebViewAddress::getHostPrefix(AppEnvironment::dev), "test.");
    EXPECT_EQ(WebViewAddress::getHostPrefix(AppEnvironment::pre), "pre.");
    EXPECT_EQ(WebViewAddress::getHostPrefix(AppEnvironment::release), "");

    Environment env(AppEnvironment::release);
    // Loopback hosts fill the structure first and the four hosts set below then replace theirs.
    EnvironmentHosts hosts = EnvironmentHosts::loopback(8888);
    hosts.baseHost = "https://api.vorlen.example/";
    hosts.serverHost = "https://api.vorlen.example";
    hosts.socketHost = "wss://api.vorlen.example/ws";
    hosts.threeWebHost = "https://web.vorlen.example/";
    // All environments get the same hosts, so a difference between the expected addresses comes
    // from the environment's prefix alone.
    for (const AppEnvironment e : Environment::all()) {
        env.setHosts(e, hosts);
    }
    ContentBean note;
    note.unique_id = "u-1";
    struct Case {
        AppEnvironment env;
        // Three states matter: no list gives no fileId at all, a medium with an id gives
        // fileId=f-9, and a medium without one gives an empty fileId.
        std::optional<MediaList> attachments;
        QString address;
        QString expected;
    };
    Media withId;
    withId.id = "f-9";
    // The prefix goes between the scheme and the host: web.vorlen.example becomes
    // pre.web.vorlen.example under pre. An address that is passed in keeps its own host and query,
    // and its old uniqueId is replaced, not followed by a second one.
    const Case cases[] = {
        {AppEnvironment::release, std::nullopt, "", "https://web.vorlen.example/desktop/aiRead?uniqueId=u-1"},
        {AppEnvironment::pre, std::nullopt, "", "https://pre.web.vorlen.example/desktop/aiRead?uniqueId=u-1"},
        {AppEnvironment::dev, MediaList{withId}, "",
         "https://test.web.vorlen.example/desktop/aiRead?uniqueId=u-1&fileId=f-9"},
        {AppEnvironment::release, MediaList{Media{}}, "",
         "https://web.vorlen.example/desktop/aiRead?uniqueId=u-1&fileId="},
        {AppEnvironment::release, std::nullopt, "https://x.example/p?a=1&uniqueId=old",
         "https://x.example/p?a=1&uniqueId=u-1"},
    };
    for (const Case& c : cases) {
        env.setCurrent(c.env);
        // Each round works on a fresh copy, so the attachments of one case do not reach the next.
        ContentBean n = note;
        n.attachment = c.attachments;
        EXPECT_EQ(WebViewAddress::buildWebViewUrl(n, c.address, env), c.expected) << c.expected.toStdString();
    }
    // Without a unique id the address passed in comes back unchanged, with no empty uniqueId
    // added.
    ContentBean noId;
    EXPECT_EQ(WebViewAddress::buildWebViewUrl(noId, "https://x.example/p?a=1", env),
              "https://x.example/p?a=1");

    // The test environment normally puts "test." before the host. A loopback host must stay as it
    // is, since test.127.0.0.1 would not lead to this machine.
    Environment local(AppEnvironment::test);
    local.setHosts(AppEnvironment::test, EnvironmentHosts::loopback(4321));
    EXPECT_EQ(WebViewAddress::buildWebViewUrl(note, "", local),
              "http://127.0.0.1:4321/desktop/aiRead?uniqueId=u-1");
}

TEST(BridgeProtocol, OnlyTheServicesWebPagesAreServed) {
    Environment env(AppEnvironment::release);
    EnvironmentHosts hosts = EnvironmentHosts::loopback(8888);
    hosts.threeWebHost = "https://web.vorlen.example/";
    env.setHosts(AppEnvironment::release, hosts);
    Environment local(AppEnvironment::test);
    local.setHosts(AppEnvironment::test, EnvironmentHosts::loopback(4321));
    struct Case {
        const Environment* env;
        const char* url;
        bool served;
    };
    // Release is current in env, yet the test and pre hosts are served too. Scheme, port and the
    // whole host count: 8443 is not the default https port, a host name inside the query does not
    // help, and neither does one that merely begins or ends with the right text. The local rows
    // need the exact port 4321, and localhost is not taken for 127.0.0.1.
    const Case cases[] = {
        {&env, "https://web.vorlen.example/desktop/aiRead", true},
        {&env, "https://test.web.vorlen.example/x", true},
        {&env, "https://pre.web.vorlen.example/x", true},
        {&env, "http://web.vorlen.example/x", false},
        {&env, "https://web.vorlen.example:8443/x", false},
        {&env, "https://evil.example/?web.vorlen.example", false},
        {&env, "https://web.vorlen.example.evil.example/", false},
        {&env, "https://xweb.vorlen.example/", false},
        {&env, "file:///etc/passwd", false},
        {&env, "about:blank", false},
        {&local, "http://127.0.0.1:4321/webview/bridge.html", true},
        {&local, "http://127.0.0.1:4322/webview/bridge.html", false},
        {&local, "http://localhost:4321/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WebViewAddress::isServedPage(QUrl(c.url), *c.env), c.served) << c.url;
    }
    // The same host and port were served above under the test environment. Under release they are
    // refused, even though release's own hosts are set to them.
    Environment localRelease(AppEnvironment::release);
    localRelease.setHosts(AppEnvironment::release, EnvironmentHosts::loopback(4321));
    EXPECT_FALSE(WebViewAddress::isServedPage(QUrl("http://127.0.0.1:4321/x"), localRelease));
}

}  // namespace
}  // namespace vorlen::webview
