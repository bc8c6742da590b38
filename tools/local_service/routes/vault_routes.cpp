// The safety box: password status, the sealed vault key, password check and upsert, the SMS reset,
// and the moves of a note into and out of the box ("/v1/vault/update_is_vault"), which seal or
// open the stored note under the user's key and push the change to the user's other sockets.
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <memory>

#include "local_service/local_service.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/note_op_state.h"
#include "local_service/routes/sign_in_state.h"
#include "local_service/routes/transfer_state.h"
#include "local_service/routes/vault_state.h"

namespace vorlen::local {

// Keeps each user's box password and key in VaultState and runs the calls that set, check and use
// them. A reset takes two steps: checkSmsCode turns a code issued in SignInState into a one-time
// permit, and upsert spends it. The key that vaultSecret hands out wrapped is the one
// updateIsVault seals and opens notes with, both taking it from keyOf. Notes live in
// CoherentState, the client's public key in TransferState, and scripted failures in NoteOpState.
// The caller's token decides whose entries are touched.
QByteArray VaultState::hashOf(const QByteArray& salt, const QString& password) {
    // The salt bytes come first, then the password as UTF-8. Another order or encoding would make
    // the stored hashes stop matching.
    return QCryptographicHash::hash(salt + password.toUtf8(), QCryptographicHash::Sha256);
}

// Hashes the given password with the stored salt and compares the results. A user without a
// password matches nothing, not even an empty string.
bool VaultState::passwordMatches(const QString& user, const QString& password) const {
    const auto it = passwords.find(user);
    if (it == passwords.end()) {
        return false;
    }
    const QByteArray given = hashOf(it->salt, password);
    return CRYPTO_memcmp(given.constData(), it->hash.constData(), size_t(given.size())) == 0 &&
           given.size() == it->hash.size();
}

// Replaces any earlier entry. The salt is new each time, so setting the same password twice stores
// two different hashes.
void VaultState::setPassword(const QString& user, const QString& password) {
    QByteArray salt(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), int(salt.size()));
    passwords.insert(user, Password{salt, hashOf(salt, password)});
}

QByteArray VaultState::keyOf(const QString& user) {
    // An existing key must be kept, as notes sealed under it could not be opened with a new one.
    // The 32 bytes are the key length AES-256 needs.
    if (!keys.contains(user)) {
        QByteArray key(32, '\0');
        RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), int(key.size()));
        keys.insert(user, key);
    }
    return keys.value(user);
}

// The nonce is not in the result, so the caller has to store it beside the text. Empty input still
// gives a value, the 16-byte tag alone, which is 24 Base64 characters.
std::optional<QString> vaultSeal(const QByteArray& key, const QByteArray& nonce, const QByteArray& plain) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    QByteArray out(plain.size() + 16, '\0');
    int len = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* n = reinterpret_cast<const unsigned char*>(nonce.constData());
    // The nonce length has to be set between choosing the cipher and loading key and nonce.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, k, n) != 1 ||
        EVP_EncryptUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(plain.constData()),
                          int(plain.size())) != 1) {
        return std::nullopt;
    }
    int tail = 0;
    // The tag exists only once encryption is finished, and it goes right behind the ciphertext,
    // where vaultOpen looks for it.
    if (EVP_EncryptFinal_ex(ctx.get(), o + len, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, o + len + tail) != 1) {
        return std::nullopt;
    }
    out.resize(len + tail + 16);
    return QString::fromLatin1(out.toBase64());
}

// Undoes vaultSeal. A wrong key, a wrong nonce and changed text all end in the same empty
// optional, so a caller cannot tell them apart.
std::optional<QByteArray> vaultOpen(const QByteArray& key, const QString& nonceBase64,
                                    const QString& sealedBase64) {
    const QByteArray nonce = QByteArray::fromBase64(nonceBase64.toLatin1());
    const QByteArray sealed = QByteArray::fromBase64(sealedBase64.toLatin1());
    // Fewer than 16 bytes cannot hold a tag. Exactly 16 is valid and opens to empty text.
    if (sealed.size() < 16 || nonce.isEmpty()) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    QByteArray out(sealed.size(), '\0');
    // A copy of its own, because the control call below takes a non-const pointer.
    QByteArray tag = sealed.right(16);
    int len = 0;
    int tail = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // The update call already writes plain text into out, but only the final call compares the
    // tag. Nothing from out may be used before that has succeeded.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(sealed.constData()),
                          int(sealed.size() - 16)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), o + len, &tail) != 1) {
        return std::nullopt;
    }
    // The buffer was sized with the tag included, so 116 sealed bytes are cut to 100 here.
    out.resize(len + tail);
    return out;
}

