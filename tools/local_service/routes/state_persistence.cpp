/*
 * Saves the service's in-memory state to one SQLite table, `kept`, and loads it again at start.
 * Each kind of state supplies a pair of functions, one turning the live state into byte values by
 * key, the other putting such values back. `keepStatesIn` opens the file, restores each kind and
 * notes the result as already written; only then does it hook `flush` to the service's change
 * callback and to a timer. Each flush takes a new snapshot, compares it with the last one and
 * writes or deletes just the rows that differ, in one transaction. Because absence from a snapshot
 * means deletion, a snapshot has to hold all that its kind should keep.
 */
#include "local_service/routes/state_persistence.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <SQLiteCpp/SQLiteCpp.h>

#include <memory>

#include "local_service/local_service.h"
#include "local_service/routes/assistant_state.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/data_file.h"
#include "local_service/routes/folder_state.h"
#include "local_service/routes/import_state.h"
#include "local_service/routes/recording_summary_state.h"
#include "local_service/routes/settings_state.h"
#include "local_service/routes/theme_state.h"
#include "local_service/routes/transfer_state.h"
#include "local_service/routes/vault_state.h"
#include "local_service/routes/webview_state.h"

namespace vorlen::local {
namespace {

using Values = QHash<QString, QByteArray>;

// The result is stored and also compared byte for byte by `flush`. `QJsonObject` keeps its keys
// sorted, so equal objects give equal text and cause no needless write.
QByteArray compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
QByteArray compact(const QJsonArray& a) {
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}
// Text that doesn't parse, or isn't an object, gives an empty object, so a damaged row doesn't
// stop the load.
QJsonObject objectOf(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object();
}
QJsonArray arrayOf(const QByteArray& text) {
    return QJsonDocument::fromJson(text).array();
}

// Packs a whole inner map into one stored value, so a change to a single entry rewrites the row of
// its outer key.
QByteArray mapText(const QMap<QString, QJsonObject>& map) {
    QJsonObject o;
    for (auto it = map.begin(); it != map.end(); ++it) {
        o.insert(it.key(), it.value());
    }
    return compact(o);
}
// Reverses `mapText`. An entry whose value is not an object keeps its key and gets an empty
// object.
QMap<QString, QJsonObject> mapOf(const QByteArray& text) {
    QMap<QString, QJsonObject> out;
    const QJsonObject o = objectOf(text);
    for (auto it = o.begin(); it != o.end(); ++it) {
        out.insert(it.key(), it.value().toObject());
    }
    return out;
}

// The short keys here are the stored format and differ from the field names. `dialogueOf` has to
// read the same ones, and a renamed key would make older rows load with that field empty.
QJsonObject dialogueJson(const AssistantState::Dialogue& d) {
    QJsonArray chats;
    for (const QJsonObject& c : d.chats) {
        chats.append(c);
    }
    return {{"user", d.user},       {"id", d.id},     {"title", d.title}, {"block", d.blockUniqueId},
            {"scene", d.sceneType}, {"chats", chats}, {"order", d.order}, {"created", d.createdAt}};
}
// Reverses `dialogueJson`. Fields absent from the stored object become empty strings, zero or an
// empty chat list, so a row saved without a newer field still loads.
AssistantState::Dialogue dialogueOf(const QJsonObject& o) {
    AssistantState::Dialogue d;
    d.user = o.value("user").toString();
    d.id = o.value("id").toString();
    d.title = o.value("title").toString();
    d.blockUniqueId = o.value("block").toString();
    d.sceneType = o.value("scene").toInteger();
    for (const QJsonValue& c : o.value("chats").toArray()) {
        d.chats.append(c.toObject());
    }
    d.order = o.value("order").toInteger();
    d.createdAt = o.value("created").toString();
    return d;
}

// Shares its keys with `taskOf`; note that "completed" is the count and "ended" the time of
// completion.
QJsonObject taskJson(const ImportState::Task& t) {
    return {{"id", t.id},           {"user", t.user},         {"body", t.body},
            {"status", t.status},   {"total", t.total},       {"completed", t.completedTotal},
            {"message", t.message}, {"created", t.createdAt}, {"ended", t.completedAt}};
}
ImportState::Task taskOf(const QJsonObject& o) {
    ImportState::Task t;
    t.id = o.value("id").toInteger();
    t.user = o.value("user").toString();
    t.body = o.value("body").toObject();
    // A stored task without a usable status gets 1, unlike the other numbers, which fall back to
    // 0.
    t.status = o.value("status").toInt(1);
    t.total = o.value("total").toInteger();
    t.completedTotal = o.value("completed").toInteger();
    t.message = o.value("message").toString();
    t.createdAt = o.value("created").toString();
    t.completedAt = o.value("ended").toString();
    return t;
}

// One kind of kept state: its current values by key, and how to put loaded values back.
struct Kind {
    // Goes into the `kind` column, so renaming a kind leaves its saved rows unread. Only the
    // pointer is held, which is fine for the string literals used here.
    const char* name;
    // Returns the complete current content, not the changes: `flush` deletes the row of any key it
    // wrote before and no longer finds here.
    std::function<Values(LocalService&)> values;
    // Called once for each kind while loading, also when the file has no rows for it, so it must
    // accept an empty hash.
    std::function<void(LocalService&, const Values&)> restore;
};

// Builds the table of kinds. The functions capture nothing and get the service as an argument. A
// new kind needs a name of its own and a `restore` that understands what its `values` produces,
// since the rest of the file treats the values as plain bytes.
std::vector<Kind> kinds() {
    std::vector<Kind> out;
    out.push_back({"folders",
                   [](LocalService& s) {
                       Values v;
                       const auto& kept = s.state<FolderServiceState>().kept;
                       for (auto it = kept.begin(); it != kept.end(); ++it) {
                           v.insert(it.key(), mapText(it.value()));
                       }
                       return v;
                   },
                   [](LocalService& s, const Values& v) {
                       for (auto it = v.begin(); it != v.end(); ++it) {
                           // Merges by key: a loaded entry replaces one of the same key, and other
                           // entries already in the state stay.
                           s.state<FolderServiceState>().kept.insert(it.key(), mapOf(it.value()));
                       }
                   }});
    out.push_back({"tags",
                   [](LocalService& s) {
                       Values v;
                       const auto& kept = s.state<TagServiceState>().kept;
                       for (auto it = kept.begin(); it != kept.end(); ++it) {
                           v.insert(it.key(), mapText(it.value()));
                       }
                       return v;
                   },
                   [](LocalService& s, const Values& v) {
                       for (auto it = v.begin(); it != v.end(); ++it) {
                           s.state<TagServiceState>().kept.insert(it.key(), mapOf(it.value()));
                       }
                   }});
    out.push_back(
        {"vault_passwords",
         [](LocalService& s) {
             Values v;
             const auto& p = s.state<VaultState>().passwords;
             for (auto it = p.begin(); it != p.end(); ++it) {
                 // Salt and hash are raw bytes, which JSON strings can't carry unchanged, so both
                 // are stored as Base64 and decoded again on restore.
                 v.insert(it.key(), compact(QJsonObject{{"salt", QString::fromLatin1(it->salt.toBase64())},
                                                        {"hash", QString::fromLatin1(it->hash.toBase64())}}));
             }
             return v;
         },
         [](LocalService& s, const Values& v) {
             for (auto it = v.begin(); it != v.end(); ++it) {
                 const QJsonObject o = objectOf(it.value());
                 s.state<VaultState>().passwords.insert(
                     it.key(),
                     VaultState::Password{QByteArray::fromBase64(o.value("salt").toString().toLatin1()),
                                          QByteArray::fromBase64(o.value("hash").toString().toLatin1())});
             }
         }});
    // The raw key, never the sealed text: that one belongs to the client key pair of its day.
    out.push_back({"vault_keys", [](LocalService& s) { return s.state<VaultState>().keys; },
                   [](LocalService& s, const Values& v) { s.state<VaultState>().keys = v; }});
    // The stored bytes go into the row as they are, with no JSON around them. The snapshot shares
    // its buffers with the state, so taking one doesn't copy the objects, and restoring replaces
    // the whole hash instead of merging.
    out.push_back({"objects", [](LocalService& s) { return s.state<TransferState>().objects; },
                   [](LocalService& s, const Values& v) { s.state<TransferState>().objects = v; }});
    out.push_back({"themes",
                   [](LocalService& s) {
                       Values v;
                       const auto& themes = s.state<ThemeServiceState>().themes;
                       for (auto it = themes.begin(); it != themes.end(); ++it) {
                           v.insert(it.key(), compact(it.value()));
                       }
                       return v;
                   },
                   [](LocalService& s, const Values& v) {
                       for (auto it = v.begin(); it != v.end(); ++it) {
                           s.state<ThemeServiceState>().themes.insert(it.key(), objectOf(it.value()));
                       }
                   }});
    out.push_back({"profiles",
                   [](LocalService& s) {
                       Values v;
                       const auto& profiles = s.state<SettingsState>().profiles;
                       for (auto it = profiles.begin(); it != profiles.end(); ++it) {
                           v.insert(it.key(), compact(it.value()));
                       }
                       return v;
                   },
                   [](LocalService& s, const Values& v) {
                       for (auto it = v.begin(); it != v.end(); ++it) {
                           s.state<SettingsState>().profiles.insert(it.key(), objectOf(it.value()));
                       }
                   }});
    out.push_back({"hot_words",
                   [](LocalService& s) {
                       Values v;
                       const auto& words = s.state<SettingsState>().hotWords;
                       for (auto it = words.begin(); it != words.end(); ++it) {
                           // A JSON array keeps the order of the words, and its text can be
                           // compared like the other values.
                           v.insert(it.key(), compact(QJsonArray::fromStringList(it.value())));
                       }
                       return v;
                   },
                   [](LocalService& s, const Values& v) {
                       for (auto it = v.begin(); it != v.end(); ++it) {
                           QStringList words;
                           for (const QJsonValue& w : arrayOf(it.value())) {
                               words << w.toString();
                           }
                           s.state<SettingsState>().hotWords.insert(it.key(), words);
                       }
                   }});
    // Each feedback by its place in the order received.
    out.push_back({"feedback",
                   [](LocalService& s) {
                       Values v;
                       const auto& sent = s.state<SettingsState>().feedback;
                       for (qsizetype i = 0; i < sent.size(); ++i) {
                           // The index is padded to six digits, so 7 becomes "000007" and 12
                           // becomes "000012". Sorted as text these keep their numeric order,
                           // which "7" and "12" would not; this holds up to index 999999.
                           v.insert(QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')),
                                    compact(sent.at(i)));
                       }
                       return v;
                   },
                   [](LocalService& s, const Values& v) {
                       // `Values` is a hash and gives its keys in no useful order. Sorting them
                       // first brings the entries back in the order they were received.
                       QStringList keys = v.keys();
                       keys.sort();
                       for (const QString& key : keys) {
                           s.state<SettingsState>().feedback.append(objectOf(v.value(key)));
                       }
                   }});
    // What the web pages were told by the bridge, by its place in the order received.
    out.push_back({"page_reports",
                   [](LocalService& s) {
                       Values v;
                       const auto& reports = s.state<WebViewState>().pageReports;
                       for (qsizetype i = 0; i < reports.size(); ++i) {
                           // Same padded index as for the feedback, so the sort on restore gives
                           // the order back.
                           v.insert(QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')),
                                    compact(reports.at(i)));
                       }
                       return v;
                   },
                   [](LocalService& s, const Values& v) {
                       QStringList keys = v.keys();
                       keys.sort();
                       for (const QString& key : keys) {
                           s.state<WebViewState>().pageReports.append(objectOf(v.value(key)));
                       }
                   }});
    out.push_back({"transcripts",
                   [](LocalService& s) {
                       Values v;
                       const auto& kept = s.state<RecordingSummaryState>().transcripts;
                       for (auto it = kept.begin(); it != kept.end(); ++it) {
                           v.insert(it.key(), compact(it.value()));
                       }
                       return v;
                   },
                   [](LocalService& s, const Values& v) {
                       for (auto it = v.begin(); it != v.end(); ++it) {
                           s.state<RecordingSummaryState>().transcripts.insert(it.key(),
                                                                               objectOf(it.value()));
                       }
                   }});
    out.push_back({"dialogues",
                   [](LocalService& s) {
                       Values v;
                       const auto& dialogues = s.state<AssistantState>().dialogues;
                       for (auto it = dialogues.begin(); it != dialogues.end(); ++it) {
                           v.insert(it.key(), compact(dialogueJson(it.value())));
                       }
                       return v;
                   },
                   [](LocalService& s, const Values& v) {
                       auto& st = s.state<AssistantState>();
                       for (auto it = v.begin(); it != v.end(); ++it) {
                           const AssistantState::Dialogue d = dialogueOf(objectOf(it.value()));
                           st.dialogues.insert(it.key(), d);
                           // Keeps the counter above every restored order, whatever order the hash
                           // is walked in. Loaded orders 3 and 7 leave it at 8 or more, so a new
                           // dialogue can't reuse a number.
                           st.nextOrder = std::max(st.nextOrder, d.order + 1);
                       }
                   }});
    // Two sorts of rows share this kind: a task under its decimal id, and a user's import record
    // under "user:" plus the user's key. A decimal id can't begin with that prefix, so the two
    // never collide.
    out.push_back(
        {"import_tasks",
         [](LocalService& s) {
             Values v;
             const auto& st = s.state<ImportState>();
             for (const ImportState::Task& t : st.tasks) {
                 v.insert(QString::number(t.id), compact(taskJson(t)));
             }
             for (auto it = st.imported.begin(); it != st.imported.end(); ++it) {
                 QJsonArray seen;
                 for (const QByteArray& memo : it.value()) {
                     // The remembered entries are raw bytes, so they are stored as Base64 to pass
                     // through JSON unchanged.
                     seen.append(QString::fromLatin1(memo.toBase64()));
                 }
                 // A user without created notes gets an empty array, since `value` returns an
                 // empty list for an absent key.
                 QJsonArray notes = QJsonArray::fromStringList(st.createdNotes.value(it.key()));
                 v.insert(QStringLiteral("user:") + it.key(),
                          compact(QJsonObject{{"seen", seen}, {"notes", notes}}));
             }
             return v;
         },
         [](LocalService& s, const Values& v) {
             auto& st = s.state<ImportState>();
             for (auto it = v.begin(); it != v.end(); ++it) {
                 const QJsonObject o = objectOf(it.value());
                 if (it.key().startsWith(QLatin1String("user:"))) {
                     // Skips the five characters of "user:", so "user:abc" gives "abc".
                     const QString user = it.key().mid(5);
                     for (const QJsonValue& memo : o.value("seen").toArray()) {
                         st.imported[user].insert(QByteArray::fromBase64(memo.toString().toLatin1()));
                     }
                     for (const QJsonValue& n : o.value("notes").toArray()) {
                         st.createdNotes[user] << n.toString();
                     }
                     continue;
                 }
                 ImportState::Task t = taskOf(o);
                 // Ids continue after the highest one loaded. Rows 3 and 9 leave `lastId` at 9 or
                 // more, whichever is read first.
                 st.lastId = std::max(st.lastId, t.id);
                 st.tasks.append(t);
             }
             // Newest first, as the service lists them.
             std::sort(st.tasks.begin(), st.tasks.end(),
                       [](const ImportState::Task& a, const ImportState::Task& b) { return a.id > b.id; });
         }});
    return out;
}

// What was last written, by kind and key; values share their data with the state's, so a value
// the state did not touch compares by pointer, without reading large objects.
struct Keeper {
    // Held here so that the connection stays open for as long as a callback can still call
    // `flush`.
    std::shared_ptr<SQLite::Database> db;
    std::vector<Kind> kinds;
    // A key missing here counts as not yet written, so an empty hash makes the next flush write
    // every current value.
    QHash<QString, Values> written;

