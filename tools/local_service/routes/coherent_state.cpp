/*
 * Takes the changes that a user's programs send over HTTP or the sync socket, keeps the resulting
 * notes, tags and folders, and pushes the changes to that user's other connections. acceptNote()
 * and acceptStatus() serve requests, while acceptSocketWrite() turns socket events into the same
 * steps: take a time from nextUpdateTime(), alter the stored record, save and log changed notes,
 * then call pushToOthers(). Notes live in memory, keyed by user and unique id, and reach the
 * SQLite file only after persistTo() has opened it. Writes that fail are remembered and tried
 * again by saveUnsaved(). relatesOf() only reads these notes, to find the ones that share a tag or
 * a word with a message.
 */
#include "local_service/routes/coherent_state.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QWebSocket>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <functional>

#include "local_service/local_service.h"
#include "local_service/routes/data_file.h"
#include "local_service/routes/folder_state.h"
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
    // A field has to be listed here to be stored and pushed. "update_time" is left out because the
    // service sets its own.
    static const char* const kept[] = {"unique_id",
                                       "parent_id",
                                       "content",
                                       "type",
                                       "status",
                                       "is_collect",
                                       "is_todo",
                                       "create_time",
                                       "block_tags",
                                       "folder_id",
                                       "book_id",
                                       "is_vault",
                                       "nonce",
                                       "secret_content",
                                       "secret_attachment",
                                       "sound_type",
                                       "attachment",
                                       "is_archive",
                                       "is_top",
                                       "attr",
                                       "number_of_words",
                                       "summary_status",
                                       "convert_todo_status",
                                       "todo_time",
                                       "title",
                                       "collect_summary_type",
                                       "share_parse_status",
                                       "share_parse_task_status",
                                       "polish_status",
                                       "encipher_status",
                                       "card_summary_status",
                                       "file_summary_status",
                                       "skin",
                                       "block_quotes"};
    QJsonObject out;
    for (const char* key : kept) {
        const QString k = QString::fromLatin1(key);
        // Absent fields are not filled in, so a partial upload merged by acceptNote() leaves the
        // other stored values alone.
        if (body.contains(k)) {
            out.insert(k, body.value(k));
        }
    }
    return out;
}