namespace {

// Wraps a short secret for the holder of the private key. An empty or unreadable PEM gives an
// empty optional, which vaultSecret answers with a 500.
std::optional<QByteArray> rsaSeal(const QByteArray& pem, const QByteArray& plain) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())),
                                                  &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (!key) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                    &EVP_PKEY_CTX_free);
    size_t outLen = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(plain.constData());
    // The closing call passes no buffer and only learns the size needed. Both OAEP digests are
    // SHA-256, and the client has to unwrap with the same pair.
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, in, size_t(plain.size())) <= 0) {
        return std::nullopt;
    }
    QByteArray out(qsizetype(outLen), '\0');
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &outLen, in,
                         size_t(plain.size())) <= 0) {
        return std::nullopt;
    }
    out.resize(qsizetype(outLen));
    return out;
}

QString userOf(LocalService& s, const Request& r) {
    return CoherentState::userOf(s, r.header("token"));
}

// The answer the server gives every refused vault call: HTTP 200 with a body code of its own.
Reply refused(const QString& message) {
    return Reply::envelope(400, QJsonValue(), message);
}

// A JSON number such as 1234 is refused too, since toString() gives an empty string for anything
// but a string.
bool fourDigits(const QJsonValue& v) {
    const QString s = v.toString();
    return s.size() == 4 && std::all_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); });
}

// Sets a password in one of three ways: freely when the user has none, with the right old
// password, or with a code that checkSmsCode accepted. The format check comes first, so a badly
// formed new password does not use up a code.
Reply upsert(LocalService& s, const Request& r) {
    auto& st = s.state<VaultState>();
    const QJsonObject body = r.jsonBody();
    const QString user = userOf(s, r);
    if (!fourDigits(body.value("new_password"))) {
        return refused(QStringLiteral("密码格式错误"));
    }
    const QString fresh = body.value("new_password").toString();
    if (!st.hasPassword(user)) {
        st.setPassword(user, fresh);
        return Reply::ok();
    }
    const QJsonValue old = body.value("old_password");
    const QJsonValue code = body.value("sms_code");
    // A wrong old password is not refused here, because the request may also carry a code.
    if (old.isString() && st.passwordMatches(user, old.toString())) {
        st.setPassword(user, fresh);
        return Reply::ok();
    }
    if (code.isString()) {
        // remove() is true only if the pair was present, so the test also spends the permit. The
        // text must be built as in checkSmsCode, for example "u1:1234".
        if (st.checkedCodes.remove(user + QLatin1Char(':') + code.toString())) {
            st.setPassword(user, fresh);
            return Reply::ok();
        }
        return refused(QStringLiteral("验证码错误"));
    }
    // Reached only when no code string was sent. With a code present, the answer speaks of the
    // code even if the old password was wrong as well.
    return refused(QStringLiteral("旧密码错误"));
}

Reply checkSmsCode(LocalService& s, const Request& r) {
    const QJsonObject body = r.jsonBody();
    const QString phone = body.value("phone").toString();
    const QString code = body.value("sms_code").toString();
    auto& signIn = s.state<SignInState>();
    // An unknown phone yields an empty string, which would equal an empty code, so the empty code
    // is ruled out first.
    if (code.isEmpty() || signIn.issuedCodes.value(phone) != code) {
        return refused(QStringLiteral("验证码错误"));
    }
    // The code is used up only on success, and a wrong try leaves it valid. What remains is the
    // permit under the user, which upsert looks for.
    signIn.issuedCodes.remove(phone);
    s.state<VaultState>().checkedCodes.insert(userOf(s, r) + QLatin1Char(':') + code);
    return Reply::ok();
}

