/*
 * Fetches encrypted storage credentials from the API, opens them, caches them for the signed-in
 * user and builds signed CDN URLs from them. getStsModel and getOssUrl first drop a cache that
 * belongs to another user, then use it or wait for a refresh, which goes through fetchWithRetry,
 * fetchOnce and takeAnswer. The refresh reports only time-outs as failures; whether it brought
 * credentials is read from _current afterwards. _flight lets callers share one refresh, and
 * _generation lets clear() disown a request already sent. Code that resumes after a wait checks a
 * QPointer before using the manager's cache.
 */
#include "transfer/oss_token_manager.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

#include "foundation/app_globals.h"
#include "foundation/app_storage_util.h"
#include "foundation/clock.h"
#include "foundation/crypto_util.h"
#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "foundation/local_log.h"
#include "foundation/ulid.h"
#include "foundation/user_session.h"
#include "models/current_user_provider.h"
#include "transfer/oss_request_signer.h"
#include "transfer/transfer_records.h"

namespace vorlen {

namespace {

const QString kKind = QStringLiteral("OssTokenManager");

OssTokenManager*& installed() {
    static OssTokenManager* m = nullptr;
    return m;
}

// Looks in memory, then in storage, and only then generates an id. The result is written back to
// AppGlobals, so later calls stop at the first step.
QString deviceId() {
    QString id = AppGlobals::instance().deviceId;
    if (id.isEmpty()) {
        id = DioManager::storedDeviceId();
    }
    if (id.isEmpty()) {
        id = Ulid::generate() + CurrentUserProvider::currentNameSpace();
        // Saved so that the id outlasts this process. Keep the key's spelling: ids already stored
        // sit under it.
        AppStorageUtil::put(QStringLiteral("WEBSCOKET_ID"), id);
    }
    AppGlobals::instance().deviceId = id;
    return id;
}

QString signedInToken() {
    QString token = UserSession::instance().token();
    if (token.isEmpty()) {
        // The store may have been written by another window since this one read it.
        AppStorageUtil::init();
        token = UserSession::instance().token();
    }
    return token;
}

}  // namespace

OssTokenManager& OssTokenManager::instance() {
    if (!installed()) {
        installed() = new OssTokenManager();  // lives as long as the window process
    }
    return *installed();
}

// Ownership stays with the caller. The destructor uninstalls a manager that is still installed, so
// instance() does not return a dangling pointer.
void OssTokenManager::setInstance(OssTokenManager* manager) {
    installed() = manager;
}

OssTokenManager::OssTokenManager(QObject* parent)
    : QObject(parent), _nam(std::make_unique<QNetworkAccessManager>()) {}

OssTokenManager::~OssTokenManager() {
    if (installed() == this) {
        installed() = nullptr;
    }
}

void OssTokenManager::clear() {
    _current.reset();
    _credentialsUser.clear();
    // Callers already waiting hold their own reference to the flight and still get its end;
    // dropping it here makes new callers start a fresh refresh instead of joining one from before
    // the clear.
    _flight.reset();
    ++_generation;
}

void OssTokenManager::checkUser() {
    // With nothing cached there is no owner to compare, so the check applies only while
    // credentials are held.
    if (_current && _credentialsUser != CurrentUserProvider::currentUserId()) {
        LogUtils::i(QStringLiteral("OssTokenManager: the user changed; cached credentials dropped"));
        clear();
    }
}

std::optional<bool> OssTokenManager::credentialsExpired() const {
    if (!_current) {
        return std::nullopt;
    }
    return _current->isExpired();
}

std::optional<QByteArray> OssTokenManager::privateKey() const {
    // A key set through setPrivateKeyPem wins over the configured one; the result is empty when
    // neither exists.
    return _keyOverride ? _keyOverride : CryptoUtil::configuredPrivateKey();
}

Result<QString> OssTokenManager::aesDecrypt(const EncryptedStsModel& model) const {
    const auto fail = [](const QString& why) { return Result<QString>::failure(ErrorCode::kBadAnswer, why); };
    const auto pem = privateKey();
    if (!pem) {
        return fail(QStringLiteral("no client private key is configured"));
    }
    // The answer is a two-layer envelope: RSA opens the AES key, and that key with the nonce opens
    // the credentials. Each step has its own message, so the log shows which one failed.
    const auto key = CryptoUtil::rsaDecrypt(model.aes, *pem);
    if (!key || key->isEmpty()) {
        return fail(QStringLiteral("the AES key could not be opened"));
    }
    const auto plain = CryptoUtil::aesDecrypt(model.ciphertext, *key, model.nonce);
    if (!plain) {
        return fail(QStringLiteral("the credentials could not be decrypted"));
    }
    return Result<QString>::success(*plain);
}

std::optional<StsModel> OssTokenManager::decryptStsModel(const EncryptedStsModel& model) const {
    const Result<QString> plain = aesDecrypt(model);
    if (!plain) {
        LogUtils::e(QStringLiteral("OssTokenManager.decryptStsModel: ") + plain.error().message);
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(plain.value().toUtf8());
    const auto sts = doc.isObject() ? StsModel::fromJson(doc.object()) : std::nullopt;
    if (!sts) {
        LogUtils::e(QStringLiteral("OssTokenManager.decryptStsModel: the credentials JSON is malformed"));
    }
    return sts;
}

QString OssTokenManager::generateMd5(const QString& signKey, const QString& stamp, const QString& path) {
    // The parts are joined without a separator, so their order and the path's leading slash both
    // affect the digest.
    return QString::fromLatin1(
        QCryptographicHash::hash((signKey + stamp + path).toUtf8(), QCryptographicHash::Md5).toHex());
}

QString OssTokenManager::makeUpCnameUrl(const StsModel& sts, const QString& key,
                                        const std::optional<QString>& processStr, const QDateTime& localNow) {
    // The stamp is 30 minutes ahead in the time zone of localNow and has no seconds: at 23:45 it
    // ends in 0015 and carries the next day's date. Calls within the same minute give the same URL
    // for the same key.
    const QString stamp = localNow.addSecs(30 * 60).toString(QStringLiteral("yyyyMMddHHmm"));
    const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash >= 0 ? key.left(slash + 1) : QString();
    const QString name = slash >= 0 ? key.mid(slash + 1) : key;
    // Only the file name is encoded; the folder part keeps its slashes. "a/b c.png" becomes
    // "/a/b%20c.png". The digest covers this encoded form, so the URL must use the same string.
    const QString signedPath = QLatin1Char('/') + dir + OssRequestSigner::encodeUriComponent(name);
    QString url = sts.cdn + QLatin1Char('/') + stamp + QLatin1Char('/') +
                  generateMd5(sts.signKey, stamp, signedPath) + signedPath;
    // Added after the digest was computed, so the process string is not covered by it, and it is
    // not encoded here.
    if (processStr) {
        url += QStringLiteral("?x-oss-process=") + *processStr;
    }
    return url;
}

void OssTokenManager::takeAnswer(const QByteArray& body, const QString& uri, const QString& headers) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        TransferRecords::send(
            kKind, QStringLiteral("_getStsModel"), std::nullopt,
            QStringLiteral("FormatException: %1\n\nuri:%2\nheaders:%3").arg(err.errorString(), uri, headers));
        return;
    }
    const QJsonValue data = doc.object().value(QStringLiteral("data"));
    // An answer without data returns with no record and leaves the cache as it is.
    if (data.isUndefined() || data.isNull()) {
        return;
    }
    const auto encrypted = data.isObject() ? EncryptedStsModel::fromJson(data.toObject()) : std::nullopt;
    if (!encrypted) {
        TransferRecords::send(
            kKind, QStringLiteral("_getStsModel"), std::nullopt,
            QStringLiteral("the credentials answer is malformed\n\nuri:%1\nheaders:%2").arg(uri, headers));
        return;
    }
    // A failed decryption empties _current, which fetchWithRetry sees as a reason to try again.
    _current = decryptStsModel(*encrypted);
    _credentialsUser = CurrentUserProvider::currentUserId();
}