QString serverDate(qint64 secs) {
    // The text is in the local time zone of the machine running the service.
    return QDateTime::fromSecsSinceEpoch(secs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A number the client sent as a number or as its text.
qint64 idOf(const QJsonValue& v) {
    // Text that is not a number gives 0, as does a missing value.
    return v.isString() ? v.toString().toLongLong() : v.toInteger();
}

// Accepts one name or an array of names. toArray() of a string is empty, so a single name is not
// added twice, and other kinds of value give an empty list.
QStringList namesOf(const QJsonValue& v) {
    QStringList out;
    if (v.isString()) {
        out << v.toString();
    }
    for (const QJsonValue& n : v.toArray()) {
        out << n.toString();
    }
    return out;
}

// The tag sends change the user's tag list as the server keeps it.
void keepTagSend(QMap<QString, QJsonObject>& tags, const QString& event, const QJsonObject& body,
                 qint64 when) {
    // This runs for every accepted socket event; one that matches none of the three names changes
    // nothing.
    if (event == QLatin1String("manager_tag")) {
        const QString name = body.value(QStringLiteral("name")).toString();
        if (name.isEmpty()) {
            return;
        }
        if (body.value(QStringLiteral("is_deleted")).toInt() == 1) {
            tags.remove(name);
            return;
        }
        // Creates an empty record for a new name, so adding a tag and editing one share the code
        // below.
        QJsonObject& tag = tags[name];
        tag.insert(QStringLiteral("name"), name);
        tag.insert(QStringLiteral("is_pinned"), body.value(QStringLiteral("is_pinned")).toInteger());
        tag.insert(QStringLiteral("sort"), body.value(QStringLiteral("sort")).toInteger());
        const qint64 created = body.value(QStringLiteral("create_time")).toInteger();
        // A positive time from the client wins. With 0 or none, a new tag takes `when` and a known
        // tag keeps the time it has.
        if (!tag.contains(QStringLiteral("create_time")) || created > 0) {
            tag.insert(QStringLiteral("create_time"), created > 0 ? created : when);
        }
        tag.insert(QStringLiteral("update_time"), when);
    } else if (event == QLatin1String("update_tag")) {
        const QString to = body.value(QStringLiteral("new_name")).toString();
        // A record already kept under the new name wins; otherwise the first old name that has a
        // record supplies it. Merging a and b into c when only b is kept gives c the pin, sort and
        // creation time of b.
        QJsonObject tag = tags.value(to);
        for (const QString& from : namesOf(body.value(QStringLiteral("old_name")))) {
            if (tag.isEmpty() && tags.contains(from)) {
                tag = tags.value(from);
            }
            tags.remove(from);
        }
        // Tested after the loop, so an empty new name still removes the old ones but stores
        // nothing.
        if (to.isEmpty()) {
            return;
        }
        tag.insert(QStringLiteral("name"), to);
        if (!tag.contains(QStringLiteral("create_time"))) {
            tag.insert(QStringLiteral("create_time"), when);
        }
        tag.insert(QStringLiteral("update_time"), when);
        tags.insert(to, tag);
    } else if (event == QLatin1String("delete_tag")) {
        for (const QString& name : namesOf(body.value(QStringLiteral("name")))) {
            tags.remove(name);
        }
    }
}

// Renames, deletes (into the recycle bin) and moves of the user's folders.
void keepFolderSend(QMap<QString, QJsonObject>& folders, const QString& event, const QJsonObject& body,
                    qint64 when) {
    // The map is keyed by unique id while these events name folders by number, hence the search.
    // The returned pointer refers into the map and holds as long as that entry is not removed.
    const auto byId = [&folders](qint64 id) -> QJsonObject* {
        for (auto it = folders.begin(); it != folders.end(); ++it) {
            if (it->value(QStringLiteral("id")).toInteger() == id) {
                return &*it;
            }
        }
        return nullptr;
    };
    const auto touch = [when](QJsonObject& f) { f.insert(QStringLiteral("updated_at"), serverDate(when)); };
    // A moved folder and those under it take their levels from their new parent.
    std::function<void(qint64, qint64)> relevel = [&](qint64 id, qint64 level) {
        // Goes down through "pid" links: for a folder moved to level 2, its direct children become
        // 3 and their children 4. It is a std::function because a lambda held in auto cannot name
        // itself.
        for (QJsonObject& f : folders) {
            if (f.value(QStringLiteral("pid")).toInteger() == id) {
                f.insert(QStringLiteral("level"), level + 1);
                relevel(f.value(QStringLiteral("id")).toInteger(), level + 1);
            }
        }
    };
    const auto moveUnder = [&](QJsonObject& f, qint64 parent) {
        const QJsonObject* p = byId(parent);
        // A parent without a level counts as level 1, which puts the moved folder at 2. An unknown
        // parent, 0 included, means the top: pid 0 and level 1.
        const qint64 level = p ? p->value(QStringLiteral("level")).toInteger(1) + 1 : 1;
        f.insert(QStringLiteral("pid"), p ? parent : 0);
        f.insert(QStringLiteral("level"), level);
        touch(f);
        // Must follow the new level, since the levels below are counted from it.
        relevel(f.value(QStringLiteral("id")).toInteger(), level);
    };
    if (event == QLatin1String("rename_folder")) {
        // A rename names the folder by its unique id, the map's key; the other folder events use
        // the number.
        auto it = folders.find(body.value(QStringLiteral("unique_id")).toString());
        if (it != folders.end()) {
            it->insert(QStringLiteral("name"), body.value(QStringLiteral("name")).toString());
            touch(*it);
        }
    } else if (event == QLatin1String("delete_folder")) {
        // "is_recycle" 1 puts the folder in the recycle bin (0 takes it out), as the program does.
        if (QJsonObject* f = byId(idOf(body.value(QStringLiteral("id"))))) {
            // Only the flag changes and the record stays in the map, so a later send with 0 can
            // restore it. A missing flag counts as 1.
            f->insert(QStringLiteral("is_recycle"), body.value(QStringLiteral("is_recycle")).toInt(1));
            touch(*f);
        }
    } else if (event == QLatin1String("move_folder")) {
        if (QJsonObject* f = byId(idOf(body.value(QStringLiteral("form_id"))))) {
            moveUnder(*f, idOf(body.value(QStringLiteral("to_id"))));
        }
    } else if (event == QLatin1String("drag_move_folder")) {
        const qint64 moved = idOf(body.value(QStringLiteral("form_id")));
        const qint64 sibling = idOf(body.value(QStringLiteral("to_id")));
        QJsonObject* f = byId(moved);
        const QJsonObject* next = byId(sibling);
        // Both folders must be known and different, otherwise there is no position to work out and
        // nothing is changed.
        if (!f || !next || moved == sibling) {
            return;
        }
        // Presence is tested rather than the value, because 0 is a real answer: the top level.
        // Without the field the folder joins its sibling's parent.
        const qint64 parent = body.contains(QStringLiteral("to_folder_id"))
                                  ? idOf(body.value(QStringLiteral("to_folder_id")))
                                  : next->value(QStringLiteral("pid")).toInteger();
        moveUnder(*f, parent);
        // The new parent's folders in their order, the moved one before or after the sibling.
        QList<QJsonObject*> order;
        for (QJsonObject& o : folders) {
            // Compares with the pid that moveUnder() has just stored, not with `parent`, because
            // an unknown parent was turned into 0.
            if (o.value(QStringLiteral("pid")).toInteger() == f->value(QStringLiteral("pid")).toInteger() &&
                o.value(QStringLiteral("id")).toInteger() != moved) {
                order << &o;
            }
        }
        // Folders with equal sort values, such as several without one that all read as 0, keep the
        // map's order.
        std::stable_sort(order.begin(), order.end(), [](const QJsonObject* a, const QJsonObject* b) {
            return a->value(QStringLiteral("sort")).toInteger() <
                   b->value(QStringLiteral("sort")).toInteger();
        });
        // Stays at the end when the sibling is not among the new parent's folders.
        qsizetype at = order.size();
        for (qsizetype i = 0; i < order.size(); ++i) {
            if (order.at(i)->value(QStringLiteral("id")).toInteger() == sibling) {
                // Location 1 places the folder before the sibling, any other value after it. With
                // A, B, C and C dragged before B, `order` is A, B and `at` is 1, which gives A, C,
                // B.
                at = body.value(QStringLiteral("location")).toInt() == 1 ? i : i + 1;
            }
        }
        order.insert(at, f);
        for (qsizetype i = 0; i < order.size(); ++i) {
            // Renumbers the whole group from 1, so gaps and duplicates from earlier sends
            // disappear. Only the moved folder gets a new "updated_at".
            order.at(i)->insert(QStringLiteral("sort"), i + 1);
        }
    }
}

// A note's words: runs of letters or digits split by anything else, and every two neighbouring
// characters of a run of Chinese (a word there has no spaces around it).
QSet<QString> wordsOf(const QString& text) {
    QSet<QString> out;
    QString run;
    const auto end = [&] {
        // A run of one character is dropped, since it would match too many notes. Lower case lets
        // "Plan" meet "plan".
        if (run.size() >= 2) {
            out.insert(run.toLower());
        }
        bool han = false;
        for (const QChar c : run) {
            han = han || c.script() == QChar::Script_Han;
        }
        // One Chinese character is enough to have the whole run cut into pairs: 总结笔记 yields
        // itself, 总结, 结笔 and 笔记. Pairs keep their letter case, unlike the full run.
        for (qsizetype i = 0; han && i + 1 < run.size(); ++i) {
            out.insert(run.mid(i, 2));
        }
        run.clear();
    };
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            run.append(c);
        } else {
            end();
        }
    }
    // Closes a run that reaches the end of the text; without it the last word would be lost.
    end();
    return out;
}

