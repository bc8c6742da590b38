/*
 * Builds the JSON body of an SMS-code request. The server-aligned time and a new random nonce are
 * written with the phone number into one text, which is then sealed with RSA. If sealing fails, no
 * body is returned.
 */
#include "account/aes_auth_code_model.h"

#include "foundation/http/time_util.h"
#include "foundation/rsa_encryptor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace vorlen {

AesAuthCodeModel AesAuthCodeModel::from(const QString& phone) {
    return AesAuthCodeModel{phone};
}

QString AesAuthCodeModel::plainCaptcha(qint64 expSeconds, const QString& nonce) const {
    // QJsonObject sorts its keys; the server expects phone, exp, nonce in this order.
    const auto quoted = [](const QString& text) {
        // Qt writes the text as a one-element array and the brackets are cut off, leaving a
        // quoted, escaped JSON string: ab becomes ["ab"] and then "ab".
        const QByteArray a = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(a.mid(1, a.size() - 2));
    };
    // One arg() call fills all three places together, so a %2 inside the phone text is not
    // replaced.
    return QStringLiteral("{\"phone\":%1,\"exp\":%2,\"nonce\":%3}")
        .arg(quoted(phone), QString::number(expSeconds), quoted(nonce));
}

std::optional<QJsonObject> AesAuthCodeModel::toAesJson(const QByteArray& publicKeyPem) const {
    // Milliseconds to whole seconds: 1999 gives 1.
    const QString plain = plainCaptcha(TimeUtil::instance().nowTimestamp() / 1000, generateRandomString());
    const std::optional<QString> sealed =
        publicKeyPem.isEmpty() ? RSAEncryptor::encrypt(plain) : RSAEncryptor::encrypt(plain, publicKeyPem);
    if (!sealed) {
        return std::nullopt;
    }
    return QJsonObject{{QStringLiteral("phone"), phone}, {QStringLiteral("captcha_verify_param"), *sealed}};
}

QString AesAuthCodeModel::generateRandomString() {
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    QString out;
    for (int i = 0; i < 6; ++i) {
        out += alphabet.at(static_cast<int>(QRandomGenerator::system()->bounded(alphabet.size())));
    }
    return out;
}

}  // namespace vorlen
