// Sign-in: SMS codes behind an encrypted captcha parameter, phone login, app and WeChat QR
// codes with their scans, WeChat phone binding and the current user's profile.
#include "local_service/local_service.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/settings_state.h"
#include "local_service/routes/sign_in_state.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

namespace vorlen::local {
namespace {

using Scan = SignInState::Scan;

// A tiny grey-scale PNG standing in for every QR picture.
constexpr const char* kQrPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAB0AAAAdCAAAAABz+DjTAAAAoUlEQVR42n2TCQ4DMQwC+f+nadWuzZhKjaI9fAOJ9F7+7HnJ83Rsj3t/"
    "H+faEp0kj3/"
    "3BqKwURw9rfTRZnonNLPP8tqSQGS++T4VDcC3Zxn8g3niFqe6ckZxYUo0aRtZfEj0nWK1U9pCKsSBWbQAN76EoKBQhZQXW30aruRUnA"
    "MRf47W6RIdTIb5EU3/SSX1ZC4gRX/UxB1BWZmXRp3z9b8AdlI+0OMMUvwAAAAASUVORK5CYII=";

// A poll answers this both for a code whose state is expired and for an id the tables don't hold,
// so a client can't tell the two apart.
constexpr int kCodeExpired = 400000;
// Has two uses: an app code that is stopped or unbound, and a WeChat scan with no phone bound yet,
// where the answer also carries the unionid that bindPhone needs.
constexpr int kCodeUnbound = 100000;
constexpr int kCodeWaiting = 100001;
constexpr int kCodeRefused = 400;

// The picture travels inside the answer, so no second request is needed. It is the same for each
// code; what tells codes apart is the "unique_id" or "scene_str" sent beside it.
QString dataUrl() {
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(kQrPngBase64);
}

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// BIO_get_mem_data only points into the BIO's own buffer. The QByteArray built here copies those
// bytes, so the text outlives the BIO.
QByteArray bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<int>(size));
}

// Does nothing once a private key is present, so a configured key is kept and its public half is
// not derived here. When generation fails both PEM texts stay as they were, rsaOpen then finds no
// key, and the next call tries again.
void ensureKeys(SignInState& st) {
    if (!st.privateKeyPem.isEmpty()) {
        return;
    }
    PKey key(EVP_RSA_gen(2048), EVP_PKEY_free);
    Bio priv(BIO_new(BIO_s_mem()), BIO_free);
    Bio pub(BIO_new(BIO_s_mem()), BIO_free);
    if (!key || !PEM_write_bio_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
        !PEM_write_bio_PUBKEY(pub.get(), key.get())) {
        return;
    }
    // Both halves are stored only after both were written, so a private key made here has its
    // matching public key beside it.
    st.privateKeyPem = bioText(priv.get());
    st.publicKeyPem = bioText(pub.get());
}

// Decrypts base64 text with RSA-OAEP; an unreadable key, a refused setting or a failed decryption
// gives nullopt.
std::optional<QByteArray> rsaOpen(const QByteArray& privatePem, const QString& base64) {
    Bio bio(BIO_new_mem_buf(privatePem.constData(), static_cast<int>(privatePem.size())), BIO_free);
    PKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!key) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                    EVP_PKEY_CTX_free);
    const QByteArray cipher = QByteArray::fromBase64(base64.toLatin1());
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) <= 0) {
        return std::nullopt;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(cipher.constData());
    size_t size = 0;
    // With a null output this call only reports the largest possible size, which is 256 bytes for
    // a 2048-bit key. The second call decrypts and sets the real length.
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &size, in, static_cast<size_t>(cipher.size())) <= 0) {
        return std::nullopt;
    }
    QByteArray plain(static_cast<int>(size), '\0');
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &size, in,
                         static_cast<size_t>(cipher.size())) <= 0) {
        return std::nullopt;
    }
    // Cuts the buffer from the upper bound to the real length; the zero bytes left behind the text
    // would otherwise make the JSON parse fail.
    plain.resize(static_cast<int>(size));
    return plain;
}

