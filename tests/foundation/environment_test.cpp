/*
 * Checks how Environment gets its five hosts per deployment: built-in loopback defaults, then a
 * JSON configuration, then the choice of the current environment at start or at run time. Hosts
 * pass a validation on the way in, and a rejected one stays empty instead of spoiling its
 * neighbours. The last test follows the chosen web host into the page addresses built by
 * vl_web_url. Files live in temporary directories, and each test builds its own Environment, so no
 * host settings carry over.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "foundation/environment.h"
#include "foundation/local_log.h"
#include "foundation/vl_web_url.h"

using namespace vorlen;

namespace {

// The trailing slashes are deliberately the wrong way round: baseHost and threeWebHost lack one
// and serverHost has one. Loading must add or strip them, so a loader that merely copied the
// values would fail the tests below.
QJsonObject deployment(const QString& name) {
    return QJsonObject{{"baseHost", "https://api." + name + ".example.com"},
                       {"serverHost", "https://api." + name + ".example.com/"},
                       {"socketHost", "wss://ws." + name + ".example.com/ws"},
                       {"threeWebHost", "https://web." + name + ".example.com"},
                       {"streamingHost", "wss://stream." + name + ".example.com/ws"}};
}

TEST(EnvironmentTest, OrderAndNames) {
    const auto& all = Environment::all();
    ASSERT_EQ(all.size(), 4u);
    QStringList names;
    for (AppEnvironment env : all) {
        names << Environment::name(env);
        EXPECT_EQ(Environment::fromName(Environment::name(env)), env);
    }
    EXPECT_EQ(names, (QStringList{"test", "dev", "pre", "release"}));
    // Pins the number as well as the order, so inserting an entry before release breaks this test.
    EXPECT_EQ(static_cast<int>(AppEnvironment::release), 3);
    // "prod" appears in this file only as a host label passed to deployment(); as an environment
    // name it is unknown and gives an empty optional.
    EXPECT_FALSE(Environment::fromName("prod").has_value());
}

TEST(EnvironmentTest, TestDefaultsToTheLocalService) {
    Environment env;
    EXPECT_EQ(env.current(), AppEnvironment::test);
    EXPECT_EQ(env.baseHost(), QStringLiteral("http://127.0.0.1:8888/"));
    EXPECT_EQ(env.serverHost(), QStringLiteral("http://127.0.0.1:8888"));
    EXPECT_EQ(env.socketHost(), QStringLiteral("ws://127.0.0.1:8888/ws"));
    EXPECT_EQ(env.threeWebHost(), QStringLiteral("http://127.0.0.1:8888/"));
    EXPECT_EQ(env.streamingHost(), QStringLiteral("ws://127.0.0.1:8888/stream/ws"));
    EXPECT_TRUE(env.hosts(AppEnvironment::release).serverHost.isEmpty());  // deployment supplies it
}

TEST(EnvironmentTest, ConfigurationFileGivesNormalisedHostsAndTestSharesDevWebHosts) {
    QTemporaryDir dir;
    const QString path = dir.filePath("environments.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        QJsonDocument(QJsonObject{{"dev", deployment("dev")}, {"release", deployment("prod")}}).toJson());
    file.close();

    Environment env;
    ASSERT_TRUE(env.loadConfigFile(path));
    const EnvironmentHosts release = env.hosts(AppEnvironment::release);
    EXPECT_EQ(release.baseHost, QStringLiteral("https://api.prod.example.com/"));
    EXPECT_EQ(release.serverHost, QStringLiteral("https://api.prod.example.com"));
    EXPECT_EQ(release.threeWebHost, QStringLiteral("https://web.prod.example.com/"));
    EXPECT_EQ(release.socketHost, QStringLiteral("wss://ws.prod.example.com/ws"));

    // The file has no entry for test. Its API host therefore stays on loopback, while its web and
    // streaming hosts follow the dev entry that was loaded.
    const EnvironmentHosts test = env.hosts(AppEnvironment::test);
    EXPECT_EQ(test.serverHost, QStringLiteral("http://127.0.0.1:8888"));
    EXPECT_EQ(test.threeWebHost, env.hosts(AppEnvironment::dev).threeWebHost);
    EXPECT_EQ(test.streamingHost, env.hosts(AppEnvironment::dev).streamingHost);

    EXPECT_TRUE(env.loadConfigFile(dir.filePath("missing.json")));  // no file: defaults stay
    // Opening with WriteOnly truncates, so the valid configuration is gone and the file holds
    // nothing but broken JSON.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{not json");
    file.close();
    EXPECT_FALSE(env.loadConfigFile(path));
    // Neither the missing file nor the unparsable one may clear hosts loaded earlier; a failed
    // load changes nothing.
    EXPECT_EQ(env.hosts(AppEnvironment::release), release);
}

TEST(EnvironmentTest, NonLoopbackHostsMustBeSecure) {
    struct Case {
        Environment::Role role;
        const char* value;
        bool accepted;
    };
    // Plain http passes for loopback names and addresses only, and the whole host counts:
    // 127.0.0.1.example.com merely begins like loopback and is refused. The scheme must also suit
    // the role, so https is refused for a socket, and a URL with a user name and password is
    // refused even over https.
    const Case cases[] = {
        {Environment::Role::server, "https://api.example.com", true},
        {Environment::Role::server, "http://api.example.com", false},
        {Environment::Role::server, "http://127.0.0.1:9000", true},
        {Environment::Role::server, "http://localhost:9000", true},
        {Environment::Role::server, "http://[::1]:9000", true},
        {Environment::Role::server, "http://127.0.0.1.example.com", false},
        {Environment::Role::socket, "wss://ws.example.com/ws", true},
        {Environment::Role::socket, "ws://ws.example.com/ws", false},
        {Environment::Role::socket, "https://ws.example.com/ws", false},
        {Environment::Role::base, "ftp://files.example.com/", false},
        {Environment::Role::base, "https://user:pw@api.example.com/", false},
        {Environment::Role::base, "not a url", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Environment::validatedHost(c.role, c.value).has_value(), c.accepted) << c.value;
    }

    Environment env;
    LogCapture log;
    QJsonObject dev = deployment("dev");
    dev["serverHost"] = "http://api.dev.example.com";
    // One bad host is dropped by itself: serverHost ends up empty, baseHost from the same entry is
    // kept, and the log gets one warning.
    env.loadConfig(QJsonObject{{"dev", dev}});
    EXPECT_TRUE(env.hosts(AppEnvironment::dev).serverHost.isEmpty());
    EXPECT_EQ(env.hosts(AppEnvironment::dev).baseHost, QStringLiteral("https://api.dev.example.com/"));
    EXPECT_EQ(log.count(LogLevel::Warning), 1);
}

TEST(EnvironmentTest, SwitchGoesOnlyToConfiguredHttpsEnvironmentsAndSignals) {
    Environment env;
    env.loadConfig(QJsonObject{{"pre", deployment("pre")}});
    QSignalSpy spy(&env, &Environment::currentChanged);

    EXPECT_FALSE(env.switchTo(AppEnvironment::release));  // not configured
    EXPECT_TRUE(env.switchTo(AppEnvironment::pre));
    EXPECT_EQ(env.current(), AppEnvironment::pre);
    EXPECT_EQ(env.serverHost(), QStringLiteral("https://api.pre.example.com"));
    ASSERT_EQ(spy.count(), 1);
    // The signal carries the new environment first and the previous one second.
    EXPECT_EQ(spy.at(0).at(0).value<AppEnvironment>(), AppEnvironment::pre);
    EXPECT_EQ(spy.at(0).at(1).value<AppEnvironment>(), AppEnvironment::test);

    EXPECT_FALSE(env.switchTo(AppEnvironment::test));  // plain http: never by a run-time switch
    EXPECT_TRUE(env.switchTo(AppEnvironment::pre));    // already there: no signal
    EXPECT_EQ(spy.count(), 1);
}

TEST(EnvironmentTest, ProcessVariablesChooseFileAndEnvironment) {
    QTemporaryDir dir;
    const QString path = dir.filePath("custom.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"release", deployment("prod")}}).toJson());
    file.close();
    // These variables belong to the whole process, so they are unset at the end for the tests that
    // follow. The last ASSERT stands before this line, so no early return can leave them set.
    qputenv("VORLEN_ENVIRONMENTS", path.toUtf8());
    qputenv("VORLEN_ENV", "release");
    Environment env;
    env.configureFromProcess();
    EXPECT_EQ(env.current(), AppEnvironment::release);
    EXPECT_EQ(env.serverHost(), QStringLiteral("https://api.prod.example.com"));

    qputenv("VORLEN_ENV", "bogus");
    Environment other;
    other.configureFromProcess();
    // An unknown name is not an error: the object stays on test, even though the configuration
    // file is still named by the other variable.
    EXPECT_EQ(other.current(), AppEnvironment::test);
    qunsetenv("VORLEN_ENVIRONMENTS");
    qunsetenv("VORLEN_ENV");
}

TEST(EnvironmentTest, WebPageUrls) {
    Environment env;
    env.setHosts(AppEnvironment::test, EnvironmentHosts::loopback(4321));
    EXPECT_EQ(vl_web_url::url(VLWebUrl::extractUrl, env),
              QStringLiteral("http://127.0.0.1:4321/desktop/thirdPartyVideoContainer"));
    // The value is form-encoded as a whole, so its own ? and & cannot split the outer query: the
    // space becomes +, & becomes %26, and 中 becomes its three UTF-8 bytes %E4%B8%AD. The
    // parameters come out in the order written here, url before type.
    EXPECT_EQ(vl_web_url::setParamUrl({{"url", "https://v.example.com/a b?x=1&y=中"}, {"type", "1"}}, env),
              QStringLiteral("http://127.0.0.1:4321/desktop/thirdPartyVideoContainer"
                             "?url=https%3A%2F%2Fv.example.com%2Fa+b%3Fx%3D1%26y%3D%E4%B8%AD&type=1"));
}

}  // namespace
