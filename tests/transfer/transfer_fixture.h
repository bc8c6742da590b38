/*
 * Builds the surroundings of one transfer test and takes them down again. SetUp creates a
 * temporary home, the local service, a key pair and a credentials cache, and hands their addresses
 * to process-wide singletons; TearDown resets those singletons before the objects die. Tests steer
 * the service through state() and read the outcome from stsRequests(), the captured records and
 * the logs.
 */
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonObject>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "foundation/app_storage_util.h"
#include "foundation/data_paths.h"
#include "foundation/environment.h"
#include "foundation/local_log.h"
#include "foundation/user_session.h"
#include "local_service/local_service.h"
#include "local_service/routes/transfer_state.h"
#include "models/current_user_provider.h"
#include "support/local_service_fixture.h"
#include "support/test_support.h"
#include "transfer/oss_client.h"
#include "transfer/oss_token_manager.h"
#include "transfer/transfer_records.h"

namespace vorlen::test {

/// A throwaway RSA pair: the client's private key (PKCS#1 PEM) and its public key for the service.
struct TestKeyPair {
    QByteArray privatePem;
    QByteArray publicPem;

    // The static local is initialised once, on the first call, even with several threads. Later
    // calls return the same pair, so the cost of generating a 2048-bit key is paid once per
    // process.
    static const TestKeyPair& shared() {
        static const TestKeyPair pair = [] {
            TestKeyPair p;
            std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
            // Runs a PEM writer against a memory BIO and returns what it wrote.
            auto text = [](auto write) {
                std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
                write(bio.get());
                char* data = nullptr;
                const long n = BIO_get_mem_data(bio.get(), &data);
                // The pointer leads into the BIO's own buffer, so the bytes are copied before the
                // BIO is freed on return.
                return QByteArray(data, static_cast<qsizetype>(n));
            };
            p.privatePem = text([&](BIO* b) {
                // The traditional writer gives PKCS#1; the plain PEM_write_bio_PrivateKey would
                // give PKCS#8. No cipher is passed, so the key is written unencrypted.
                PEM_write_bio_PrivateKey_traditional(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
            });
            p.publicPem = text([&](BIO* b) { PEM_write_bio_PUBKEY(b, key.get()); });
            return p;
        }();
        return pair;
    }
};

// One object answers for both interfaces, so the session and the current user agree. Every call
// reads the public fields anew: a test that changes id or tokenValue acts as another user from the
// next call on, while the number 7 and the namespace stay.
class TransferUser final : public UserSession, public CurrentUserProvider {
public:
    QString token() const override { return tokenValue; }
    std::optional<QJsonObject> userInfo() const override {
        return QJsonObject{{"user_id_number", 7}, {"user_id", id}, {"namespace", "ns"}};
    }
    QCoro::Task<> exitLogin() override { co_return; }
    QString userId() const override { return id; }
    QString nameSpace() const override { return QStringLiteral("ns"); }
    QString storedUserId() const override { return id; }

    QString tokenValue = QStringLiteral("secret-sign-in-token-123");
    QString id = QStringLiteral("u7");
};

/// HOME, the note store, the local service with its storage and CDN, a signed-in user, a fresh
/// credentials cache opened with a throwaway key, and every remote record captured.
class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = std::make_unique<TempHome>();
        auto& m = db::DBManager::instance();
        // The manager is shared by the whole process, so a database left open by an earlier test
        // is closed before the environment is chosen.
        m.close();
        m.setEnvironment(QStringLiteral("test"));
        // Must match TransferUser's id and number and the folder used by userHome(), or rows and
        // files would belong to different users.
        db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>(QStringLiteral("u7"), 7));
        AppStorageUtil::init();
        service = std::make_unique<local::LocalService>();
        // A fatal failure here leaves SetUp at once. GoogleTest then skips the test body but still
        // runs TearDown, where resetting the empty tokens pointer does nothing.
        ASSERT_NE(service->listenRoles(), 0);
        // The service needs the public half before the first credentials request; the manager gets
        // the matching private half below.
        state().clientPublicKeyPem = TestKeyPair::shared().publicPem;
        Environment::instance().setHosts(AppEnvironment::test, roleHosts(*service));
        Environment::instance().setCurrent(AppEnvironment::test);
        UserSession::setInstance(&user);
        CurrentUserProvider::setInstance(&user);
        tokens = std::make_unique<OssTokenManager>();
        tokens->setPrivateKeyPem(TestKeyPair::shared().privatePem);
        tokens->setTimings(15000, 20);
        OssTokenManager::setInstance(tokens.get());
        // Storage requests go to the local service under /oss, so behaviours for uploads are
        // registered on paths that begin with /oss/.
        OssClient::setOriginOverride(service->baseUrl() + QStringLiteral("/oss"));
        // The sink captures this, so TearDown has to remove it before the fixture goes. A missing
        // title is stored as an empty field.
        TransferRecords::setSink([this](const QString& kind, const QString& method,
                                        const std::optional<QString>& title, const QString& content) {
            records.append(kind + "|" + method + "|" + title.value_or(QString()) + "|" + content);
        });
    }
    // Globals are cleared before the objects they point to are destroyed. The home goes last,
    // after the database and the storage are closed.
    void TearDown() override {
        TransferRecords::setSink({});
        OssClient::setOriginOverride(QString());
        OssTokenManager::setInstance(nullptr);
        tokens.reset();
        UserSession::setInstance(nullptr);
        CurrentUserProvider::setInstance(nullptr);
        service.reset();
        db::DBManager::instance().close();
        db::DbCurrentUser::install(nullptr);
        AppStorageUtil::close();
        home.reset();
    }

    // A reference to the live state: what a test writes here shapes the answers to its next
    // requests.
    local::TransferState& state() { return service->state<local::TransferState>(); }
    int stsRequests() const { return static_cast<int>(service->requestsTo("/v1/file/get-sts-token").size()); }
    /// The signed-in user's data folder.
    QString userHome() const { return DataPaths::mediaRoot(QStringLiteral("u7")); }
    // Creates missing folders and replaces an existing file. The QFile closes as it goes out of
    // scope, so the bytes are in the file when the caller goes on.
    QString writeFile(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Byte i depends on i alone, so pattern(n).left(k) equals pattern(k) and can stand for a
    // partly uploaded object. The i / 7 term keeps the bytes from repeating every 256: byte 7 is
    // (917 + 1) & 0xFF = 150.
    static QByteArray pattern(qint64 size) {
        QByteArray b(size, '\0');
        for (qint64 i = 0; i < size; ++i) {
            b[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
        }
        return b;
    }
    /// No captured log line or remote record holds a credential.
    void expectNoSecrets(const LogCapture& logs) {
        // The values are read at the time of the call. An empty one would fail the check, since
        // every text contains the empty string.
        const QStringList secrets{user.tokenValue, state().accessSecret, state().stsToken, state().signKey};
        const QString text = logs.joined() + records.join("\n");
        for (const QString& s : secrets) {
            EXPECT_FALSE(text.contains(s)) << s.toStdString() << " leaked in: " << text.toStdString();
        }
    }

    std::unique_ptr<TempHome> home;
    std::unique_ptr<local::LocalService> service;
    std::unique_ptr<OssTokenManager> tokens;
    TransferUser user;
    QStringList records;
};

}  // namespace vorlen::test