QString plainText(const QJsonObject& note) {
    const QJsonValue content = note.value(QStringLiteral("content"));
    // The content comes either as an array or as the JSON text of one. Text that does not parse
    // gives an empty array and so an empty result.
    const QJsonArray ops =
        content.isArray() ? content.toArray() : QJsonDocument::fromJson(content.toString().toUtf8()).array();
    QString text;
    for (const QJsonValue& op : ops) {
        const QJsonValue insert = op.toObject().value(QStringLiteral("insert"));
        // Inserts that are not strings, such as embedded objects, add no text.
        if (insert.isString()) {
            text += insert.toString();
        }
    }
    return text;
}

QSet<QString> tagsOf(const QJsonObject& note) {
    QSet<QString> out;
    for (const QJsonValue& t : note.value(QStringLiteral("block_tags")).toArray()) {
        // An entry with action 2 does not count as a tag of the note; a missing action counts as
        // 1.
        if (t.toObject().value(QStringLiteral("action")).toInt(1) != 2) {
            out.insert(t.toObject().value(QStringLiteral("name")).toString());
        }
    }
    // Entries without a name read as the empty string, and two notes having one each would
    // otherwise look related.
    out.remove(QString());
    return out;
}

}  // namespace

// Returns the unique ids of the user's notes that share a tag with the note in `body` or a word
// with its message, newest first. An unknown connection gives an empty list.
QStringList CoherentState::relatesOf(LocalService& s, qsizetype connection, const QJsonObject& body) const {
    const auto& sock = s.state<SyncSocketState>();
    if (connection < 0 || connection >= sock.identities.size()) {
        return {};
    }
    // The local hash also owns the notes that `related` points to, so it has to outlive that list.
    const QHash<QString, QJsonObject> mine = notes.value(userOf(s, sock.identities.at(connection).token));
    const QString self = body.value(QStringLiteral("unique_id")).toString();
    const QSet<QString> words = wordsOf(body.value(QStringLiteral("message")).toString());
    // A note that is not stored gives no tags, and then only the words of the message can relate
    // other notes.
    const QSet<QString> tags = tagsOf(mine.value(self));
    std::vector<const QJsonObject*> related;
    for (auto it = mine.begin(); it != mine.end(); ++it) {
        const QJsonObject& note = it.value();
        // Leaves out the note itself, notes whose status is not 1 and notes in the vault. A
        // missing status counts as 1.
        if (it.key() == self || note.value(QStringLiteral("status")).toInt(1) != 1 ||
            note.value(QStringLiteral("is_vault")).toInt() == 1) {
            continue;
        }
        if (tagsOf(note).intersects(tags) || wordsOf(plainText(note)).intersects(words)) {
            related.push_back(&note);
        }
    }
    std::sort(related.begin(), related.end(), [](const QJsonObject* a, const QJsonObject* b) {
        return a->value(QStringLiteral("update_time")).toInteger() >
               b->value(QStringLiteral("update_time")).toInteger();
    });
    QStringList out;
    for (const QJsonObject* note : related) {
        out << note->value(QStringLiteral("unique_id")).toString();
    }
    return out;
}

