/*
 * Exercises the credentials cache and the URL signing. The first two tests are pure: they build
 * StsModel values and check the expiry margin, the JSON parsing and the signed path. The
 * OssTokenTest cases set up how the local endpoint will answer, drive the manager through runTask
 * and judge it mainly by stsRequests(), the number of calls that reached the endpoint. That count
 * runs over the whole test, so each later expectation includes the requests made before it.
 */
#include <QCryptographicHash>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <qcoro/qcoronetworkreply.h>

#include "transfer_fixture.h"

namespace vorlen::test {
namespace {

// Only the expiration varies, so two models built from the same text are equal. The signKey given
// here is the first part of the md5 input in the signing test.
StsModel model(const QString& expiration) {
    StsModel m;
    m.bucket = "b";
    m.region = "r";
    m.accessKey = "ak";
    m.accessSecret = "as";
    m.stsToken = "st";
    m.expiration = expiration;
    m.cdn = "https://cdn.example.com";
    m.signKey = "key";
    return m;
}

QString md5(const QString& s) {
    return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5).toHex());
}

TEST(StsModelTest, ReadsEightStringsAndTreatsTwoMinutesAheadAsExpired) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // 90 s lies inside the 120 s margin and counts as expired. 150 s leaves about 30 s, so the
    // next expectation holds only while the test runs faster than that.
    EXPECT_TRUE(model(now.addSecs(90).toString(Qt::ISODate)).isExpired());
    EXPECT_FALSE(model(now.addSecs(150).toString(Qt::ISODate)).isExpired());
    // A date that cannot be parsed counts as expired, so such credentials are never taken as still
    // valid.
    EXPECT_TRUE(model("not a date").isExpired());

    const QJsonObject json = model("2030-01-01T00:00:00Z").toJson();
    EXPECT_EQ(StsModel::fromJson(json), model("2030-01-01T00:00:00Z"));
    QJsonObject wrong = json;
    // A value of the wrong type is refused just like an absent one: nothing is converted or filled
    // with a default.
    wrong["cdn"] = 3;
    EXPECT_FALSE(StsModel::fromJson(wrong));
    wrong.remove("cdn");
    EXPECT_FALSE(StsModel::fromJson(wrong));
    // Equality leaves out the CDN and its key.
    StsModel other = model("2030-01-01T00:00:00Z");
    other.cdn = "x";
    other.signKey = "y";
    EXPECT_EQ(other, model("2030-01-01T00:00:00Z"));
    // QHash needs equal values to have equal hashes. As equality ignores cdn and signKey, the hash
    // must ignore them too.
    EXPECT_EQ(qHash(other), qHash(model("2030-01-01T00:00:00Z")));
    EXPECT_FALSE(EncryptedStsModel::fromJson(QJsonObject{{"ciphertext", "a"}, {"nonce", "b"}}));
}

TEST(SignedUrlTest, EncodesOnlyTheLastSegmentAndSignsTheEncodedPath) {
    const QDateTime local(QDate(2026, 3, 4), QTime(23, 45));
    // Folders keep their raw spaces while the last segment is percent-encoded: "dir with space/x
    // y.png" gives "/dir with space/x%20y.png". The marks ( ) ! * ' ~ stay as they are, and a
    // non-ASCII character becomes its UTF-8 bytes, here three.
    const struct {
        QString key;
        QString signedPath;
    } cases[] = {
        {"a/b/c d.jpg", "/a/b/c%20d.jpg"},
        {"a b.png", "/a%20b.png"},
        {"dir with space/x y.png", "/dir with space/x%20y.png"},
        {"t/(1)!*'~.png", "/t/(1)!*'~.png"},
        {"t/中.png", "/t/%E4%B8%AD.png"},
    };
    for (const auto& c : cases) {
        const QString url = OssTokenManager::makeUpCnameUrl(model("x"), c.key, std::nullopt, local);
        // The stamp is the given time plus 30 minutes as yyyyMMddHHmm: 23:45 on 4 March becomes
        // 00:15 on 5 March, so the date has to roll over too.
        const QString stamp = "202603050015";
        // The hash input is signKey, stamp and path joined without separators. For "a b.png" it is
        // "key202603050015/a%20b.png", the encoded form that also ends the URL; hashing the raw
        // key would give another signature.
        EXPECT_EQ(url,
                  "https://cdn.example.com/" + stamp + "/" + md5("key" + stamp + c.signedPath) + c.signedPath)
            << c.key.toStdString();
    }
    // The process instruction follows as a query, with its slash and comma left unescaped.
    EXPECT_TRUE(OssTokenManager::makeUpCnameUrl(model("x"), "k.png", QString("image/resize,w_200"), local)
                    .endsWith("/k.png?x-oss-process=image/resize,w_200"));
}

