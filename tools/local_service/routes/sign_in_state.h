#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <optional>

namespace vorlen::local {

/// The sign-in endpoints' state: issued SMS codes, QR codes and their scans, signed-in users.
struct SignInState {
    enum class Scan { pending, confirmed, expired, stopped, unbound };

    /// The private key that opens the captcha parameter; a throwaway pair is made on first use
    /// when none is configured (tests read `publicKeyPem` then).
    QByteArray privateKeyPem;
    QByteArray publicKeyPem;
    /// A code every SMS request issues (a setting of the service for manual runs); when empty
    /// each request issues a fresh random one.
    QString fixedSmsCode;
    /// The code last issued per phone number.
    QHash<QString, QString> issuedCodes;
    QSet<QString> usedNonces;
    /// How far "exp" may lie from the service's clock, in seconds.
    qint64 captchaWindowSeconds = 300;

    /// App QR codes by "unique_id"; "expire_ttl" is left out of the answer when unset.
    QHash<QString, Scan> appScans;
    std::optional<int> appExpireTtl = 60;
    /// WeChat codes by "scene_str"; "expire_seconds" is left out when unset.
    QHash<QString, Scan> wechatScans;
    std::optional<int> wechatExpireSeconds = 60;
    /// The identity an unbound WeChat scan answers.
    QString wechatUnionid = QStringLiteral("union-1");

    /// Signed-in users by token.
    QHash<QString, QJsonObject> users;
    int nextId = 1;
};

}  // namespace vorlen::local
