#include "local_service/routes/coherent_state.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebSocket>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

#include "local_service/local_service.h"
#include "local_service/routes/data_file.h"
#include "local_service/routes/settings_state.h"
#include "local_service/routes/sign_in_state.h"
#include "local_service/routes/sync_socket_state.h"

namespace vorlen::local {
namespace {

QByteArray compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The fields of an upload body the service keeps, under the names a push carries.
QJsonObject noteFields(const QJsonObject& body) {
    static const char* const kept[] = {
        "unique_id", "parent_id",      "content",           "type",       "status",     "is_collect",
        "is_todo",   "create_time",    "block_tags",        "folder_id",  "book_id",    "is_vault",
        "nonce",     "secret_content", "secret_attachment", "sound_type", "attachment", "is_archive"};
    QJsonObject out;
    for (const char* key : kept) {
        const QString k = QString::fromLatin1(key);
        if (body.contains(k)) {
            out.insert(k, body.value(k));
        }
    }
    return out;
}

}  // namespace

CoherentState::CoherentState() = default;
CoherentState::~CoherentState() = default;

qint64 CoherentState::nextUpdateTime() {
    _lastTime = std::max(_lastTime + 1, QDateTime::currentSecsSinceEpoch());
    return _lastTime;
}

void CoherentState::pushToOthers(LocalService& s, const QString& user, const Request& r, const QString& event,
                                 const QJsonObject& content, qint64 when) {
    const QByteArray senderToken = r.header("token");
    const QByteArray senderDevice = r.header("Device-Id");
    const QString senderConnection = QString::fromUtf8(r.header("ws-fd"));
    auto& sock = s.state<SyncSocketState>();
    static qint64 pushCount = 0;
    const QJsonObject frame{{"request_id", QStringLiteral("push-%1").arg(++pushCount)},
                            {"event", event},
                            {"code", 100},
                            {"message", QString::number(when)},
                            {"content", QString::fromUtf8(compact(content))}};
    const QString text = QString::fromUtf8(compact(frame));
    for (qsizetype i = 0; i < sock.sockets.size() && i < sock.identities.size(); ++i) {
        const auto& socket = sock.sockets.at(i);
        const auto& who = sock.identities.at(i);
        if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
            continue;
        }
        // The handle names a connection of this run of the service; its token makes sure that a
        // handle kept from before a restart never names another program's connection.
        const bool sender = senderConnection.isEmpty() ? !senderDevice.isEmpty() && who.device == senderDevice
                                                       : SyncSocketState::handleOf(i) == senderConnection &&
                                                             who.token == senderToken;
        if (sender || CoherentState::userOf(s, who.token) != user) {
            continue;
        }
        if (holdPushes) {
            _held.push_back(HeldPush{socket, text});
        } else {
            socket->sendTextMessage(text);
        }
    }
}

void CoherentState::releasePushes() {
    holdPushes = false;
    const std::vector<HeldPush> held = std::move(_held);
    _held.clear();
    for (const HeldPush& p : held) {
        if (p.socket && p.socket->state() == QAbstractSocket::ConnectedState) {
            p.socket->sendTextMessage(p.frame);
        }
    }
}

QString CoherentState::userOf(LocalService& s, const QByteArray& token) {
    const QString t = QString::fromUtf8(token);
    if (const std::optional<QJsonObject> user = s.state<SignInState>().userOf(t)) {
        const QString phone = user->value(QStringLiteral("phone")).toString();
        if (!phone.isEmpty()) {
            return QStringLiteral("phone:") + phone;
        }
    }
    return QStringLiteral("token:") + t;
}

bool CoherentState::persistTo(const QString& file) {
    try {
        std::unique_ptr<SQLite::Database> db = openDataFile(file);
        db->exec(
            "CREATE TABLE IF NOT EXISTS notes (user TEXT NOT NULL, unique_id TEXT NOT NULL, "
            "note TEXT NOT NULL, PRIMARY KEY (user, unique_id))");
        SQLite::Statement q(*db, "SELECT user, unique_id, note FROM notes");
        while (q.executeStep()) {
            const QJsonObject note =
                QJsonDocument::fromJson(QByteArray::fromStdString(q.getColumn(2).getString())).object();
            notes[QString::fromStdString(q.getColumn(0).getString())].insert(
                QString::fromStdString(q.getColumn(1).getString()), note);
            _lastTime = std::max(_lastTime, note.value(QStringLiteral("update_time")).toInteger());
        }
        _db = std::move(db);
        _dataFile = file;
        return true;
    } catch (const SQLite::Exception&) {
        return false;
    }
}