CoherentState::CoherentState() = default;
CoherentState::~CoherentState() = default;

qint64 CoherentState::nextUpdateTime() {
    // Strictly increasing even within one second: if the last time was 100 and the clock says 100,
    // the result is 101. In a burst the value therefore runs ahead of the clock, and it does not
    // go back when the clock does.
    _lastTime = std::max(_lastTime + 1, QDateTime::currentSecsSinceEpoch());
    return _lastTime;
}

// Builds one frame and sends it to every connected socket of `user` except the sender's. The
// request is used only for its headers, which tell who the sender is.
void CoherentState::pushToOthers(LocalService& s, const QString& user, const Request& r, const QString& event,
                                 const QJsonObject& content, qint64 when) {
    const QByteArray senderToken = r.header("token");
    const QByteArray senderDevice = r.header("Device-Id");
    // When this header is present it alone decides, together with the token, so a second
    // connection of the same device still gets the push. Without it every connection with the
    // sender's device id is skipped; with neither header none is.
    const QString senderConnection = QString::fromUtf8(r.header("ws-fd"));
    auto& sock = s.state<SyncSocketState>();
    static qint64 pushCount = 0;
    // The change time travels as text in "message", and the content is JSON text inside the JSON
    // frame, so a receiver has to parse twice.
    const QJsonObject frame{{"request_id", QStringLiteral("push-%1").arg(++pushCount)},
                            {"event", event},
                            {"code", 100},
                            {"message", QString::number(when)},
                            {"content", QString::fromUtf8(compact(content))}};
    const QString text = QString::fromUtf8(compact(frame));
    // The index ties a socket to its identity and its handle, so the two lists must stay aligned.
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
        // Users are compared by the key from userOf(), so two tokens signed in with one phone
        // receive each other's changes.
        if (sender || CoherentState::userOf(s, who.token) != user) {
            continue;
        }
        if (holdPushes) {
            // The frame is stored ready to send together with its socket, so releasePushes()
            // repeats neither the choice of receivers nor the encoding.
            _held.push_back(HeldPush{socket, text});
        } else {
            socket->sendTextMessage(text);
        }
    }
}

