#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

#include "foundation/crypto_util.h"
#include "foundation/local_log.h"
#include "foundation/rsa_encryptor.h"
#include "support/test_support.h"

using namespace vorlen;

namespace {

const QString kPlain = QStringLiteral("保险箱里的笔记 note text");

QByteArray keyOf(int size) {
    return CryptoUtil::randomBytes(size);
}

TEST(CryptoTest, AesGcmRoundTripsForEveryKeySize) {
    for (int size : {16, 24, 32}) {
        const QByteArray key = keyOf(size);
        const auto sealed = CryptoUtil::aesGcmEncryptSync(kPlain, key);
        ASSERT_TRUE(sealed.has_value()) << size;
        EXPECT_EQ(QByteArray::fromBase64(sealed->nonce.toLatin1()).size(), 12);
        EXPECT_EQ(QByteArray::fromBase64(sealed->cipherText.toLatin1()).size(), kPlain.toUtf8().size() + 16);
        EXPECT_EQ(CryptoUtil::aesDecrypt(sealed->cipherText, key, sealed->nonce), kPlain);
    }
    EXPECT_FALSE(CryptoUtil::aesGcmEncryptSync(kPlain, keyOf(20)).has_value());
}

TEST(CryptoTest, MatchesTheStandardGcmVectorAndTheWireFormat) {
    // AES-128-GCM, zero key and nonce, 16 zero bytes: the published test vector.
    const QByteArray key(16, '\0');
    const QString nonce = QString::fromLatin1(QByteArray(12, '\0').toBase64());
    const auto sealed = CryptoUtil::aesGcmEncryptSync(QString(16, QChar(0)), key, nonce);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(QByteArray::fromBase64(sealed->cipherText.toLatin1()).toHex(),
              QByteArray("0388dace60b6a392f328c2b971b2fe78ab6e47d42cec13bdf53a67b21257bddf"));
    EXPECT_EQ(sealed->nonce, nonce);
}

TEST(CryptoTest, GivenNonceIsDeterministicAndAbsentNonceIsFreshEachTime) {
    const QByteArray key = keyOf(32);
    const auto a = CryptoUtil::aesGcmEncryptSync(kPlain, key);
    const auto b = CryptoUtil::aesGcmEncryptSync(kPlain, key);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->nonce, b->nonce);
    EXPECT_NE(a->cipherText, b->cipherText);
    const auto again = CryptoUtil::aesGcmEncryptSync(kPlain, key, a->nonce);
    EXPECT_EQ(again->cipherText, a->cipherText);
    EXPECT_FALSE(CryptoUtil::aesGcmEncryptSync(kPlain, key, QStringLiteral("AAAA")).has_value());
}

TEST(CryptoTest, DecryptFailuresGiveAbsentAndOneLogLineWithoutSecrets) {
    const QByteArray key = keyOf(32);
    const auto sealed = *CryptoUtil::aesGcmEncryptSync(kPlain, key);
    QByteArray tampered = QByteArray::fromBase64(sealed.cipherText.toLatin1());
    tampered[tampered.size() - 1] = static_cast<char>(tampered.back() ^ 0x01);
    const QString otherNonce = QString::fromLatin1(CryptoUtil::randomBytes(12).toBase64());

    struct Case {
        const char* name;
        QString cipherText;
        QByteArray key;
        QString nonce;
    };
    const Case cases[] = {
        {"tampered last byte", QString::fromLatin1(tampered.toBase64()), key, sealed.nonce},
        {"bad Base64", QStringLiteral("@@not base64@@"), key, sealed.nonce},
        {"bad nonce Base64", sealed.cipherText, key, QStringLiteral("%%%")},
        {"wrong key", sealed.cipherText, keyOf(32), sealed.nonce},
        {"wrong key size", sealed.cipherText, keyOf(17), sealed.nonce},
        {"wrong nonce", sealed.cipherText, key, otherNonce},
        {"too short", QStringLiteral("AAAA"), key, sealed.nonce},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_FALSE(CryptoUtil::aesDecrypt(c.cipherText, c.key, c.nonce).has_value()) << c.name;
        EXPECT_EQ(log.lines().size(), 1) << c.name;
        EXPECT_EQ(log.count(LogLevel::Error), 1) << c.name;
        EXPECT_FALSE(log.contains(kPlain)) << c.name;
        EXPECT_FALSE(log.contains(QString::fromLatin1(key.toBase64()))) << c.name;
        EXPECT_FALSE(log.contains(QString::fromLatin1(key.toHex()))) << c.name;
    }
    LogCapture log;
    EXPECT_FALSE(CryptoUtil::aesDecrypt(QString(), key, sealed.nonce).has_value());
    EXPECT_TRUE(log.lines().isEmpty());  // nothing to decrypt is not a failure
}

