#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace vorlen::local {

class LocalService;
struct Reply;
struct Request;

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
    /// Users of the tokens kept in the data file, by the token's SHA-256: the file never holds
    /// a token itself.
    QHash<QByteArray, QJsonObject> keptUsers;
    int nextId = 1;
    /// Writes a fresh sign-in to the data file (set when the service keeps one).
    std::function<void(const QByteArray& tokenHash, const QJsonObject& user)> keep;

    [[nodiscard]] static QByteArray tokenHash(const QString& token);
    /// The user `token` signs in, in memory or kept in the data file.
    [[nodiscard]] std::optional<QJsonObject> userOf(const QString& token) const;
    /// Every known user record (one per token, so a user may repeat).
    [[nodiscard]] QList<QJsonObject> allUsers() const;
    /// Records a sign-in and keeps it when the service has a data file.
    void addUser(const QString& token, const QJsonObject& user);
};

/// The sign-in's SMS-code request (captcha check, issued code); the safety box's reset asks the same.
Reply requestSmsCode(LocalService& s, const Request& r);

}  // namespace vorlen::local