void CoherentState::releasePushes() {
    holdPushes = false;
    // The list is taken out of the member before sending, so the loop works on a list that nothing
    // else can change.
    const std::vector<HeldPush> held = std::move(_held);
    _held.clear();
    for (const HeldPush& p : held) {
        // A socket may have closed or gone while its push was held; that push is then dropped.
        if (p.socket && p.socket->state() == QAbstractSocket::ConnectedState) {
            p.socket->sendTextMessage(p.frame);
        }
    }
}

// Signed-in tokens map to their phone, so all programs of one person share the same notes. A token
// without a phone is a user of its own, and the prefixes keep the two kinds of key apart.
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
        // The connection stays local until every row has been read. After an exception `_db` still
        // has the value it had before, so save() and forget() do not start using a half-read file.
        std::shared_ptr<SQLite::Database> db = openDataFile(file);
        db->exec(
            "CREATE TABLE IF NOT EXISTS notes (user TEXT NOT NULL, unique_id TEXT NOT NULL, "
            "note TEXT NOT NULL, PRIMARY KEY (user, unique_id))");
        SQLite::Statement q(*db, "SELECT user, unique_id, note FROM notes");
        while (q.executeStep()) {
            const QJsonObject note =
                QJsonDocument::fromJson(QByteArray::fromStdString(q.getColumn(2).getString())).object();
            // A row replaces a note already in memory under the same user and id.
            notes[QString::fromStdString(q.getColumn(0).getString())].insert(
                QString::fromStdString(q.getColumn(1).getString()), note);
            // Lifts the clock to the newest stored time, so changes made after a restart are still
            // later than those in the file, even if the system clock was set back.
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
    // Without a data file notes live in memory only, and nothing is marked as pending.
    if (!_db) {
        return;
    }
    // Bound values only: ids and text come from clients. A failed write is logged and the note
    // stays in memory, to be written again: an exception must not leave the route (it would end
    // the service).
    const QString uid = note.value(QStringLiteral("unique_id")).toString();
    try {
        // The primary key is user plus unique id, so a repeated save replaces the row instead of
        // adding one.
        SQLite::Statement q(*_db, "INSERT OR REPLACE INTO notes (user, unique_id, note) VALUES (?, ?, ?)");
        q.bind(1, user.toStdString());
        q.bind(2, uid.toStdString());
        q.bind(3, compact(note).toStdString());
        q.exec();
        // A success also clears the mark left by an earlier failure, whichever route led to this
        // write.
        _unsaved.remove({user, uid});
    } catch (const SQLite::Exception& e) {
        _unsaved.insert({user, uid});
        qWarning("local service: a note was not kept yet: %s", e.what());
    }
}