void CoherentState::save(const QString& user, const QJsonObject& note) {
    if (!_db) {
        return;
    }
    // Bound values only: ids and text come from clients. A failed write is logged and the note
    // stays in memory: an exception must not leave the route (it would end the service).
    try {
        SQLite::Statement q(*_db, "INSERT OR REPLACE INTO notes (user, unique_id, note) VALUES (?, ?, ?)");
        q.bind(1, user.toStdString());
        q.bind(2, note.value(QStringLiteral("unique_id")).toString().toStdString());
        q.bind(3, compact(note).toStdString());
        q.exec();
    } catch (const SQLite::Exception& e) {
        qWarning("local service: a note was not kept: %s", e.what());
    }
}

void CoherentState::forget(const QString& user, const QString& uniqueId) {
    if (!_db) {
        return;
    }
    try {
        SQLite::Statement q(*_db, "DELETE FROM notes WHERE user = ? AND unique_id = ?");
        q.bind(1, user.toStdString());
        q.bind(2, uniqueId.toStdString());
        q.exec();
    } catch (const SQLite::Exception& e) {
        qWarning("local service: a deleted note stays in the file: %s", e.what());
    }
}

QJsonObject CoherentState::acceptNote(LocalService& s, const Request& r, const QJsonObject& body,
                                      bool isNew) {
    const QString user = userOf(s, r.header("token"));
    const QString uid = body.value(QStringLiteral("unique_id")).toString();
    QJsonObject& stored = notes[user][uid];
    const bool existed = !stored.isEmpty();
    const QJsonObject fields = noteFields(body);
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        stored.insert(it.key(), it.value());
    }
    const qint64 when = nextUpdateTime();
    stored.insert(QStringLiteral("update_time"), when);
    if (!stored.contains(QStringLiteral("create_time"))) {
        stored.insert(QStringLiteral("create_time"), when);
    }
    if (!stored.contains(QStringLiteral("status"))) {
        stored.insert(QStringLiteral("status"), 1);
    }
    const QJsonObject note = stored;
    save(user, note);
    log.push_back(Write{user, uid, r.path, QString::fromUtf8(r.header("Device-Id")), when, note,
                        QDateTime::currentMSecsSinceEpoch()});
    pushToOthers(
        s, user, r,
        (isNew && !existed) ? QStringLiteral("sync_insert_block") : QStringLiteral("sync_update_block"), note,
        when);
    return note;
}

QStringList CoherentState::acceptStatus(LocalService& s, const Request& r, const QStringList& ids,
                                        int status) {
    const QString user = userOf(s, r.header("token"));
    QStringList changed;
    auto& mine = notes[user];
    for (const QString& uid : ids) {
        auto it = mine.find(uid);
        if (it == mine.end()) {
            continue;
        }
        const qint64 when = nextUpdateTime();
        it->insert(QStringLiteral("status"), status);
        it->insert(QStringLiteral("update_time"), when);
        save(user, *it);
        log.push_back(Write{user, uid, QStringLiteral("status"), QString::fromUtf8(r.header("Device-Id")),
                            when, *it, QDateTime::currentMSecsSinceEpoch()});
        pushToOthers(s, user, r, QStringLiteral("sync_update_status"),
                     QJsonObject{{"unique_id", uid}, {"status", status}, {"update_time", when}}, when);
        changed << uid;
    }
    return changed;
}

std::optional<QString> CoherentState::acceptAccountWrite(LocalService& s, const QString& user,
                                                         const QString& event, const QJsonObject& body) {
    if (event == QLatin1String("update_user_info")) {
        auto& settings = s.state<SettingsState>();
        settings.profileUpdates.append(body);
        QJsonObject& profile = settings.profiles[user];
        for (const char* key : {"name", "avatar"}) {
            if (body.contains(QLatin1String(key))) {
                profile.insert(QLatin1String(key), body.value(QLatin1String(key)));
            }
        }
        return QStringLiteral("success");
    }
    // "batch_delete_block" with status -1: the notes go for good.
    if (body.value(QStringLiteral("status")).toInt() == -1) {
        auto& mine = notes[user];
        for (const QJsonValue& v : body.value(QStringLiteral("unique_ids")).toArray()) {
            const QString uid = v.isString() ? v.toString() : QString::number(v.toInteger());
            if (mine.remove(uid) > 0) {
                forget(user, uid);
            }
        }
    }
    return QStringLiteral("success");
}