QCoro::Task<Result<>> OssTokenManager::fetchOnce() {
    QPointer<OssTokenManager> self = this;
    // Taken before the first wait, so the comparison after it shows whether clear() ran in
    // between.
    const quint64 generation = _generation;
    const QUrl url =
        QUrl(Environment::instance().serverHost()).resolved(QUrl(QStringLiteral("/v1/file/get-sts-token")));
    const HttpHeaders headers{{"token", signedInToken().toUtf8()},
                              {"Source", "windows"},
                              {"Device-Id", deviceId().toUtf8()},
                              {"Version", AppGlobals::appVersion().toUtf8()}};
    QNetworkRequest request(url);
    // The sign-in token goes only to the API's origin, never across a redirect to another one.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto& [k, v] : headers) {
        request.setRawHeader(k, v);
    }
    QNetworkReply* reply = _nam->get(request);
    bool timedOut = false;
    const Clock::TimerId timer = Clock::instance().schedule(_attemptMs, reply, [reply, &timedOut] {
        // Set before abort(), because abort() emits finished and may resume the coroutine at once,
        // which then reads the flag.
        timedOut = true;
        reply->abort();
    });
    co_await reply;
    // The timer's callback refers to a local of this coroutine, so it is cancelled as soon as the
    // wait is over.
    Clock::instance().cancel(timer);
    reply->deleteLater();
    const QString uri = url.toString();
    const QString shownHeaders = TransferRecords::redactedHeaders(headers);
    if (timedOut) {
        co_return Result<>::failure(ErrorCode::kTransport,
                                    QStringLiteral("TimeoutException after %1 ms").arg(_attemptMs));
    }
    // self comes first because _generation is a member. Both tests stand before takeAnswer, so an
    // answer from before a clear() cannot refill the cache.
    if (!self || generation != _generation) {
        co_return Result<>::success();  // signed out meanwhile: the answer belongs to nobody
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray body = reply->readAll();
    // No status means that no HTTP answer arrived. This is recorded but returned as success, so
    // that fetchWithRetry may try again; a failure would end its loop.
    if (!status.isValid()) {
        TransferRecords::send(
            kKind, QStringLiteral("_getStsModel"), std::nullopt,
            QStringLiteral("%1\n\nuri:%2\nheaders:%3").arg(reply->errorString(), uri, shownHeaders));
        co_return Result<>::success();
    }
    if (status.toInt() != 200) {
        // The body may echo what was sent; its length and the status are enough to diagnose.
        LogUtils::d(
            QStringLiteral("OssTokenManager: credentials answer uri:%1 headers:%2 status:%3 body:%4 bytes")
                .arg(uri, shownHeaders)
                .arg(status.toInt())
                .arg(body.size()));
        co_return Result<>::success();
    }
    takeAnswer(body, uri, shownHeaders);
    co_return Result<>::success();
}