void CoherentState::saveUnsaved() {
    if (_unsaved.isEmpty() || !_db) {
        return;
    }
    // Once more without waiting: a lock still held leaves them pending for the next turn.
    _db->setBusyTimeout(0);
    // Loops over a copy because save() adds to and removes from `_unsaved`.
    const QSet<QPair<QString, QString>> pending = _unsaved;
    for (const auto& [user, uid] : pending) {
        const QHash<QString, QJsonObject> mine = notes.value(user);
        if (const auto it = mine.constFind(uid); it != mine.constEnd()) {
            // Writes the note as it is now, not as it was when the write failed, so changes made
            // in between are included. Another failure marks it again.
            save(user, *it);
        } else {
            // The note was deleted after its failed write, so there is nothing left to keep.
            _unsaved.remove({user, uid});
        }
    }
    // Puts back the wait for ordinary writes, which would otherwise fail at once on a short lock.
    _db->setBusyTimeout(kBusyTimeoutMs);
}

void CoherentState::forget(const QString& user, const QString& uniqueId) {
    if (!_db) {
        return;
    }
    // Handled here for the same reason as in save(): an exception must not leave the route.
    try {
        SQLite::Statement q(*_db, "DELETE FROM notes WHERE user = ? AND unique_id = ?");
        q.bind(1, user.toStdString());
        q.bind(2, uniqueId.toStdString());
        q.exec();
    } catch (const SQLite::Exception& e) {
        qWarning("local service: a deleted note stays in the file: %s", e.what());
    }
}

// Merges an upload into the stored note and returns the result. Saving, logging and pushing use
// that merged note rather than the body, so receivers also get fields this upload did not mention.
QJsonObject CoherentState::acceptNote(LocalService& s, const Request& r, const QJsonObject& body,
                                      bool isNew) {
    const QString user = userOf(s, r.header("token"));
    const QString uid = body.value(QStringLiteral("unique_id")).toString();
    QJsonObject& stored = notes[user][uid];
    // The lookup above has already created the entry, so emptiness, not presence, tells whether
    // the note was known. A stored note is not empty, because "update_time" is set below.
    const bool existed = !stored.isEmpty();
    const QJsonObject fields = noteFields(body);
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        stored.insert(it.key(), it.value());
    }
    const qint64 when = nextUpdateTime();
    // Set after the merge and on every upload, so each accepted version has a later time than the
    // one before.
    stored.insert(QStringLiteral("update_time"), when);
    // Filled in only when neither the upload nor the stored note has one; later edits keep the
    // first creation time.
    if (!stored.contains(QStringLiteral("create_time"))) {
        stored.insert(QStringLiteral("create_time"), when);
    }
    if (!stored.contains(QStringLiteral("status"))) {
        stored.insert(QStringLiteral("status"), 1);
    }
    // One copy serves the file, the log, the push and the return value, so all four hold the same
    // version.
    const QJsonObject note = stored;
    save(user, note);
    log.push_back(Write{user, uid, r.path, QString::fromUtf8(r.header("Device-Id")), when, note,
                        QDateTime::currentMSecsSinceEpoch()});
    // A note sent as new under an id that is already stored is announced as an update, because the
    // other programs may have it.
    pushToOthers(
        s, user, r,
        (isNew && !existed) ? QStringLiteral("sync_insert_block") : QStringLiteral("sync_update_block"), note,
        when);
    return note;
}