// Takes 11-digit mobile numbers whose second digit is 3 to 9: 13900000000 passes, 12900000000 does
// not. The static pattern is built once, on the first call.
bool isPhone(const QString& phone) {
    static const QRegularExpression re(QStringLiteral("^1[3-9]\\d{9}$"));
    return re.match(phone).hasMatch();
}

// The captcha parameter must open with our key and name this phone, a fresh nonce and "exp"
// within the allowed window of now.
bool captchaValid(SignInState& st, const QString& phone, const QString& param) {
    ensureKeys(st);
    // This needs ensureKeys first, since the key pair may not exist before the first request.
    const std::optional<QByteArray> plain = rsaOpen(st.privateKeyPem, param);
    if (!plain) {
        return false;
    }
    // Text that is not a JSON object becomes an empty object here, and its missing nonce then
    // fails the pattern below.
    const QJsonObject o = QJsonDocument::fromJson(*plain).object();
    const QString nonce = o.value(QStringLiteral("nonce")).toString();
    static const QRegularExpression nonceRe(QStringLiteral("^[a-z0-9]{6}$"));
    // A missing or non-integer "exp" reads as -1, far below the window, and is refused. Both ends
    // count as inside: with a window of 300 and now at 1000000, values from 999700 to 1000300
    // pass.
    const qint64 exp = o.value(QStringLiteral("exp")).toInteger(-1);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (o.value(QStringLiteral("phone")).toString() != phone || !nonceRe.match(nonce).hasMatch() ||
        st.usedNonces.contains(nonce) || exp < now - st.captchaWindowSeconds ||
        exp > now + st.captchaWindowSeconds) {
        return false;
    }
    // The nonce is spent only once each check has passed, so a refused parameter doesn't use it
    // up, while a second request with an accepted one fails.
    st.usedNonces.insert(nonce);
    return true;
}

// Kept as text because leading zeros count: four digits may be "0042". The bound 10 is exclusive,
// so each digit is 0 to 9.
QString randomDigits(int n) {
    QString s;
    for (int i = 0; i < n; ++i) {
        s += QChar(u'0' + static_cast<char16_t>(QRandomGenerator::system()->bounded(10)));
    }
    return s;
}

// A user for `phone` (the same one again for the same phone) and a fresh token for it.
QJsonObject signIn(SignInState& st, const QString& phone, const QString& unionid = {}) {
    QJsonObject user;
    // Runs to the end without a break, so the last match wins. allUsers lists the kept records
    // before those in memory, which makes a record in memory take precedence over a kept one.
    for (const QJsonObject& known : st.allUsers()) {
        if (known.value(QStringLiteral("phone")).toString() == phone) {
            user = known;
        }
    }
    // A phone seen for the first time gets its names from the counter: with nextId at 1,
    // 13900000000 becomes "user-1" in "ns1", called "用户0000" after its last four digits.
    if (user.isEmpty()) {
        const int id = st.nextId++;
        const QString uid = QStringLiteral("user-%1").arg(id);
        user = QJsonObject{{"id", id},
                           {"user_id", uid},
                           {"unique_id", uid},
                           {"username", QStringLiteral("用户") + phone.right(4)},
                           {"phone", phone},
                           {"namespace", QStringLiteral("ns%1").arg(id)},
                           {"is_show_portrait", false}};
    }
    // An empty unionid leaves a stored one alone, so a later phone login doesn't undo a WeChat
    // binding. The change goes into the record of the new token only; records under older tokens
    // are separate copies.
    if (!unionid.isEmpty()) {
        user.insert(QStringLiteral("unionid"), unionid);
    }
    // Each sign-in adds a token and removes none, so a user's earlier tokens keep working.
    const QString token = QStringLiteral("token-") + randomDigits(12);
    st.addUser(token, user);
    return QJsonObject{{"token", token}, {"user", user}};
}