TEST(CryptoTest, WorkerEncryptionGivesTheSameFormat) {
    const QByteArray key = keyOf(16);
    const auto sealed = test::runTask(CryptoUtil::aesGcmEncrypt(kPlain, key));
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(CryptoUtil::aesDecrypt(sealed->cipherText, key, sealed->nonce), kPlain);
}

TEST(CryptoTest, NoteSaveSharesOneFreshNonceBetweenContentAndAttachments) {
    const QByteArray key = keyOf(32);
    const NoteSecretInput note{QStringLiteral(R"([{"insert":"秘密\n"}])"),
                               QStringLiteral(R"([{"file_id":"f1","type":"image"}])"), std::nullopt,
                               std::nullopt};
    const auto first = CryptoUtil::encryptNoteSync(note, key);
    ASSERT_TRUE(first && first->secretContent && first->secretAttachment);
    EXPECT_EQ(CryptoUtil::aesDecrypt(*first->secretContent, key, first->nonce), note.contentJson);
    EXPECT_EQ(CryptoUtil::aesDecrypt(*first->secretAttachment, key, first->nonce), note.attachmentsJson);

    NoteSecretInput resave = note;
    resave.previousNonce = first->nonce;
    const auto second = test::runTask(CryptoUtil::encryptNote(resave, key));
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->nonce, first->nonce);  // never reused across saves

    const auto noAttachments = CryptoUtil::encryptNoteSync({note.contentJson, "[]", {}, {}}, key);
    EXPECT_FALSE(noAttachments->secretAttachment.has_value());
    const auto attachmentsOnly = CryptoUtil::encryptNoteSync({QString(), note.attachmentsJson, {}, {}}, key);
    EXPECT_FALSE(attachmentsOnly->secretContent.has_value());
    EXPECT_FALSE(attachmentsOnly->nonce.isEmpty());
}

TEST(CryptoTest, NoteWithoutPlainContentCarriesItsEarlierContentToTheNewNonce) {
    const QByteArray key = keyOf(32);
    const auto first = *CryptoUtil::encryptNoteSync({QStringLiteral("[1]"), QString(), {}, {}}, key);
    const auto second = CryptoUtil::encryptNoteSync(
        {QString(), QStringLiteral(R"([{"file_id":"f2"}])"), first.secretContent, first.nonce}, key);
    ASSERT_TRUE(second && second->secretContent);
    EXPECT_EQ(CryptoUtil::aesDecrypt(*second->secretContent, key, second->nonce), QStringLiteral("[1]"));

    LogCapture log;
    EXPECT_FALSE(
        CryptoUtil::encryptNoteSync({QString(), QString(), first.secretContent, first.nonce}, keyOf(32))
            .has_value());  // cannot carry it over: the save fails instead of losing it
}

struct KeyPair {
    QByteArray privatePem;  // PKCS#1
    QByteArray publicPem;   // SubjectPublicKeyInfo
};