// Sets one status on several notes and returns the ids that were found; unknown ids are skipped
// without an error.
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
        // Taken inside the loop, so each note gets its own time: with the last time at 100 and the
        // clock not beyond it, three notes get 101, 102 and 103.
        const qint64 when = nextUpdateTime();
        it->insert(QStringLiteral("status"), status);
        it->insert(QStringLiteral("update_time"), when);
        save(user, *it);
        log.push_back(Write{user, uid, QStringLiteral("status"), QString::fromUtf8(r.header("Device-Id")),
                            when, *it, QDateTime::currentMSecsSinceEpoch()});
        // One push per note, carrying only the id, status and time instead of the whole note.
        pushToOthers(s, user, r, QStringLiteral("sync_update_status"),
                     QJsonObject{{"unique_id", uid}, {"status", status}, {"update_time", when}}, when);
        changed << uid;
    }
    return changed;
}

// Handles the two events that acceptSocketWrite() passes on: everything but "update_user_info" is
// treated as "batch_delete_block". Neither is pushed to other connections or added to `log`.
std::optional<QString> CoherentState::acceptAccountWrite(LocalService& s, const QString& user,
                                                         const QString& event, const QJsonObject& body) {
    if (event == QLatin1String("update_user_info")) {
        auto& settings = s.state<SettingsState>();
        settings.profileUpdates.append(body);
        QJsonObject& profile = settings.profiles[user];
        // The profile takes only these two fields, and only those that were sent, while
        // `profileUpdates` records the whole body.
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
            // Ids arrive as text or as numbers; both become the text key under which notes are
            // stored.
            const QString uid = v.isString() ? v.toString() : QString::number(v.toInteger());
            // The file is touched only for notes that were in memory, so repeated and unknown ids
            // cost no write.
            if (mine.remove(uid) > 0) {
                forget(user, uid);
            }
        }
    }
    return QStringLiteral("success");
}

