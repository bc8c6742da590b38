// Where uploads go: the storage origin of the run environment, taken at start and after every
// switch. A loopback test environment uploads to the local service's "/oss"; a deployment
// without one of its own to the real storage form.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QNetworkAccessManager>

#include "foundation/environment.h"
#include "transfer/oss_client.h"

using namespace vorlen;

namespace {

StsModel credentials() {
    StsModel sts;
    sts.bucket = QStringLiteral("notes-bucket");
    sts.region = QStringLiteral("oss-cn-hz");
    return sts;
}

QString appendUrl() {
    QNetworkAccessManager nam;
    return OssClient(nam, credentials()).appendUrl(QStringLiteral("pictures/a.png"), 0).toString();
}

QJsonObject deployment(const QString& name) {
    return QJsonObject{{"baseHost", "https://api." + name + ".example.com"},
                       {"serverHost", "https://api." + name + ".example.com"},
                       {"socketHost", "wss://ws." + name + ".example.com/ws"}};
}

}  // namespace

TEST(OssOrigin, FollowsTheStorageHostOfTheEnvironmentAcrossSwitches) {
    Environment env;
    env.setHosts(AppEnvironment::test, EnvironmentHosts::loopback(9123));
    env.loadConfig(QJsonObject{{"pre", deployment("pre")}});
    OssClient::followEnvironment(env);
    EXPECT_EQ(appendUrl(), "http://127.0.0.1:9123/oss/notes-bucket/pictures/a.png?append&position=0");

    // A deployment keeps the real form: https, the bucket, ".", the endpoint.
    ASSERT_TRUE(env.switchTo(AppEnvironment::pre));
    EXPECT_EQ(appendUrl(), "https://notes-bucket.oss-cn-hz.aliyuncs.com/pictures/a.png?append&position=0");

    // The test environment's origin is configuration too; a plain http one off loopback is refused.
    QJsonObject test = deployment("test");
    test.insert("storageHost", "http://127.0.0.1:7000/store/");
    env.loadConfig(QJsonObject{{"test", test}});
    env.setCurrent(AppEnvironment::test);
    EXPECT_EQ(appendUrl(), "http://127.0.0.1:7000/store/notes-bucket/pictures/a.png?append&position=0");
    test.insert("storageHost", "http://storage.example.com");
    env.loadConfig(QJsonObject{{"test", test}});
    env.setCurrent(AppEnvironment::pre);
    env.setCurrent(AppEnvironment::test);
    EXPECT_EQ(appendUrl(), "https://notes-bucket.oss-cn-hz.aliyuncs.com/pictures/a.png?append&position=0");
    OssClient::setOriginOverride(QString());
}