// A throwaway key pair for this run only.
KeyPair generateKeyPair() {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(EVP_RSA_gen(2048), EVP_PKEY_free);
    KeyPair pair;
    std::unique_ptr<BIO, decltype(&BIO_free)> priv(BIO_new(BIO_s_mem()), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> pub(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey_traditional(priv.get(), pkey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    PEM_write_bio_PUBKEY(pub.get(), pkey.get());
    char* data = nullptr;
    long size = BIO_get_mem_data(priv.get(), &data);
    pair.privatePem = QByteArray(data, size);
    size = BIO_get_mem_data(pub.get(), &data);
    pair.publicPem = QByteArray(data, size);
    return pair;
}

// Encrypts independently of the code under test, with the given OAEP hash.
QString encryptWith(const QByteArray& publicPem, const QByteArray& plain, const EVP_MD* md) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(publicPem.constData(), publicPem.size()),
                                                  BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr),
                                                                    EVP_PKEY_CTX_free);
    EVP_PKEY_encrypt_init(ctx.get());
    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING);
    EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), md);
    EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), md);
    size_t size = 512;
    QByteArray out(512, '\0');
    EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size,
                     reinterpret_cast<const unsigned char*>(plain.constData()), plain.size());
    out.resize(static_cast<qsizetype>(size));
    return QString::fromLatin1(out.toBase64());
}

class RsaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { _pair = new KeyPair(generateKeyPair()); }
    static void TearDownTestSuite() { delete _pair; }
    static KeyPair* _pair;
};
KeyPair* RsaTest::_pair = nullptr;

TEST_F(RsaTest, DecryptsOaepSha256FromTheTestKeyPair) {
    ASSERT_TRUE(_pair->privatePem.startsWith("-----BEGIN RSA PRIVATE KEY-----"));
    const QByteArray aesKey = CryptoUtil::randomBytes(32);
    EXPECT_EQ(CryptoUtil::rsaDecrypt(encryptWith(_pair->publicPem, aesKey, EVP_sha256()), _pair->privatePem),
              aesKey);

    const auto sent = RSAEncryptor::encrypt(QStringLiteral("13800000000"), _pair->publicPem);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(CryptoUtil::rsaDecrypt(*sent, _pair->privatePem), QByteArray("13800000000"));
}

TEST_F(RsaTest, FailuresGiveAbsentAndOneLogLine) {
    const KeyPair other = generateKeyPair();
    const QString sha1 = encryptWith(_pair->publicPem, "k", EVP_sha1());
    const QString good = encryptWith(_pair->publicPem, "k", EVP_sha256());
    struct Case {
        const char* name;
        QString data;
        QByteArray pem;
    };
    const Case cases[] = {{"other hash", sha1, _pair->privatePem},
                          {"wrong key", good, other.privatePem},
                          {"bad Base64", QStringLiteral("!!"), _pair->privatePem},
                          {"garbage key", good, QByteArray("-----BEGIN RSA PRIVATE KEY-----\nAAAA\n")}};
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_FALSE(CryptoUtil::rsaDecrypt(c.data, c.pem).has_value()) << c.name;
        EXPECT_EQ(log.count(LogLevel::Error), 1) << c.name;
    }
    EXPECT_FALSE(RSAEncryptor::encrypt(QStringLiteral("x"), QByteArray("not a key")).has_value());
}

TEST_F(RsaTest, ConfiguredKeysComeFromFilesNamedByTheEnvironment) {
    QTemporaryDir dir;
    const auto writeFile = [&](const QString& name, const QByteArray& content) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    };
    qputenv("VORLEN_CLIENT_PRIVATE_KEY_FILE", writeFile("client.pem", _pair->privatePem).toUtf8());
    qputenv("VORLEN_SERVER_PUBLIC_KEY_FILE", writeFile("server.pem", _pair->publicPem).toUtf8());
    const auto sent = RSAEncryptor::encrypt(QStringLiteral("value"));
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(CryptoUtil::rsaDecrypt(*sent), QByteArray("value"));

    qputenv("VORLEN_CLIENT_PRIVATE_KEY_FILE", dir.filePath("missing.pem").toUtf8());
    EXPECT_FALSE(CryptoUtil::rsaDecrypt(*sent).has_value());
    qunsetenv("VORLEN_CLIENT_PRIVATE_KEY_FILE");
    qunsetenv("VORLEN_SERVER_PUBLIC_KEY_FILE");
}

}  // namespace