QCoro::Task<Result<>> OssTokenManager::fetchWithRetry() {
    QPointer<OssTokenManager> self = this;
    Result<> r = co_await fetchOnce();
    if (!r) {
        co_return r;
    }
    int retries = 0;
    // Repeats only while nothing is cached: with the default limit of 2 there are at most three
    // attempts, with a pause before the second and third. A time-out ends the loop at once and is
    // passed on.
    while (self && !_current && retries < kMaxRetries) {
        co_await sleepFor(Clock::instance(), _retryDelayMs, this);
        ++retries;
        r = co_await fetchOnce();
        if (!r) {
            co_return r;
        }
    }
    co_return Result<>::success();
}

void OssTokenManager::startRefresh(const std::shared_ptr<detail::StsRefreshFlight>& flight) {
    // The lambda has no captures because the lambda object is gone after this statement while its
    // coroutine runs on; what it needs is passed as parameters. The flight arrives by reference
    // and is therefore copied before the first co_await.
    [](OssTokenManager* manager, const std::shared_ptr<detail::StsRefreshFlight>& f) -> QCoro::Task<> {
        const std::shared_ptr<detail::StsRefreshFlight> mine = f;
        mine->outcome = co_await manager->fetchWithRetry();
        // outcome and done are set before the signal, since waiters resume from it and read the
        // outcome.
        mine->done = true;
        Q_EMIT mine->finished();
    }(this, flight);
}

