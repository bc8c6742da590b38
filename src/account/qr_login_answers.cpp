/*
 * Turns the server's answers about QR codes into typed values whose fields may each be absent. The
 * strict reader gathers errors while the fields are read, and a single check at the end decides
 * whether the whole answer is kept.
 */
#include "account/qr_login_answers.h"

#include "foundation/json_util.h"

namespace vorlen {

std::optional<QRGenerate> QRGenerate::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    QRGenerate g;
    g.expireTtl = r.strictInt(QStringLiteral("expire_ttl"));
    g.qrcodeUrl = r.strictString(QStringLiteral("qrcode_url"));
    g.uniqueId = r.strictString(QStringLiteral("unique_id"));
    // One badly typed field discards everything, so callers never receive a half-read code.
    if (r.error()) {
        return std::nullopt;
    }
    return g;
}

// Absent fields are left out instead of being written as null, so an empty value gives an empty
// object.
QJsonObject QRGenerate::toJson() const {
    QJsonObject o;
    if (expireTtl) {
        o.insert(QStringLiteral("expire_ttl"), *expireTtl);
    }
    if (qrcodeUrl) {
        o.insert(QStringLiteral("qrcode_url"), *qrcodeUrl);
    }
    if (uniqueId) {
        o.insert(QStringLiteral("unique_id"), *uniqueId);
    }
    return o;
}

std::optional<WechatLoginQrCode> WechatLoginQrCode::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    WechatLoginQrCode c;
    c.id = r.strictInt(QStringLiteral("id"));
    c.sceneStr = r.strictString(QStringLiteral("scene_str"));
    c.ticket = r.strictString(QStringLiteral("ticket"));
    c.expireSeconds = r.strictInt(QStringLiteral("expire_seconds"));
    c.url = r.strictString(QStringLiteral("url"));
    c.unionid = r.strictString(QStringLiteral("unionid"));
    c.createdAt = r.strictString(QStringLiteral("created_at"));
    if (r.error()) {
        return std::nullopt;
    }
    return c;
}

}  // namespace vorlen