Reply vaultSecret(LocalService& s, const Request& r) {
    auto& st = s.state<VaultState>();
    const QString user = userOf(s, r);
    // Both entries have to go together. With only the key removed the old wrapped text would still
    // be answered, and with only the text removed the same key would be wrapped again.
    if (st.rotateKeys) {
        st.keys.remove(user);
        st.sealedKeys.remove(user);
    }
    // Tested after the rotation, so a rotation takes effect even when this answer is sent. The
    // text is valid Base64 and fails only when it is decrypted.
    if (st.undecryptableSecret) {
        return Reply::ok(QJsonObject{{"aes", QString::fromLatin1(QByteArray(256, 'x').toBase64())}});
    }
    // The public key is shared with the storage credentials route, so whichever of the two loads
    // it first serves both.
    TransferState& keys = s.state<TransferState>();
    if (keys.clientPublicKeyPem.isEmpty()) {
        const QByteArray file = qgetenv("VORLEN_CLIENT_PUBLIC_KEY_FILE");
        QFile f(QString::fromLocal8Bit(file));
        if (!file.isEmpty() && f.open(QIODevice::ReadOnly)) {
            keys.clientPublicKeyPem = f.readAll();
        }
    }
    // Wrapping happens once per user, and later requests repeat the stored text until a rotation
    // drops it.
    if (!st.sealedKeys.contains(user)) {
        const std::optional<QByteArray> sealed = rsaSeal(keys.clientPublicKeyPem, st.keyOf(user));
        // A failure is not stored, so a later request succeeds once a public key can be read. The
        // vault key made by keyOf stays.
        if (!sealed) {
            return Reply::envelope(500, QJsonValue(), QStringLiteral("no client key"), 500);
        }
        st.sealedKeys.insert(user, QString::fromLatin1(sealed->toBase64()));
    }
    return Reply::ok(QJsonObject{{"aes", st.sealedKeys.value(user)}});
}

// Seals (is_vault 1) or opens (0) the stored note under the user's key, as a client would.
Reply updateIsVault(LocalService& s, const Request& r) {
    auto& ops = s.state<NoteOpState>();
    const QString path = QStringLiteral("/v1/vault/update_is_vault");
    const QJsonObject body = r.jsonBody();
    // Recorded before any check, so refused and scripted requests appear in the list as well.
    ops.received.append({path, body});
    const QString uid = body.value("unique_id").toString();
    // is_vault has to be a JSON number. true or "1" is refused.
    if (uid.isEmpty() || !body.value("is_vault").isDouble()) {
        return Reply::envelope(400, {}, QStringLiteral("参数错误"));
    }
    const int code = ops.scripted.value(path, 200);
    // Only 500 is also sent as the HTTP status. Other scripted codes travel in the body, with
    // their own message if one is set.
    if (code == 500) {
        return Reply::envelope(500, {}, QStringLiteral("server error"), 500);
    }
    if (code != 200) {
        return Reply::envelope(code, {}, ops.messages.value(path, QStringLiteral("操作失败")));
    }
    const int isVault = body.value("is_vault").toInt();
    auto& coherent = s.state<CoherentState>();
    const QString user = userOf(s, r);
    auto& mine = coherent.notes[user];
    const auto it = mine.find(uid);
    // With the store disabled or the note unknown nothing changes and nothing is pushed, yet the
    // answer below is still a success.
    if (coherent.enabled && it != mine.end()) {
        // The changes are made on a copy, and the stored note is replaced once they are complete.
        QJsonObject note = *it;
        const QByteArray key = s.state<VaultState>().keyOf(user);
        // A note already in the box must skip this branch. Its content field is gone, so sealing
        // again would overwrite secret_content with sealed empty text.
        if (isVault == 1 && note.value("is_vault").toInteger() != 1) {
            QByteArray nonce(12, '\0');
            RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), int(nonce.size()));
            const QJsonValue content = note.value("content");
            // An array is sealed as compact JSON, a string as it stands.
            const QByteArray contentText =
                content.isArray() ? QJsonDocument(content.toArray()).toJson(QJsonDocument::Compact)
                                  : content.toString().toUtf8();
            const QJsonValue media = note.value("attachment");
            const QByteArray mediaText = media.isArray()
                                             ? QJsonDocument(media.toArray()).toJson(QJsonDocument::Compact)
                                             : media.toString().toUtf8();
            note.insert("secret_content", vaultSeal(key, nonce, contentText).value_or(QString()));
            // A missing attachment is stored as an empty string. On the way out vaultOpen rejects
            // that as too short, and the note gets an empty array. An empty array, by contrast, is
            // sealed as the text "[]".
            note.insert("secret_attachment", mediaText.isEmpty()
                                                 ? QString()
                                                 : vaultSeal(key, nonce, mediaText).value_or(QString()));
            note.insert("nonce", QString::fromLatin1(nonce.toBase64()));
            // The plain fields are dropped, so the stored note holds the text only in sealed form.
            note.remove("content");
            note.remove("attachment");
        } else if (isVault == 0 && note.value("is_vault").toInteger() == 1) {
            const QString nonce = note.value("nonce").toString();
            // Both fields are opened before the nonce is removed, since neither can be read
            // without it.
            const auto content = vaultOpen(key, nonce, note.value("secret_content").toString());
            const auto media = vaultOpen(key, nonce, note.value("secret_attachment").toString());
            // Content returns as a string, so an array sealed earlier comes back as its JSON text,
            // while the attachment is parsed into an array again. Text that does not open becomes
            // "[]".
            note.insert("content", content ? QString::fromUtf8(*content) : QStringLiteral("[]"));
            note.insert("attachment", media ? QJsonDocument::fromJson(*media).array() : QJsonArray());
            note.remove("secret_content");
            note.remove("secret_attachment");
            note.remove("nonce");
        }
        // Also runs when neither branch did, so repeating a move still gives the note a new update
        // time.
        note.insert("is_vault", isVault);
        // One time value goes into both the note and the push, so the other sockets see the time
        // that was stored.
        const qint64 when = coherent.nextUpdateTime();
        note.insert("update_time", when);
        *it = note;
        coherent.save(user, note);
        // The push carries only the id and the flag. Moving in is sent as an insert and moving out
        // as an update.
        coherent.pushToOthers(s, user, r,
                              isVault == 1 ? QStringLiteral("sync_insert_vault_block")
                                           : QStringLiteral("sync_update_vault_block"),
                              QJsonObject{{"unique_id", uid}, {"is_vault", isVault}}, when);
    }
    return Reply::ok(QJsonObject{{"unique_id", uid}});
}