// Returns the message to answer the sender with, or nullopt when the event is not handled here and
// nothing was changed.
std::optional<QString> CoherentState::acceptSocketWrite(LocalService& s, qsizetype connection,
                                                        const QString& event, const QJsonObject& body) {
    static const QStringList kEvents{
        QStringLiteral("update_tag"),          QStringLiteral("delete_tag"),
        QStringLiteral("manager_tag"),         QStringLiteral("create_folder"),
        QStringLiteral("move_folder"),         QStringLiteral("batch_move_in_or_out"),
        QStringLiteral("batch_archive_block"), QStringLiteral("rename_folder"),
        QStringLiteral("delete_folder"),       QStringLiteral("drag_move_folder")};
    auto& sock = s.state<SyncSocketState>();
    // Tested ahead of `applySocketWrites`, so these two events work with that switch off. They
    // still need `enabled` and a known connection.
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
    // pushToOthers() recognises the sender by request headers, so the connection's identity is
    // laid out as the headers of a request.
    Request r;
    r.path = event;
    r.headers = {{"token", who.token},
                 {"Device-Id", who.device},
                 {"ws-fd", SyncSocketState::handleOf(connection).toUtf8()}};
    const QString user = userOf(s, who.token);
    const QString device = QString::fromUtf8(who.device);
    auto& mine = notes[user];
    // One time for the whole event: all notes it changes and the push carry the same value, unlike
    // in acceptStatus().
    const qint64 when = nextUpdateTime();
    // Saves and logs a note that has already been changed; callers set "update_time" before
    // passing it.
    const auto keep = [&](const QString& uid, const QJsonObject& note) {
        save(user, note);
        log.push_back(Write{user, uid, event, device, when, note, QDateTime::currentMSecsSinceEpoch()});
    };
    QString message = QStringLiteral("success");
    // Other programs get the sender's body unchanged, except for a new folder, where the finished
    // record replaces it.
    QJsonObject pushed = body;
    keepTagSend(s.state<TagServiceState>().kept[user], event, body, when);
    auto& folders = s.state<FolderServiceState>().kept[user];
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
            // An entry without content keeps the stored text but still gets the new time.
            if (entry.contains(QStringLiteral("content"))) {
                it->insert(QStringLiteral("content"), entry.value(QStringLiteral("content")));
            }
            // Status 2 is set only by "delete_tag" with "is_only_delete" present and not 1, such
            // as 0. When the field is missing the notes stay where they are.
            if (toBin) {
                it->insert(QStringLiteral("status"), 2);
            }
            it->insert(QStringLiteral("update_time"), when);
            keep(uid, *it);
        }
    } else if (event == QLatin1String("create_folder")) {
        // Ids grow over restarts of the service: the seconds of the day the service started.
        _lastFolderId = std::max(_lastFolderId + 1, QDateTime::currentSecsSinceEpoch() % 1000000 * 100);
        // Never the id of a folder kept from an earlier run.
        for (const auto& kept : s.state<FolderServiceState>().kept) {
            // Looks through the folders of all users, since ids are shared among them. If the
            // highest kept id is 500 and the candidate is 480, the new folder gets 501.
            for (const QJsonObject& f : kept) {
                _lastFolderId = std::max(_lastFolderId, f.value(QStringLiteral("id")).toInteger() + 1);
            }
        }
        const QJsonObject folder{{"id", _lastFolderId},
                                 {"pid", body.value(QStringLiteral("pid")).toInteger()},
                                 {"user_id", 1},
                                 {"unique_id", body.value(QStringLiteral("unique_id")).toString()},
                                 {"name", body.value(QStringLiteral("name")).toString()},
                                 {"level", body.value(QStringLiteral("level")).toInteger(1)},
                                 {"is_recycle", 0},
                                 {"is_pinned", 0}};
        // The answer is the folder itself instead of "success", which is how the sender learns the
        // id given here.
        message = QString::fromUtf8(compact(folder));
        pushed = folder;
        QJsonObject stored = folder;
        // Puts the folder after the existing ones: with three kept it gets 4. All of the user's
        // folders are counted, whatever their parent, so numbers within one parent may have gaps.
        stored.insert(QStringLiteral("sort"), qint64(folders.size()) + 1);
        stored.insert(QStringLiteral("created_at"), serverDate(when));
        stored.insert(QStringLiteral("updated_at"), serverDate(when));
        folders.insert(folder.value(QStringLiteral("unique_id")).toString(), stored);
    } else if (event.endsWith(QLatin1String("_folder"))) {
        // "create_folder" has the same ending but was taken by the branch above, so renames,
        // deletes and both kinds of move arrive here.
        keepFolderSend(folders, event, body, when);
    } else if (event == QLatin1String("batch_move_in_or_out")) {
        // A new update time, so that a program that missed the push pulls the move.
        const qint64 folder = body.value(QStringLiteral("action")).toInt() == 2
                                  ? 0
                                  : body.value(QStringLiteral("id")).toInteger();
        // The ids come as one comma-separated text here, not as an array, and empty parts are
        // skipped: "a,,b" gives a and b. Action 2 takes the notes out, which is stored as folder
        // 0.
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
            // Status 2 moves the notes to that status and leaves their archive flag alone. Any
            // other status sets the flag from the body, where a missing value counts as 0.
            if (status == 2) {
                it->insert(QStringLiteral("status"), 2);
            } else {
                it->insert(QStringLiteral("is_archive"), body.value(QStringLiteral("is_archive")).toInt());
            }
            it->insert(QStringLiteral("update_time"), when);
            keep(uid, *it);
        }
    }
    // Comes last, when everything has been stored. The push goes out even if none of the named
    // notes was found, and its name is the event's with "sync_" in front, as in
    // "sync_move_folder".
    pushToOthers(s, user, r, QStringLiteral("sync_") + event, pushed, when);
    return message;
}

}  // namespace vorlen::local
