/*
 * Keeps a JSON object in memory and mirrors it into one file that several processes may write. A
 * change updates _values, notes its key in _changed or _removed and starts a single-shot timer;
 * startWrite then encodes the pending keys into a Snapshot on the owning thread. writeSnapshot
 * merges that snapshot into the file on the pool thread, under the lock file. settleWrites, back
 * on the owning thread, returns the keys of failed writes to the pending sets. The write thread
 * works on its snapshot alone, so the members need no mutex.
 */
#include "foundation/key_value_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include "foundation/data_paths.h"
#include "foundation/local_log.h"
#include "platform/file_lock.h"
#include "platform/secret_protector.h"

namespace vorlen {

namespace {

const QString kProtectedMarker = QStringLiteral("$protected");
constexpr int kLockTimeoutMs = 2000;
constexpr int kDefaultWriteDelayMs = 100;
// Longer than the usual write delay, so that a locked or unwritable file is not tried ten times a
// second.
constexpr int kRetryDelayMs = 1000;

QString lockPathOf(const QString& filePath) {
    return filePath + QStringLiteral(".lock");
}

// Exactly one member, named by the marker and holding a string, makes the protected form.
// {"$protected": "AAEC"} qualifies; the same object with a second member is read as an ordinary
// value.
bool isProtectedForm(const QJsonValue& stored) {
    if (!stored.isObject()) {
        return false;
    }
    const QJsonObject object = stored.toObject();
    return object.size() == 1 && object.value(kProtectedMarker).isString();
}

// A "user" record that carries a token must not lie in the file in the clear.
bool userRecordHasToken(const QJsonValue& value) {
    if (!value.isString()) {
        return false;
    }
    // The record is a string that itself holds JSON text, so it is parsed a second time here. The
    // text {"token":"abc"} counts as carrying a token; a missing, null or empty token does not.
    const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
    if (!doc.isObject()) {
        return false;
    }
    const QJsonValue token = doc.object().value(QStringLiteral("token"));
    return !token.isUndefined() && !token.isNull() && !token.toString().isEmpty();
}

}  // namespace

KeyValueStore::KeyValueStore(QString filePath, std::unique_ptr<SecretProtector> protector, QObject* parent)
    : QObject(parent), _filePath(std::move(filePath)), _protector(std::move(protector)) {
    _writeTimer.setSingleShot(true);
    _writeTimer.setInterval(kDefaultWriteDelayMs);
    connect(&_writeTimer, &QTimer::timeout, this, [this]() { startWrite(); });
    _writer.setMaxThreadCount(1);
}

KeyValueStore::~KeyValueStore() {
    // This is the last attempt: a write that fails here is lost, because the retry timer ends with
    // the object.
    if (hasPendingChanges()) {
        flush();
    }
    _writer.waitForDone();
}

bool KeyValueStore::isAlwaysSecret(const QString& key) {
    return key == QStringLiteral("authToken");
}

QString KeyValueStore::defaultFilePath() {
    return DataPaths::dataDir() + QStringLiteral("/app_storage.json");
}

QString KeyValueStore::defaultKeyFilePath() {
    return DataPaths::dataDir() + QStringLiteral("/.app_storage.key");
}

// Starts over from the file. Running writes are awaited first so that the read sees their result,
// but changes still waiting for the timer are discarded, so open belongs before the first put.
bool KeyValueStore::open() {
    _writer.waitForDone();
    _writes.clear();
    _values.clear();
    _changed.clear();
    _removed.clear();
    QDir().mkpath(QFileInfo(_filePath).absolutePath());
    FileLock lock(lockPathOf(_filePath));
    const bool locked = lock.lock(kLockTimeoutMs);
    // Without the lock the file is still read (writes replace it atomically), but a damaged
    // file is only moved aside while holding the lock.
    const std::optional<QJsonObject> stored = readFileLocked(_filePath, locked).document;
    // Set even when the read fails: the store then works from an empty memory.
    _open = true;
    if (!stored) {
        return false;
    }
    for (auto it = stored->constBegin(); it != stored->constEnd(); ++it) {
        // A value found protected keeps its secret flag, so a later plain put of the same key is
        // protected again.
        const bool secret = isProtectedForm(it.value());
        // A value that cannot be decoded is left out of memory only. Its stored form stays in the
        // file, since a normal write touches just the changed and removed keys.
        if (auto value = decode(it.key(), it.value())) {
            _values.insert(it.key(), Entry{*value, secret});
        }
    }
    return true;
}

// Three outcomes: a missing file gives an empty document, a file that cannot be opened gives none,
// and content that is not a JSON object gives an empty document marked damaged. A zero-byte file
// does not parse and so counts as damaged.
KeyValueStore::Stored KeyValueStore::readFileLocked(const QString& filePath, bool keepAsideWhenDamaged) {
    QFile file(filePath);
    if (!file.exists()) {
        return Stored{QJsonObject{}, false};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        LogUtils::e(QStringLiteral("KeyValueStore: cannot read the store file: ") + file.errorString());
        return Stored{std::nullopt, false};
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        return Stored{doc.object(), false};
    }
    LogUtils::e(
        QStringLiteral("KeyValueStore: damaged store file (%1 bytes), opening empty").arg(bytes.size()));
    if (keepAsideWhenDamaged) {
        const QString bad = filePath + QStringLiteral(".bad");
        // QFile::rename does not overwrite an existing target, so the earlier copy has to go
        // first; only the latest damaged file is kept.
        QFile::remove(bad);
        if (!QFile::rename(filePath, bad)) {
            LogUtils::e(QStringLiteral("KeyValueStore: cannot keep the damaged file aside"));
        }
    }
    return Stored{QJsonObject{}, true};
}

QJsonValue KeyValueStore::get(const QString& key, const QJsonValue& defaultValue) const {
    const auto it = _values.constFind(key);
    if (it == _values.constEnd() || it->value.isNull() || it->value.isUndefined()) {
        return defaultValue;
    }
    return it->value;
}

// No conversion takes place: a stored number 5 gives the default, not "5".
QString KeyValueStore::getString(const QString& key, const QString& defaultValue) const {
    const QJsonValue value = get(key);
    return value.isString() ? value.toString() : defaultValue;
}

void KeyValueStore::put(const QString& key, const QJsonValue& value) {
    // An existing entry is reused, so its secret flag survives a plain put. An undefined value is
    // stored as null, which get treats like an absent key although contains still reports it.
    Entry& entry = _values[key];
    entry.value = value.isUndefined() ? QJsonValue() : value;
    markChanged(key);
}

void KeyValueStore::putSecret(const QString& key, const QJsonValue& value) {
    Entry& entry = _values[key];
    entry.value = value.isUndefined() ? QJsonValue() : value;
    entry.secret = true;
    markChanged(key);
}

void KeyValueStore::remove(const QString& key) {
    _values.remove(key);
    _changed.remove(key);
    // Recorded even when the key is not in memory, because another process may have written it to
    // the file. A key is in at most one of _changed and _removed; markChanged does the reverse.
    _removed.insert(key);
    scheduleWrite();
}

void KeyValueStore::removeLike(const QString& text) {
    // The key list is copied first, so removing while walking it is safe.
    const QStringList all = _values.keys();
    for (const QString& key : all) {
        if (key.contains(text, Qt::CaseSensitive)) {
            remove(key);
        }
    }
}

void KeyValueStore::markChanged(const QString& key) {
    _removed.remove(key);
    _changed.insert(key);
    scheduleWrite();
}

void KeyValueStore::scheduleWrite() {
    // A running timer is not restarted, so steady changes cannot postpone the write forever. With
    // an interval of 100 ms, changes at 0, 60 and 90 ms go out together at 100 ms.
    if (!_writeTimer.isActive()) {
        _writeTimer.start();
    }
}

bool KeyValueStore::needsProtection(const QString& key, const Entry& entry) const {
    return entry.secret || isAlwaysSecret(key) ||
           (key == QStringLiteral("user") && userRecordHasToken(entry.value));
}

// Gives the form that goes into the file, or nothing when the value must stay out of it. Null is
// written as it stands even for a secret key, since it reveals no value. The key renewal is marked
// as tried before it runs, so it happens at most once per instance.
std::optional<QJsonValue> KeyValueStore::encode(const QString& key, const Entry& entry) {
    if (!needsProtection(key, entry) || entry.value.isNull()) {
        return entry.value;
    }
    if (!_protector) {
        return std::nullopt;  // no protection here: secrets live in memory only
    }
    std::optional<QJsonValue> stored = protect(key, entry.value);
    if (!stored && !_keyRenewTried) {
        // A damaged key file would drop every secret on every write: replace it once.
        _keyRenewTried = true;
        if (_protector->renewKey()) {
            LogUtils::w(
                QStringLiteral("KeyValueStore: the secret key was unusable and is replaced; "
                               "secrets stored under it are lost"));
            stored = protect(key, entry.value);
        }
    }
    return stored;
}

// Turns "abc" into the text ["abc"], protects those bytes and stores them as base64 under the
// marker; decode takes the same steps backwards. The failure is logged only once per instance, as
// retries would otherwise repeat it.
std::optional<QJsonValue> KeyValueStore::protect(const QString& key, const QJsonValue& value) {
    // Wrapped in an array because a JSON document cannot hold a bare scalar.
    const QByteArray plain = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    const std::optional<QByteArray> blob = _protector->protect(plain);
    if (!blob) {
        if (!_protectFailureLogged) {
            _protectFailureLogged = true;
            LogUtils::e(
                QStringLiteral("KeyValueStore: cannot protect the value of \"%1\"; not written").arg(key));
        }
        return std::nullopt;
    }
    return QJsonObject{{kProtectedMarker, QString::fromLatin1(blob->toBase64())}};
}

std::optional<QJsonValue> KeyValueStore::decode(const QString& key, const QJsonValue& stored) const {
    if (!isProtectedForm(stored)) {
        return stored;
    }
    const QByteArray blob =
        QByteArray::fromBase64(stored.toObject().value(kProtectedMarker).toString().toLatin1());
    const std::optional<QByteArray> plain = _protector ? _protector->unprotect(blob) : std::nullopt;
    const QJsonDocument doc = plain ? QJsonDocument::fromJson(*plain) : QJsonDocument();
    // Without a protector, or when unprotecting or parsing fails, the document is empty and ends
    // here too. Only the one-element array that protect writes is accepted.
    if (!doc.isArray() || doc.array().size() != 1) {
        LogUtils::e(QStringLiteral("KeyValueStore: cannot open the protected value of \"%1\"").arg(key));
        return std::nullopt;
    }
    return doc.array().at(0);
}

bool KeyValueStore::startWrite() {
    _writeTimer.stop();
    if (_changed.isEmpty() && _removed.isEmpty()) {
        return true;
    }
    Snapshot snapshot;
    snapshot.filePath = _filePath;
    // Keys whose protection failed although a protector exists; a later try may succeed. Without a
    // protector a retry is pointless, so those keys are not collected.
    QSet<QString> unprotected;
    for (const QString& key : std::as_const(_removed)) {
        snapshot.changes.insert(key, std::nullopt);
    }
    for (const QString& key : std::as_const(_changed)) {
        const auto it = _values.constFind(key);
        std::optional<QJsonValue> encoded = it == _values.constEnd() ? std::nullopt : encode(key, *it);
        if (!encoded && it != _values.constEnd() && _protector) {
            unprotected.insert(key);
        }
        snapshot.changes.insert(key, encoded);  // nullopt: never leave an older value of a secret behind
    }
    // The whole document is needed only if the file turns out damaged, but it must be built here,
    // because the write thread may not read _values. Forms already encoded above are reused
    // instead of being protected twice.
    for (auto it = _values.constBegin(); it != _values.constEnd(); ++it) {
        const auto taken = snapshot.changes.constFind(it.key());
        std::optional<QJsonValue> encoded =
            taken != snapshot.changes.constEnd() ? *taken : encode(it.key(), *it);
        if (encoded) {
            snapshot.whole.insert(it.key(), *encoded);
        }
    }
    Write write;
    // With a and b changed, c removed and b not protectable, the write carries a and c, and b
    // remains in _changed.
    write.keys = (_changed - unprotected) | _removed;
    // A secret that could not be protected stays pending for the next write (no timer: protection
    // would fail again at once).
    _changed = unprotected;
    _removed.clear();
    write.done = QtConcurrent::run(&_writer, &KeyValueStore::writeSnapshot, std::move(snapshot));
    // Passing this as context runs the continuation on the store's own thread, where the members
    // may be changed.
    write.done.then(this, [this](bool) { settleWrites(); });
    _writes.push_back(std::move(write));
    return unprotected.isEmpty();
}

bool KeyValueStore::settleWrites() {
    bool ok = true;
    // Stops at the first unfinished write, so results are taken strictly in the order of the
    // writes.
    while (!_writes.empty() && _writes.front().done.isFinished()) {
        Write write = std::move(_writes.front());
        _writes.pop_front();
        if (write.done.result()) {
            continue;
        }
        ok = false;
        // Pending again as memory holds it now; a key changed since is already pending.
        for (const QString& key : write.keys) {
            // Memory decides how the key is retried: still present means changed, gone means
            // removed. The failed snapshot's old value is not reused.
            if (!_changed.contains(key) && !_removed.contains(key)) {
                (_values.contains(key) ? _changed : _removed).insert(key);
            }
        }
        _writeTimer.start(kRetryDelayMs);
    }
    return ok;
}

bool KeyValueStore::flush() {
    const bool protectedAll = startWrite();
    // Waiting for the pool, not for each future: a future waited for may be run on this thread
    // beside the write before it.
    _writer.waitForDone();
    // Settled directly, without waiting for the event loop; the continuation that runs later finds
    // these writes already gone.
    const bool written = settleWrites();
    return protectedAll && written;
}

bool KeyValueStore::writeSnapshot(const Snapshot& snapshot) {
    // Held from the read to the replacement. If it covered only the replacement, another process
    // could write in between and its change would be overwritten.
    FileLock lock(lockPathOf(snapshot.filePath));
    if (!lock.lock(kLockTimeoutMs)) {
        LogUtils::w(QStringLiteral("KeyValueStore: store file is locked; write retried later"));
        return false;
    }
    const Stored stored = readFileLocked(snapshot.filePath, true);
    // A file that exists but cannot be read may hold other windows' values, so it is not replaced;
    // the write fails and is retried.
    if (!stored.document) {
        return false;
    }
    // A damaged file lost what other windows wrote; the whole document of this one replaces it.
    QJsonObject onDisk = stored.damaged ? snapshot.whole : *stored.document;
    if (!stored.damaged) {
        // With {"a":1,"b":2} on disk and changes that remove b and set c to 3, the result is
        // {"a":1,"c":3}; a is kept though this instance never touched it.
        for (auto it = snapshot.changes.constBegin(); it != snapshot.changes.constEnd(); ++it) {
            if (it.value()) {
                onDisk.insert(it.key(), *it.value());
            } else {
                onDisk.remove(it.key());
            }
        }
    }
    QSaveFile file(snapshot.filePath);
    const bool opened = file.open(QIODevice::WriteOnly);
    if (opened) {
        // The user record and settings are private to this user.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit. A failed open
    // or write skips commit, which leaves the previous file as it was.
    const bool written =
        opened && file.write(QJsonDocument(onDisk).toJson(QJsonDocument::Compact)) >= 0 && file.commit();
    if (!written) {
        LogUtils::e(QStringLiteral("KeyValueStore: cannot write the store file: ") + file.errorString());
    }
    return written;
}

}  // namespace vorlen