Reply requestCode(LocalService& s, const Request& r) {
    SignInState& st = s.state<SignInState>();
    const QJsonObject body = r.jsonBody();
    const QString phone = body.value(QStringLiteral("phone")).toString();
    // Checked before the captcha, so a mistyped phone doesn't spend the nonce.
    if (!isPhone(phone)) {
        return Reply::envelope(kCodeRefused, QJsonValue(), QStringLiteral("手机号格式错误"));
    }
    if (!captchaValid(st, phone, body.value(QStringLiteral("captcha_verify_param")).toString())) {
        return Reply::envelope(kCodeRefused, QJsonValue(), QStringLiteral("人机验证失败"));
    }
    // Replaces the phone's previous code, so only the one issued last is accepted by phoneLogin
    // and bindPhone.
    st.issuedCodes.insert(phone, st.fixedSmsCode.isEmpty() ? randomDigits(4) : st.fixedSmsCode);
    return Reply::ok();
}

Reply phoneLogin(LocalService& s, const Request& r) {
    SignInState& st = s.state<SignInState>();
    const QJsonObject body = r.jsonBody();
    const QString phone = body.value(QStringLiteral("phone")).toString();
    const QString code = body.value(QStringLiteral("sms_code")).toString();
    // The contains test matters: for a phone without a code, value() gives an empty string, which
    // would equal an empty "sms_code".
    if (!st.issuedCodes.contains(phone) || st.issuedCodes.value(phone) != code) {
        return Reply::envelope(kCodeRefused, QJsonValue(), QStringLiteral("验证码错误"));
    }
    // A code signs in once. A wrong attempt returns earlier and leaves the code in place for
    // another try.
    st.issuedCodes.remove(phone);
    return Reply::ok(signIn(st, phone));
}

// Answers one poll for an app code from its stored state, which controlScan sets. No time is
// compared here, so "expire_ttl" alone doesn't turn a code into an expired one.
Reply appStatus(LocalService& s, const Request& r) {
    SignInState& st = s.state<SignInState>();
    const QString id = r.queryValue(QStringLiteral("unique_id"));
    if (!st.appScans.contains(id)) {
        return Reply::envelope(kCodeExpired, QJsonValue(), QStringLiteral("二维码已失效"));
    }
    switch (st.appScans.value(id)) {
        case Scan::confirmed:
            // Marked stopped before signing in, so the token is handed out by one poll only; the
            // next poll of the same id gets kCodeUnbound instead of another sign-in.
            st.appScans.insert(id, Scan::stopped);
            return Reply::ok(signIn(st, QStringLiteral("13900000000")));
        case Scan::expired:
            return Reply::envelope(kCodeExpired, QJsonValue(), QStringLiteral("二维码已失效"));
        case Scan::stopped:
        case Scan::unbound:
            return Reply::envelope(kCodeUnbound, QJsonValue(), QStringLiteral("已停止"));
        case Scan::pending:
            break;
    }
    return Reply::envelope(kCodeWaiting, QJsonValue(), QStringLiteral("等待扫码"));
}

