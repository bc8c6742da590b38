// The window's stores over a data folder of their own, the user "u1" signed in, a throwaway client
// key pair (the service seals the vault key with its public half), against the local service.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/offline/crypto_offline_vault_sealer.h"
#include "foundation/app_storage_util.h"
#include "foundation/crypto_util.h"
#include "foundation/http/dio_manager.h"
#include "foundation/key_value_store.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/note_service_state.h"
#include "local_service/routes/transfer_state.h"
#include "local_service/routes/vault_state.h"
#include "safety_box/safety_box_apis.h"
#include "support/local_service_fixture.h"
#include "support/recording_toast_notifier.h"
#include "support/services_fixture.h"
#include "support/test_support.h"

namespace vorlen::test {

// A file that cannot be opened gives an empty array, the same result as an empty file, so the
// caller cannot tell the two apart.
inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// A 2048-bit RSA pair made once per run.
struct BoxKeyPair {
    QByteArray privatePem;
    QByteArray publicPem;

    // The pair is built on the first call and then reused by the whole test process, because
    // generating an RSA key is slow. The initialisation of a local static is thread-safe, and
    // callers get a const reference that stays valid until the program ends.
    static const BoxKeyPair& shared() {
        static const BoxKeyPair pair = [] {
            BoxKeyPair p;
            std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
            auto text = [](auto write) {
                std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
                write(bio.get());
                char* data = nullptr;
                const long n = BIO_get_mem_data(bio.get(), &data);
                // BIO_get_mem_data hands back a pointer into the BIO's own buffer, which is freed
                // when this lambda returns. The QByteArray has to copy the bytes here.
                return QByteArray(data, static_cast<qsizetype>(n));
            };
            p.privatePem = text([&](BIO* b) {
                // With no cipher and no passphrase the private key is written as plain PEM, so
                // whoever loads the file needs no password.
                PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
            });
            p.publicPem = text([&](BIO* b) { PEM_write_bio_PUBKEY(b, key.get()); });
            return p;
        }();
        return pair;
    }
};

class SafetyBoxTest : public LocalServiceTest {
protected:
    // The order matters: the temporary home exists before storage opens, and the stores are
    // current before the user is installed and the database is asked for. A failed ASSERT in here
    // makes gtest skip the test body but still run TearDown, which copes with members that are
    // still null.
    void SetUp() override {
        LocalServiceTest::SetUp();
        home = std::make_unique<TempHome>();
        AppStorageUtil::init();
        DioManager::getInstance().setBaseUrl(Environment::instance().baseHost());
        services =
            std::make_unique<ServicesFixture>(AppEnvironment::test, home->path() + QStringLiteral("/tavo"));
        services->services.makeCurrent();
        db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>(QStringLiteral("u1"), 1));
        ASSERT_NE(services->services.noteStore().myDB(), nullptr);
        QFile key(keys.filePath(QStringLiteral("client.pem")));
        ASSERT_TRUE(key.open(QIODevice::WriteOnly));
        key.write(BoxKeyPair::shared().privatePem);
        // Closing flushes the buffered PEM to disk before the environment variable names the file.
        key.close();
        qputenv("VORLEN_CLIENT_PRIVATE_KEY_FILE", key.fileName().toUtf8());
        // The client gets the private half through the environment variable above and the service
        // gets the public half here. Both must come from the same pair, or the client could not
        // open the vault key sealed for it.
        service->state<local::TransferState>().clientPublicKeyPem = BoxKeyPair::shared().publicPem;
        // The sealer holds its key in static state, so a key left by an earlier test would
        // otherwise still count as held.
        db::CryptoOfflineVaultSealer::dropKey();
        apis = std::make_unique<safety_box::SafetyBoxApis>(DioManager::getInstance());
    }
    // Releases in dependency order: the API object goes before the services, and storage is closed
    // before the home folder under it is removed.
    void TearDown() override {
        apis.reset();
        db::CryptoOfflineVaultSealer::dropKey();
        qunsetenv("VORLEN_CLIENT_PRIVATE_KEY_FILE");
        services.reset();
        db::DbCurrentUser::install(nullptr);
        LocalServiceTest::TearDown();
        AppStorageUtil::close();
        home.reset();
    }

    /// The service's user of this client (every request carries the same token).
    [[nodiscard]] QString boxUser() { return local::CoherentState::userOf(*service, tokenSent()); }
    // Once the request log is empty, as after clearRequests(), the token is taken from the
    // client's default headers instead of the last request, so boxUser() and userKey() work at
    // either moment.
    [[nodiscard]] QByteArray tokenSent() const {
        const auto sent = service->requests();
        return sent.empty() ? headerValue(DioManager::getInstance().defaultHeaders(), "token")
                            : sent.back().header("token");
    }
    [[nodiscard]] QByteArray userKey() { return service->state<local::VaultState>().keyOf(boxUser()); }

    /// A box note as the server stores it: content and attachments sealed under one fresh nonce.
    QJsonObject sealedNote(const QString& uid, const QJsonArray& content, const QJsonArray& attachments = {},
                           qint64 updateTime = 1711334300, const QString& type = QStringLiteral("text")) {
        const QByteArray key = userKey();
        QByteArray nonce(12, '\0');
        // The nonce is computed, not random, so a run can be repeated exactly. For "b1" at the
        // default time, 1711334300 % 251 is 236, so the first byte is 62 + 236 = 298, kept as 42,
        // and the next is 49.
        for (int i = 0; i < 12; ++i) {
            nonce[i] = char(uid.size() * 31 + i * 7 + updateTime % 251);
        }
        QJsonObject note{{"unique_id", uid},
                         {"type", type},
                         {"status", 1},
                         {"is_vault", 1},
                         {"create_time", updateTime},
                         {"update_time", updateTime},
                         {"nonce", QString::fromLatin1(nonce.toBase64())}};
        note.insert("secret_content",
                    *local::vaultSeal(key, nonce, QJsonDocument(content).toJson(QJsonDocument::Compact)));
        // A note without attachments gets no secret_attachment field at all, rather than a sealed
        // empty list.
        if (!attachments.isEmpty()) {
            note.insert(
                "secret_attachment",
                *local::vaultSeal(key, nonce, QJsonDocument(attachments).toJson(QJsonDocument::Compact)));
        }
        return note;
    }
    // Files the note under the user that the current token belongs to. Serving the same unique_id
    // again replaces the earlier note.
    void serve(const QJsonObject& note) {
        service->state<local::CoherentState>().notes[boxUser()][note.value("unique_id").toString()] = note;
    }
    [[nodiscard]] int sent(const QString& path) const {
        return static_cast<int>(service->requestsTo(path).size());
    }
    // Matches a part of the recorded call, so the text may be surrounded by whatever else the
    // notifier records.
    [[nodiscard]] bool toasted(const QString& text) const {
        for (const QString& call : toasts.calls) {
            if (call.contains(text)) {
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<TempHome> home;
    std::unique_ptr<ServicesFixture> services;
    std::unique_ptr<safety_box::SafetyBoxApis> apis;
    // Removed when the fixture object is destroyed, which is after TearDown has unset the variable
    // that names the key file.
    QTemporaryDir keys;
    RecordingToastNotifier toasts;
};

}  // namespace vorlen::test