const RouteRegistrar reg([](LocalService& s) {
    s.route("GET", "/v1/user/vault-status", [&s](const Request& r) {
        // 1 means a password is set, 2 that there is none.
        return Reply::ok(
            QJsonObject{{"vault_status", s.state<VaultState>().hasPassword(userOf(s, r)) ? 1 : 2}});
    });
    s.route("POST", "/v1/user/vault-secret", [&s](const Request& r) { return vaultSecret(s, r); });
    // Changes nothing in the state. A user without a password gets the same refusal as one who
    // gives a wrong password.
    s.route("POST", "/v1/vault/check-pwd", [&s](const Request& r) {
        const QString password = r.jsonBody().value("password").toString();
        return s.state<VaultState>().passwordMatches(userOf(s, r), password)
                   ? Reply::ok()
                   : refused(QStringLiteral("密码错误"));
    });
    s.route("POST", "/v1/vault/upsert-pwd", [&s](const Request& r) { return upsert(s, r); });
    s.route("POST", "/v1/vault/sms/code-captcha", [&s](const Request& r) { return requestSmsCode(s, r); });
    s.route("POST", "/v1/vault/sms/check-code", [&s](const Request& r) { return checkSmsCode(s, r); });
    s.route("POST", "/v1/vault/update_is_vault", [&s](const Request& r) { return updateIsVault(s, r); });
    // Limits the paths above to the API role. The list is separate from the registrations, so a
    // new route needs its path added here for the limit to cover it.
    for (const char* path :
         {"/v1/user/vault-status", "/v1/user/vault-secret", "/v1/vault/check-pwd", "/v1/vault/upsert-pwd",
          "/v1/vault/sms/code-captcha", "/v1/vault/sms/check-code", "/v1/vault/update_is_vault"}) {
        s.onlyOn(QString::fromLatin1(path), {Role::api});
    }
});

}  // namespace

}  // namespace vorlen::local