Reply wechatCheck(LocalService& s, const Request& r) {
    SignInState& st = s.state<SignInState>();
    const QString scene = r.params.value(QStringLiteral("scene"));
    // An unknown scene reads as expired, and so ends in the last answer below together with
    // stopped ones.
    const Scan scan = st.wechatScans.value(scene, Scan::expired);
    if (scan == Scan::confirmed) {
        st.wechatScans.insert(scene, Scan::stopped);
        const QJsonObject answer = signIn(st, QStringLiteral("13700000000"), st.wechatUnionid);
        // The WeChat client gets one flat object, the user's fields with "token" among them, where
        // phoneLogin and appStatus answer "token" and "user" side by side.
        QJsonObject user = answer.value(QStringLiteral("user")).toObject();
        user.insert(QStringLiteral("token"), answer.value(QStringLiteral("token")));
        return Reply::ok(user);
    }
    if (scan == Scan::unbound) {
        // The unionid is given out once; the client must hold on to it for bindPhone, because
        // further polls of this scene answer kCodeExpired.
        st.wechatScans.insert(scene, Scan::stopped);
        return Reply::envelope(kCodeUnbound, QJsonObject{{"unionid", st.wechatUnionid}},
                               QStringLiteral("请绑定手机号"));
    }
    if (scan == Scan::pending) {
        return Reply::envelope(kCodeWaiting, QJsonValue(), QStringLiteral("等待扫码"));
    }
    return Reply::envelope(kCodeExpired, QJsonValue(), QStringLiteral("二维码已失效"));
}

// Second half of an unbound WeChat scan: the phone is proven with a code from requestCode, then
// signIn puts the unionid on that phone's user, creating the user if needed.
Reply bindPhone(LocalService& s, const Request& r) {
    SignInState& st = s.state<SignInState>();
    const QJsonObject body = r.jsonBody();
    const QString phone = body.value(QStringLiteral("phone")).toString();
    const QString unionid = body.value(QStringLiteral("unionid")).toString();
    // Tested before the SMS code, so a request without an identity doesn't use the code up.
    if (unionid.isEmpty()) {
        return Reply::envelope(kCodeRefused, QJsonValue(), QStringLiteral("微信身份无效"));
    }
    if (!st.issuedCodes.contains(phone) || st.issuedCodes.value(phone) != body.value("code").toString()) {
        return Reply::envelope(kCodeRefused, QJsonValue(), QStringLiteral("验证码错误"));
    }
    st.issuedCodes.remove(phone);
    const QJsonObject answer = signIn(st, phone, unionid);
    QJsonObject user = answer.value(QStringLiteral("user")).toObject();
    user.insert(QStringLiteral("token"), answer.value(QStringLiteral("token")));
    return Reply::ok(user);
}

// Marks a code scanned: {"unique_id" or "scene_str", "status": "confirmed"|"expired"|"stop"|"unbound"}.
Reply controlScan(LocalService& s, const Request& r) {
    SignInState& st = s.state<SignInState>();
    const QJsonObject o = r.jsonBody();
    // A missing "status" means confirmed, and so does any word not matched below, "confirmed"
    // included.
    const QString status = o.value(QStringLiteral("status")).toString(QStringLiteral("confirmed"));
    Scan scan = Scan::confirmed;
    if (status == QLatin1String("expired")) {
        scan = Scan::expired;
    } else if (status == QLatin1String("stop")) {
        scan = Scan::stopped;
    } else if (status == QLatin1String("unbound")) {
        scan = Scan::unbound;
    }
    const QString scene = o.value(QStringLiteral("scene_str")).toString();
    // A non-empty "scene_str" picks the WeChat table, otherwise the app table is used. It must be
    // a reference, or the insert below would change a copy and the polls would never see the scan.
    QHash<QString, Scan>& table = scene.isEmpty() ? st.appScans : st.wechatScans;
    const QString id = scene.isEmpty() ? o.value(QStringLiteral("unique_id")).toString() : scene;
    // Without an id the newest code of that kind is meant (manual runs).
    QString target = id;
    if (target.isEmpty()) {
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            if (it.value() == Scan::pending) {
                target = it.key();
            }
        }
    }
    // Refuses an id that isn't in the table, or the empty one left when no code is pending, so
    // that the insert can't create a code. A known code may be in any state: a stopped one can be
    // confirmed again.
    if (!table.contains(target)) {
        return Reply::envelope(kCodeRefused, QJsonValue(), QStringLiteral("no such code"));
    }
    table.insert(target, scan);
    return Reply::ok();
}

}  // namespace

