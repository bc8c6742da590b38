#pragma once

#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>

namespace vorlen {

class SecretProtector;

/// The persistent key-value store: one JSON document that every window process shares.
/// Reads come from memory; a change is written shortly afterwards on a thread of the store's own
/// (the file's replacement waits for the disk), one write at a time in the order of the changes.
/// A write takes a lock file, re-reads the file, applies only this instance's changed and removed
/// keys and replaces the file atomically, so windows writing different keys never lose each
/// other's values.
/// Secret values ("authToken", values given to putSecret, a "user" record carrying a token)
/// reach the file only through the SecretProtector, never in the clear.
class KeyValueStore final : public QObject {
    Q_OBJECT

public:
    /// `protector` may be null: secret values are then kept in memory only, never written.
    KeyValueStore(QString filePath, std::unique_ptr<SecretProtector> protector, QObject* parent = nullptr);
    /// Writes pending changes.
    ~KeyValueStore() override;

    /// Reads the file. A missing file opens empty; an unreadable or damaged one opens empty and
    /// is kept aside as "<file>.bad". Returns false only when an existing file could not be read.
    bool open();
    [[nodiscard]] bool isOpen() const { return _open; }

    /// The stored value, or `defaultValue` when the key is absent or holds null.
    [[nodiscard]] QJsonValue get(const QString& key, const QJsonValue& defaultValue = {}) const;
    [[nodiscard]] QString getString(const QString& key, const QString& defaultValue = {}) const;
    [[nodiscard]] bool contains(const QString& key) const { return _values.contains(key); }
    [[nodiscard]] QStringList keys() const { return _values.keys(); }

    void put(const QString& key, const QJsonValue& value);
    /// Stores `value` protected; the key stays secret for later puts of this instance.
    void putSecret(const QString& key, const QJsonValue& value);
    void remove(const QString& key);
    /// Removes every key containing `text` (case-sensitive); the empty text removes all keys.
    void removeLike(const QString& text);

    /// Writes pending changes now and waits for them and for the writes before them. False when the
    /// file could not be written or a secret could not be protected (what was not written stays
    /// pending and is retried later). A damaged file is kept aside as "<file>.bad" and replaced by
    /// the whole in-memory document.
    bool flush();
    /// Changes not yet in the file: pending, or being written.
    [[nodiscard]] bool hasPendingChanges() const {
        return !_changed.isEmpty() || !_removed.isEmpty() || !_writes.empty();
    }
    [[nodiscard]] const QString& filePath() const { return _filePath; }

    /// Delay between a change and its write.
    void setWriteDelayMs(int ms) { _writeTimer.setInterval(ms); }

    /// Keys whose values are always protected.
    [[nodiscard]] static bool isAlwaysSecret(const QString& key);
    /// The store file and key file in the data folder.
    [[nodiscard]] static QString defaultFilePath();
    [[nodiscard]] static QString defaultKeyFilePath();

private:
    struct Entry {
        QJsonValue value;
        bool secret = false;
    };

    void markChanged(const QString& key);
    void scheduleWrite();
    struct Stored {
        std::optional<QJsonObject> document;  // absent when the file could not be read
        bool damaged = false;                 // the file held no JSON object (opened as empty)
    };
    /// One write, taken on the owning thread: the changed keys as they go into the file (nullopt:
    /// removed) and the whole document, which replaces a damaged file.
    struct Snapshot {
        QString filePath;
        QHash<QString, std::optional<QJsonValue>> changes;
        QJsonObject whole;
    };
    struct Write {
        QFuture<bool> done;
        QSet<QString> keys;  // what it carries, marked pending again when it fails
    };

    [[nodiscard]] static Stored readFileLocked(const QString& filePath, bool keepAsideWhenDamaged);
    /// On the write thread: the snapshot's changes into the file under its lock.
    [[nodiscard]] static bool writeSnapshot(const Snapshot& snapshot);
    [[nodiscard]] std::optional<QJsonValue> encode(const QString& key, const Entry& entry);
    [[nodiscard]] std::optional<QJsonValue> protect(const QString& key, const QJsonValue& value);
    /// Takes the pending changes into a write and hands it to the write thread; false when a
    /// secret could not be protected (its key stays pending, and the file loses its old value).
    bool startWrite();
    /// Settles the finished writes in order; false when one of them failed.
    bool settleWrites();
    [[nodiscard]] std::optional<QJsonValue> decode(const QString& key, const QJsonValue& stored) const;
    [[nodiscard]] bool needsProtection(const QString& key, const Entry& entry) const;

    QString _filePath;
    std::unique_ptr<SecretProtector> _protector;
    QHash<QString, Entry> _values;
    QSet<QString> _changed;
    QSet<QString> _removed;
    QTimer _writeTimer;
    QThreadPool _writer;        // one thread: writes reach the file in the order they were taken
    std::deque<Write> _writes;  // handed to `_writer`, not yet settled
    bool _open = false;
    bool _keyRenewTried = false;
    bool _protectFailureLogged = false;
};

}  // namespace vorlen