class OssTokenTest : public TransferTest {};

TEST_F(OssTokenTest, ConcurrentCallersShareOneRefreshAndTheCdnAcceptsTheUrl) {
    LogCapture logs;
    // All three calls are made before any result is awaited, so they meet the same empty cache.
    // Awaiting them one by one would let the later ones find credentials and show nothing about
    // sharing.
    auto a = tokens->getOssUrl("test/7/block/20260101/a b.png");
    auto b = tokens->getOssUrl("test/7/block/20260101/c.png");
    auto c = tokens->getStsModel();
    const auto ua = runTask(std::move(a));
    const auto ub = runTask(std::move(b));
    const auto sc = runTask(std::move(c));
    EXPECT_EQ(stsRequests(), 1);
    ASSERT_TRUE(ua && ub && sc);
    EXPECT_TRUE(ua->contains("/test/7/block/20260101/a%20b.png"));
    EXPECT_EQ(sc->accessKey, state().accessKey);

    const auto sent = service->requestsTo("/v1/file/get-sts-token").front();
    QStringList names;
    for (const auto& [k, v] : sent.headers) {
        // Header names are case-insensitive in HTTP, so they are compared in lower case.
        names << QString::fromLatin1(k).toLower();
    }
    for (const char* h : {"token", "source", "device-id", "version"}) {
        EXPECT_TRUE(names.contains(h)) << h;
    }
    EXPECT_EQ(sent.header("Source"), "windows");
    EXPECT_EQ(sent.header("token"), user.tokenValue.toUtf8());

    // The object is stored under its plain key with a space, while the URL carries %20. The 200
    // below shows that the encoded, signed path leads back to this object.
    state().objects.insert("test/7/block/20260101/a b.png", "png bytes");
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(*ua)));
    // The reply is a parameter, which is copied into the coroutine frame. Status and body are read
    // only after it has finished.
    runTask([](QNetworkReply* r) -> QCoro::Task<> { co_await r; }(reply));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(reply->readAll(), "png bytes");
    reply->deleteLater();
    expectNoSecrets(logs);
}

TEST_F(OssTokenTest, RefreshRulesFollowTheExpiry) {
    state().expiresInSeconds = 150;
    ASSERT_TRUE(runTask(tokens->getStsModel()));
    ASSERT_TRUE(runTask(tokens->getOssUrl("k.png")));
    EXPECT_EQ(stsRequests(), 1);  // valid for 30 s more: used

    tokens->clear();
    state().expiresInSeconds = 90;
    ASSERT_TRUE(runTask(tokens->getStsModel()));
    // With 90 s left the answer is handed to the caller, yet the next call finds it expired and
    // asks again: the count goes from 1 to 3.
    ASSERT_TRUE(runTask(tokens->getStsModel()));
    EXPECT_EQ(stsRequests(), 3);  // inside the two-minute margin: refreshed each time
}

TEST_F(OssTokenTest, UndecryptableAnswerLeavesNoCredentialsAfterThreeAttempts) {
    LogCapture logs;
    state().stsMode = local::TransferState::StsMode::undecryptable;
    EXPECT_FALSE(runTask(tokens->getOssUrl("k.png")));
    EXPECT_FALSE(tokens->hasCredentials());
    // A single call spent all three attempts; none of the answers could be decrypted, so nothing
    // was cached.
    EXPECT_EQ(stsRequests(), 3);
    EXPECT_TRUE(logs.contains("decryptStsModel"));
    state().stsMode = local::TransferState::StsMode::normal;
    EXPECT_TRUE(runTask(tokens->getOssUrl("k.png")));  // the next caller refreshes anew
    expectNoSecrets(logs);
}

