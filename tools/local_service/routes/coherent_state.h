#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWebSocket>

#include <memory>
#include <optional>
#include <vector>

namespace SQLite {
class Database;
}

namespace vorlen::local {

class LocalService;
struct Request;

/// The service as one server: the notes of each signed-in user, shared by the note routes, the
/// pull and the sync socket. A user is the phone of the token's sign-in (a token the sign-in
/// routes never issued is a user of its own), so two programs signed in with one phone are two
/// devices of one user. Scripted answers of the note routes still override it per request.
struct CoherentState {
    /// One write the service accepted, in the order it accepted them.
    struct Write {
        QString user;
        QString uniqueId;
        QString path;    // the route, or "status" for a status change
        QString device;  // the sender's "Device-Id"
        qint64 updateTime = 0;
        QJsonObject note;         // the note as stored after the write
        qint64 acceptedAtMs = 0;  // wall clock of the acceptance, for latency figures
    };

    CoherentState();
    ~CoherentState();
    CoherentState(const CoherentState&) = delete;
    CoherentState& operator=(const CoherentState&) = delete;

    bool enabled = true;
    /// Holds the pushes to other devices instead of sending them, until `releasePushes`: a push
    /// that travels slower than the answers to later writes.
    bool holdPushes = false;
    /// Sends the held pushes, oldest first, to the sockets still open.
    void releasePushes();
    /// Users by their notes, each note by unique id in the shape a push carries (its update
    /// time the service's own).
    QHash<QString, QHash<QString, QJsonObject>> notes;
    std::vector<Write> log;

    /// Keeps the notes in a SQLite file from now on, loading what it holds. False when it
    /// cannot be opened.
    bool persistTo(const QString& file);
    [[nodiscard]] QString dataFile() const { return _dataFile; }

    /// A server update time in seconds: the wall clock, but always after the last one given.
    qint64 nextUpdateTime();

    /// The user the request's "token" header signs in.
    [[nodiscard]] static QString userOf(LocalService& s, const QByteArray& token);

    /// Stores an accepted upload or update of `body` for the request's user and pushes it to
    /// that user's other sync sockets. Returns the stored note.
    QJsonObject acceptNote(LocalService& s, const Request& r, const QJsonObject& body, bool isNew);
    /// Changes the status of the user's notes and pushes the change; unknown ids are skipped.
    /// Returns the ids changed.
    QStringList acceptStatus(LocalService& s, const Request& r, const QStringList& ids, int status);

    /// Whether the tag, folder and batch requests of the sync socket ("update_tag",
    /// "delete_tag", "manager_tag", "create_folder", "move_folder", "batch_move_in_or_out",
    /// "batch_archive_block") are applied to the notes and pushed to the user's other
    /// connections ("sync_" and the event); off, they are only acknowledged.
    bool applySocketWrites = false;
    /// Applies one such request that arrived on the sync connection at `connection` (its index
    /// among the socket peer's connections, whose token names the user). The answer's
    /// "message" when the request was one of them, else nothing.
    std::optional<QString> acceptSocketWrite(LocalService& s, qsizetype connection, const QString& event,
                                             const QJsonObject& body);
    /// The account's socket requests, applied whether or not the other writes are:
    /// "update_user_info" changes the user's profile (SettingsState), "batch_delete_block" with
    /// status -1 deletes the user's notes of those ids for good.
    std::optional<QString> acceptAccountWrite(LocalService& s, const QString& user, const QString& event,
                                              const QJsonObject& body);

    /// Whether "get_relates" on the sync socket is followed by the "sync_relates" push of the
    /// related notes (the service program's default); off, it is only acknowledged.
    bool answerRelates = false;
    /// The unique ids of the notes of the user of sync connection `connection` that share a tag
    /// or a word with the "get_relates" request `body` ("unique_id", "message"), newest first,
    /// the note itself left out.
    [[nodiscard]] QStringList relatesOf(LocalService& s, qsizetype connection, const QJsonObject& body) const;

    /// Writes `note` of `user` to the data file (when one is kept).
    void save(const QString& user, const QJsonObject& note);
    /// Writes the notes whose write failed (another writer held the file longer than the
    /// service waits) once more; each stays pending until it is in the file.
    void saveUnsaved();
    /// Removes a note of `user` from the data file (when one is kept).
    void forget(const QString& user, const QString& uniqueId);
    // Pushes `content` as `event` to every sync socket of `user` but the sender's own: the
    // connection its "ws-fd" names, or without one every connection of its "Device-Id".
    void pushToOthers(LocalService& s, const QString& user, const Request& r, const QString& event,
                      const QJsonObject& content, qint64 when);

private:
    struct HeldPush {
        QPointer<QWebSocket> socket;
        QString frame;
    };
    std::vector<HeldPush> _held;
    QString _dataFile;
    std::shared_ptr<SQLite::Database> _db;
    qint64 _lastTime = 0;
    qint64 _lastFolderId = 0;
    QSet<QPair<QString, QString>> _unsaved;  // user and unique id
};

}  // namespace vorlen::local
