/*
 * Converts storage credentials between JSON and the two model types, and judges how long the
 * opened ones last. Both fromJson() methods read through stringMember() and give a model only when
 * every member they ask for is a string. The expiry stays as text in the model: expiresAtMs()
 * parses it anew on each call, and the two expiry checks compare the result with Clock.
 */
#include "transfer/sts_model.h"

#include <QDateTime>
#include <QHash>

#include "foundation/clock.h"

namespace vorlen {

namespace {

std::optional<QString> stringMember(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    // An empty string passes; null, a number or a missing key gives nullopt, so callers can tell
    // absent from empty.
    if (!v.isString()) {
        return std::nullopt;
    }
    return v.toString();
}

constexpr qint64 kEarlyExpiryMs = 120 * 1000;

}  // namespace

std::optional<EncryptedStsModel> EncryptedStsModel::fromJson(const QJsonObject& json) {
    const auto c = stringMember(json, "ciphertext");
    const auto n = stringMember(json, "nonce");
    const auto a = stringMember(json, "aes");
    if (!c || !n || !a) {
        return std::nullopt;
    }
    return EncryptedStsModel{*c, *n, *a};
}

QJsonObject EncryptedStsModel::toJson() const {
    return QJsonObject{{"ciphertext", ciphertext}, {"nonce", nonce}, {"aes", aes}};
}

std::optional<StsModel> StsModel::fromJson(const QJsonObject& json) {
    StsModel m;
    // The pointers aim into the local m, so the loop fills the struct in place and a failure part
    // way discards it whole.
    const std::pair<const char*, QString*> members[] = {
        {"bucket", &m.bucket},
        {"region", &m.region},
        {"access_key", &m.accessKey},
        {"access_secret", &m.accessSecret},
        {"sts_token", &m.stsToken},
        {"expiration", &m.expiration},
        {"cdn", &m.cdn},
        {"sign_key", &m.signKey},
    };
    for (const auto& [key, target] : members) {
        const auto v = stringMember(json, key);
        if (!v) {
            return std::nullopt;
        }
        *target = *v;
    }
    return m;
}

QJsonObject StsModel::toJson() const {
    // Insertion order is not kept by QJsonObject; the key set is what peers read.
    return QJsonObject{{"bucket", bucket},        {"region", region},
                       {"access_key", accessKey}, {"access_secret", accessSecret},
                       {"sts_token", stsToken},   {"expiration", expiration},
                       {"sign_key", signKey},     {"cdn", cdn}};
}

std::optional<qint64> StsModel::expiresAtMs() const {
    // Text ending in Z is read as UTC, text without an offset as local time.
    QDateTime t = QDateTime::fromString(expiration, Qt::ISODateWithMs);
    if (!t.isValid()) {
        t = QDateTime::fromString(expiration, Qt::ISODate);
    }
    if (!t.isValid()) {
        return std::nullopt;
    }
    return t.toMSecsSinceEpoch();
}

bool StsModel::isExpired() const {
    const auto at = expiresAtMs();
    // With an expiry at 1,000,000 ms the bound is 880,000: at 880,000 the credentials still count
    // as valid, at 880,001 as expired.
    return !at || Clock::instance().nowMs() > *at - kEarlyExpiryMs;
}

bool StsModel::isPastExpiration() const {
    const auto at = expiresAtMs();
    return !at || Clock::instance().nowMs() > *at;
}

// Covers the same six members as operator==, since equal models must hash alike; adding cdn or
// signKey here alone would break that.
size_t qHash(const StsModel& m, size_t seed) {
    return qHashMulti(seed, m.bucket, m.region, m.accessKey, m.accessSecret, m.stsToken, m.expiration);
}

size_t qHash(const EncryptedStsModel& m, size_t seed) {
    return qHashMulti(seed, m.ciphertext, m.nonce, m.aes);
}

}  // namespace vorlen