std::optional<QString> CoherentState::acceptSocketWrite(LocalService& s, qsizetype connection,
                                                        const QString& event, const QJsonObject& body) {
    static const QStringList kEvents{
        QStringLiteral("update_tag"),         QStringLiteral("delete_tag"),
        QStringLiteral("manager_tag"),        QStringLiteral("create_folder"),
        QStringLiteral("move_folder"),        QStringLiteral("batch_move_in_or_out"),
        QStringLiteral("batch_archive_block")};
    auto& sock = s.state<SyncSocketState>();
    if (enabled && connection >= 0 && connection < sock.identities.size() &&
        (event == QLatin1String("batch_delete_block") || event == QLatin1String("update_user_info"))) {
        return acceptAccountWrite(s, userOf(s, sock.identities.at(connection).token), event, body);
    }
    if (!enabled || !applySocketWrites || !kEvents.contains(event) || connection < 0 ||
        connection >= sock.identities.size()) {
        return std::nullopt;
    }
    // The sender is the connection the request came on: the push skips it as it skips the
    // connection a note route's "ws-fd" names.
    const SyncSocketState::Identity who = sock.identities.at(connection);
    Request r;
    r.path = event;
    r.headers = {{"token", who.token},
                 {"Device-Id", who.device},
                 {"ws-fd", SyncSocketState::handleOf(connection).toUtf8()}};
    const QString user = userOf(s, who.token);
    const QString device = QString::fromUtf8(who.device);
    auto& mine = notes[user];
    const qint64 when = nextUpdateTime();
    const auto keep = [&](const QString& uid, const QJsonObject& note) {
        save(user, note);
        log.push_back(Write{user, uid, event, device, when, note, QDateTime::currentMSecsSinceEpoch()});
    };
    QString message = QStringLiteral("success");
    QJsonObject pushed = body;
    if (event == QLatin1String("update_tag") || event == QLatin1String("delete_tag")) {
        // The notes the sender rewrote take the content it sent, with one time for the change.
        const bool toBin = event == QLatin1String("delete_tag") &&
                           body.value(QStringLiteral("is_only_delete")).toInt(1) != 1;
        for (const QJsonValue& v : body.value(QStringLiteral("block_content")).toArray()) {
            const QJsonObject entry = v.toObject();
            const QString uid = entry.value(QStringLiteral("unique_id")).toString();
            auto it = mine.find(uid);
            if (it == mine.end()) {
                continue;
            }
            if (entry.contains(QStringLiteral("content"))) {
                it->insert(QStringLiteral("content"), entry.value(QStringLiteral("content")));
            }
            if (toBin) {
                it->insert(QStringLiteral("status"), 2);
            }
            it->insert(QStringLiteral("update_time"), when);
            keep(uid, *it);
        }
    } else if (event == QLatin1String("create_folder")) {
        // Ids grow over restarts of the service: the seconds of the day the service started.
        _lastFolderId = std::max(_lastFolderId + 1, QDateTime::currentSecsSinceEpoch() % 1000000 * 100);
        const QJsonObject folder{{"id", _lastFolderId},
                                 {"pid", body.value(QStringLiteral("pid")).toInteger()},
                                 {"user_id", 1},
                                 {"unique_id", body.value(QStringLiteral("unique_id")).toString()},
                                 {"name", body.value(QStringLiteral("name")).toString()},
                                 {"level", body.value(QStringLiteral("level")).toInteger(1)},
                                 {"is_recycle", 0},
                                 {"is_pinned", 0}};
        message = QString::fromUtf8(compact(folder));
        pushed = folder;
    } else if (event == QLatin1String("batch_move_in_or_out")) {
        // A new update time, so that a program that missed the push pulls the move.
        const qint64 folder = body.value(QStringLiteral("action")).toInt() == 2
                                  ? 0
                                  : body.value(QStringLiteral("id")).toInteger();
        for (const QString& uid : body.value(QStringLiteral("unique_ids"))
                                      .toString()
                                      .split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            auto it = mine.find(uid);
            if (it != mine.end()) {
                it->insert(QStringLiteral("folder_id"), folder);
                it->insert(QStringLiteral("update_time"), when);
                keep(uid, *it);
            }
        }
    } else if (event == QLatin1String("batch_archive_block")) {
        const int status = body.value(QStringLiteral("status")).toInt();
        for (const QJsonValue& v : body.value(QStringLiteral("unique_ids")).toArray()) {
            const QString uid = v.isString() ? v.toString() : QString::number(v.toInteger());
            auto it = mine.find(uid);
            if (it == mine.end()) {
                continue;
            }
            if (status == 2) {
                it->insert(QStringLiteral("status"), 2);
            } else {
                it->insert(QStringLiteral("is_archive"), body.value(QStringLiteral("is_archive")).toInt());
            }
            it->insert(QStringLiteral("update_time"), when);
            keep(uid, *it);
        }
    }
    pushToOthers(s, user, r, QStringLiteral("sync_") + event, pushed, when);
    return message;
}

}  // namespace vorlen::local