TEST_F(OssTokenTest, NullDataAndErrorStatusesKeepOlderCredentials) {
    LogCapture logs;
    state().expiresInSeconds = 60;  // cached but expired
    ASSERT_TRUE(runTask(tokens->getStsModel()));
    // Copied by value, so the comparison below does not depend on what the cache does meanwhile.
    const StsModel old = *tokens->cached();
    service->setBehaviour("/v1/file/get-sts-token",
                          local::Behaviour{.status = 500, .rawBody = QByteArray("echo: 我的私人笔记")});
    const auto url = runTask(tokens->getOssUrl("k.png"));
    ASSERT_TRUE(url);  // signed with the older credentials, no retry
    EXPECT_EQ(stsRequests(), 2);
    EXPECT_EQ(*tokens->cached(), old);
    EXPECT_TRUE(logs.contains("token: ***"));  // the failed answer is logged with its headers redacted
    // A failed body may echo what was sent: only its length goes to the log.
    EXPECT_FALSE(logs.contains("我的私人笔记"));
    EXPECT_TRUE(logs.contains("status:500 body:")) << logs.joined().toStdString();
    expectNoSecrets(logs);

    service->clearBehaviours();
    state().stsMode = local::TransferState::StsMode::nullData;
    // An answer without data still yields a model, which can only be the older one. The count goes
    // from 2 to 3, so this case is not retried either.
    EXPECT_TRUE(runTask(tokens->getStsModel()));
    EXPECT_EQ(stsRequests(), 3);
}

TEST_F(OssTokenTest, TheTokenNeverFollowsARedirectToAnotherOrigin) {
    // An origin includes the port, so a second service on the same machine is already another
    // origin.
    local::LocalService other;
    ASSERT_NE(other.listen(0), 0);
    state().stsRedirects = 1;
    state().stsRedirectOrigin = other.baseUrl();
    runTask(tokens->getStsModel());
    EXPECT_TRUE(other.requests().empty());
    // The refused hop counts as a failed attempt; the retry gets credentials from the API itself.
    EXPECT_TRUE(tokens->hasCredentials());
}

TEST_F(OssTokenTest, SlowAnswerTimesOutWithOneRecord) {
    LogCapture logs;
    // The first timing drops from the fixture's 15000 to 200, so a request that is never answered
    // ends soon.
    tokens->setTimings(200, 20);
    service->setBehaviour("/v1/file/get-sts-token", local::Behaviour{.never = true});
    EXPECT_FALSE(runTask(tokens->getOssUrl("k.png")));
    // A timeout ends the call after one request, unlike an undecryptable answer, which is tried
    // three times.
    EXPECT_EQ(stsRequests(), 1);
    ASSERT_EQ(records.size(), 1);
    // Records are captured as kind|method|title|content; the empty third field means there was no
    // title.
    EXPECT_TRUE(records.first().startsWith("OssTokenManager|getOssUrl||"));
    EXPECT_TRUE(records.first().contains("stsModel是否为空:true"));
    expectNoSecrets(logs);
}

TEST_F(OssTokenTest, CredentialsAreDroppedOnClearAndOnUserChange) {
    ASSERT_TRUE(runTask(tokens->getStsModel()));
    tokens->clear();
    EXPECT_FALSE(tokens->hasCredentials());
    ASSERT_TRUE(runTask(tokens->getStsModel()));
    EXPECT_EQ(stsRequests(), 2);
    // The same user object stays installed and only its id changes. Nobody calls clear(), so the
    // manager has to notice the change on its next call.
    user.id = "someone-else";
    ASSERT_TRUE(runTask(tokens->getStsModel()));
    EXPECT_EQ(stsRequests(), 3);
}

TEST_F(OssTokenTest, ForcedRefreshReplacesTheCache) {
    ASSERT_TRUE(runTask(tokens->getStsModel()));
    // Without the second argument the same two calls make one request, as
    // RefreshRulesFollowTheExpiry shows; with it the cached credentials are passed over.
    ASSERT_TRUE(runTask(tokens->getOssUrl("k.png", true)));
    EXPECT_EQ(stsRequests(), 2);
}

}  // namespace
}  // namespace vorlen::test