// Gives requestCode a name with external linkage, as the header declares it, so other routes run
// the same captcha check and fill the same issuedCodes.
Reply requestSmsCode(LocalService& s, const Request& r) {
    return requestCode(s, r);
}

namespace {

void install(LocalService& s) {
    s.route("POST", "/v1/user/sms/code-captcha", [&s](const Request& r) { return requestCode(s, r); });
    s.route("POST", "/v1/user/phone/login", [&s](const Request& r) { return phoneLogin(s, r); });
    s.route("GET", "/v1/qr/generate", [&s](const Request&) {
        SignInState& st = s.state<SignInState>();
        // The number is the count of codes so far plus one, as in "qr-1-" and six random digits
        // for the first. The code is stored as pending before the answer leaves, so the first poll
        // finds it.
        const QString id = QStringLiteral("qr-%1-%2").arg(st.appScans.size() + 1).arg(randomDigits(6));
        st.appScans.insert(id, Scan::pending);
        QJsonObject data{{"qrcode_url", dataUrl()}, {"unique_id", id}};
        if (st.appExpireTtl) {
            data.insert(QStringLiteral("expire_ttl"), *st.appExpireTtl);
        }
        return Reply::ok(data);
    });
    s.route("GET", "/v1/qr/status", [&s](const Request& r) { return appStatus(s, r); });
    s.route("GET", "/v1/user/qrcode", [&s](const Request&) {
        SignInState& st = s.state<SignInState>();
        const QString scene =
            QStringLiteral("scene-%1-%2").arg(st.wechatScans.size() + 1).arg(randomDigits(6));
        st.wechatScans.insert(scene, Scan::pending);
        // The size is read after the insert, so "id" equals the number inside the scene: the first
        // code is "scene-1-…" with id 1.
        QJsonObject data{{"id", st.wechatScans.size()},
                         {"scene_str", scene},
                         {"ticket", "t-" + scene},
                         {"url", dataUrl()}};
        if (st.wechatExpireSeconds) {
            data.insert(QStringLiteral("expire_seconds"), *st.wechatExpireSeconds);
        }
        return Reply::ok(data);
    });
    s.route("GET", "/v1/user/check/{scene}", [&s](const Request& r) { return wechatCheck(s, r); });
    s.route("POST", "/v1/user/wechat/bind-phone", [&s](const Request& r) { return bindPhone(s, r); });
    s.route("GET", "/v1/user/info", [&s](const Request& r) {
        const QString token = QString::fromUtf8(r.header("token"));
        const std::optional<QJsonObject> user = s.state<SignInState>().userOf(token);
        if (!user) {
            return Reply::envelope(-151, QJsonValue(), QStringLiteral("token 无效"));
        }
        // With the name and avatar the sync socket's "update_user_info" last set.
        QJsonObject answer = *user;
        // Profiles are keyed by the coherent state's user name, not by token, so a change shows
        // under each token that maps to that user. It is laid over a copy, and the sign-in record
        // stays as it was.
        const QJsonObject profile =
            s.state<SettingsState>().profiles.value(CoherentState::userOf(s, r.header("token")));
        // Only fields that were set replace the record's own; an avatar set to an empty text still
        // counts as set. The profile's "name" goes out as "username".
        if (profile.contains(QStringLiteral("avatar"))) {
            answer.insert(QStringLiteral("avatar"), profile.value(QStringLiteral("avatar")));
        }
        if (profile.contains(QStringLiteral("name"))) {
            answer.insert(QStringLiteral("username"), profile.value(QStringLiteral("name")));
        }
        return Reply::ok(answer);
    });
    s.route("POST", "/__control/scan", [&s](const Request& r) { return controlScan(s, r); });
}

// install is local to this file; this object hands it over during static initialisation.
const RouteRegistrar reg([](LocalService& s) { install(s); });

}  // namespace
}  // namespace vorlen::local