    // Compares each kind's snapshot with the last one, writes new or changed values and deletes
    // vanished keys. `saveUnsaved` runs first, before the transaction opens and outside the `try`.
    // A database error is logged and doesn't reach the caller, so the request that led to the
    // change still completes.
    void flush(LocalService& s) {
        s.state<CoherentState>().saveUnsaved();
        try {
            // Covers all kinds, so the file gets the whole flush or none of it. If an exception
            // leaves the block before `commit`, the destructor rolls everything back.
            SQLite::Transaction transaction(*db);
            for (const Kind& kind : kinds) {
                const QString name = QString::fromLatin1(kind.name);
                Values now = kind.values(s);
                // Creates an empty entry the first time a kind is seen. The reference is used only
                // within this turn of the loop, because adding the next kind to `written` may move
                // the entries.
                Values& before = written[name];
                for (auto it = now.begin(); it != now.end(); ++it) {
                    const auto was = before.constFind(it.key());
                    // The pointer check comes first and spares large unchanged objects a byte
                    // comparison. Values built anew for each snapshot, such as JSON text, don't
                    // share their buffer and are settled by the second test.
                    if (was != before.constEnd() && (was->isSharedWith(it.value()) || *was == it.value())) {
                        continue;
                    }
                    SQLite::Statement q(*db,
                                        "INSERT OR REPLACE INTO kept (kind, key, value) VALUES (?, ?, ?)");
                    q.bind(1, kind.name);
                    q.bind(2, it.key().toStdString());
                    // Binding a pointer with a length stores a blob, so zero bytes inside the
                    // value survive. The length is passed as an `int`, which limits the size of a
                    // single value.
                    q.bind(3, it.value().constData(), int(it.value().size()));
                    q.exec();
                }
                // Now the other direction: a key that was written earlier but is gone from the
                // state loses its row.
                for (auto it = before.begin(); it != before.end(); ++it) {
                    if (!now.contains(it.key())) {
                        SQLite::Statement q(*db, "DELETE FROM kept WHERE kind = ? AND key = ?");
                        q.bind(1, kind.name);
                        q.bind(2, it.key().toStdString());
                        q.exec();
                    }
                }
                // Recorded before the commit, so a later failure leaves the kinds already handled
                // marked as written although their rows are rolled back. That is why the handler
                // clears the whole of `written` and not just the failing kind.
                before = std::move(now);
            }
            transaction.commit();
        } catch (const SQLite::Exception& e) {
            // Kept in memory; the next change writes it again (nothing recorded as written).
            written.clear();
            qWarning("local service: a change was not kept: %s", e.what());
        }
    }
};

}  // namespace

// Loads everything before installing the callback and the timer, so no flush can run against a
// half-restored state. Any SQLite error on the way gives false: nothing is then saved later, but
// kinds restored before the error stay in memory.
bool keepStatesIn(LocalService& s, const QString& file) {
    auto keeper = std::make_shared<Keeper>();
    keeper->kinds = kinds();
    try {
        keeper->db = openDataFile(file);
        // The pair of kind and key is the primary key. `INSERT OR REPLACE` relies on it to
        // overwrite a row instead of adding a second one, and the same key may occur under several
        // kinds.
        keeper->db->exec(
            "CREATE TABLE IF NOT EXISTS kept (kind TEXT NOT NULL, key TEXT NOT NULL, value BLOB NOT NULL, "
            "PRIMARY KEY (kind, key))");
        for (const Kind& kind : keeper->kinds) {
            Values loaded;
            SQLite::Statement q(*keeper->db, "SELECT key, value FROM kept WHERE kind = ?");
            q.bind(1, kind.name);
            while (q.executeStep()) {
                const SQLite::Column value = q.getColumn(1);
                // The blob pointer is valid only until the statement moves on, so the bytes are
                // copied into a `QByteArray` of their own here.
                loaded.insert(QString::fromStdString(q.getColumn(0).getString()),
                              QByteArray(static_cast<const char*>(value.getBlob()), value.getBytes()));
            }
            kind.restore(s, loaded);
            // Takes the snapshot from the state again instead of keeping `loaded`. The first flush
            // then compares text produced by the same code, and a row that reads differently but
            // means the same is not seen as a change.
            keeper->written.insert(QString::fromLatin1(kind.name), kind.values(s));
        }
    } catch (const SQLite::Exception&) {
        return false;
    }
    // The callback and the timer's slot share ownership of the keeper, which outlives this
    // function through them. Both hold the service by reference; the callback is handed to the
    // service itself and the timer is its child, so the timer goes when the service does.
    s.setAfterChange([keeper, &s] { keeper->flush(s); });
    auto* timer = new QTimer(&s);
    QObject::connect(timer, &QTimer::timeout, &s, [keeper, &s] { keeper->flush(s); });
    // Work that ends outside a request is picked up within about a quarter of a second while the
    // event loop runs. A tick without changes writes no rows.
    timer->start(250);
    return true;
}

}  // namespace vorlen::local