QCoro::Task<Result<>> OssTokenManager::joinOrStartRefresh() {
    QPointer<OssTokenManager> self = this;
    std::shared_ptr<detail::StsRefreshFlight> flight = _flight;
    if (!flight) {
        flight = std::make_shared<detail::StsRefreshFlight>();
        // Stored before the refresh starts, so a call made while it is starting joins this flight.
        _flight = flight;
        startRefresh(flight);
    }
    // The refresh may already have ended inside startRefresh. Its signal would then be past, and
    // waiting for it would never return.
    if (!flight->done) {
        co_await qCoro(flight.get(), &detail::StsRefreshFlight::finished);
    }
    // Several waiters pass here, and clear() or a forced refresh may have replaced the flight
    // meanwhile; the comparison keeps a late waiter from dropping a newer one.
    if (self && _flight == flight) {
        _flight.reset();
    }
    // Copied rather than moved out, because other waiters read the same outcome.
    const Result<> outcome = flight->outcome;
    co_return outcome;
}

void OssTokenManager::sendPublicRecord(const QString& method, const QString& error) const {
    const auto expired = credentialsExpired();
    // The two Chinese labels ask whether stsModel is empty and whether it has expired; the second
    // shows null when nothing is cached.
    TransferRecords::send(kKind, method, std::nullopt,
                          QStringLiteral("%1\n\nstsModel是否为空:%2\nstsModel是否过期:%3")
                              .arg(error, _current ? QStringLiteral("false") : QStringLiteral("true"),
                                   expired ? (*expired ? QStringLiteral("true") : QStringLiteral("false"))
                                           : QStringLiteral("null")));
}

QCoro::Task<std::optional<StsModel>> OssTokenManager::getStsModel() {
    QPointer<OssTokenManager> self = this;
    checkUser();
    if (_current && !_current->isExpired()) {
        std::optional<StsModel> copy = _current;  // co_return moves from what it names
        co_return copy;
    }
    const Result<> refreshed = co_await joinOrStartRefresh();
    if (!self) {
        co_return std::nullopt;
    }
    // Unlike in getOssUrl, a time-out is recorded here but does not end the call; the return value
    // is whatever the cache then holds.
    if (!refreshed) {
        sendPublicRecord(QStringLiteral("getStsModel"), refreshed.error().message);
    }
    // A copy is returned so that the cache keeps its own credentials for the next caller.
    std::optional<StsModel> copy = _current;
    co_return copy;
}

QCoro::Task<std::optional<QString>> OssTokenManager::getOssUrl(const QString& key, bool isForce,
                                                               const std::optional<QString>& processStr) {
    QPointer<OssTokenManager> self = this;
    // key and processStr are references that may be gone after a wait, and both are needed at the
    // end to build the URL.
    const QString objectKey = key;
    const std::optional<QString> process = processStr;
    checkUser();
    Result<> refreshed = Result<>::success();
    // A forced call empties the cache and runs its own fetch outside _flight, so it does not
    // settle for a refresh that began earlier. Callers that arrive meanwhile do not join it.
    if (isForce) {
        _current.reset();
        _flight.reset();
        refreshed = co_await fetchWithRetry();
    } else if (!_current || _current->isExpired()) {
        refreshed = co_await joinOrStartRefresh();
    }
    if (!self) {
        co_return std::nullopt;
    }
    if (!refreshed) {
        sendPublicRecord(QStringLiteral("getOssUrl"), refreshed.error().message);
        co_return std::nullopt;
    }
    // A refresh can succeed without bringing credentials, for example after a status other than
    // 200, so the cache is tested separately.
    if (!_current) {
        co_return std::nullopt;
    }
    // The clock is read after the refresh, so time spent on retries does not shorten the 30
    // minutes of the stamp.
    co_return makeUpCnameUrl(*_current, objectKey, process,
                             QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs()));
}

}  // namespace vorlen
