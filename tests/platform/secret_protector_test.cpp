/*
 * Checks that SecretProtector encrypts with a key kept in a file, so that protectors created on
 * the same path can read each other's blobs and those on another path can't. Failures, such as a
 * damaged blob or a key file with loose permissions, come back as an empty optional and not as an
 * exception.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/secret_protector.h"

using namespace vorlen;

namespace {

TEST(SecretProtectorTest, RoundTripsWithAPrivateKeyFileAndHidesThePlainText) {
    QTemporaryDir dir;
    const QString keyPath = dir.filePath(QStringLiteral("k.key"));
    auto protector = SecretProtector::create(keyPath);
    const QByteArray secret("token-3f9a77c1");
    const auto blob = protector->protect(secret);
    ASSERT_TRUE(blob.has_value());
    EXPECT_FALSE(blob->contains(secret));
    // Equal blobs would reveal that the same secret was stored twice.
    EXPECT_NE(*blob, *protector->protect(secret));  // a fresh nonce each time

    // A second protector (another window) reads the same key file.
    auto other = SecretProtector::create(keyPath);
    EXPECT_EQ(other->unprotect(*blob), std::optional<QByteArray>(secret));

    // The key file didn't exist before, so it was created with 32 bytes and without access for
    // group or others.
    EXPECT_EQ(QFileInfo(keyPath).size(), 32);
    EXPECT_EQ(QFile::permissions(keyPath) & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                             QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
}

TEST(SecretProtectorTest, DamagedBlobsAndForeignKeysGiveAbsent) {
    QTemporaryDir dir;
    auto protector = SecretProtector::create(dir.filePath(QStringLiteral("a.key")));
    auto stranger = SecretProtector::create(dir.filePath(QStringLiteral("b.key")));
    QByteArray blob = *protector->protect("secret");
    EXPECT_FALSE(stranger->unprotect(blob).has_value());
    QByteArray tampered = blob;
    // Flips one bit of the last byte, so the length is right and just the integrity check can
    // notice it.
    tampered[tampered.size() - 1] = static_cast<char>(tampered.back() ^ 1);
    EXPECT_FALSE(protector->unprotect(tampered).has_value());
    // Too short to be a blob; the length has to be checked before any part is read.
    EXPECT_FALSE(protector->unprotect(QByteArray("short")).has_value());
    EXPECT_FALSE(protector->unprotect(QByteArray()).has_value());
}

TEST(SecretProtectorTest, RefusesAKeyFileOthersCanRead) {
    QTemporaryDir dir;
    const QString keyPath = dir.filePath(QStringLiteral("open.key"));
    QFile file(keyPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is that of a valid key, so the refusal comes from the permissions alone.
    file.write(QByteArray(32, 'k'));
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    auto protector = SecretProtector::create(keyPath);
    EXPECT_FALSE(protector->protect("secret").has_value());
}

}  // namespace
