// The import of flomo exports: POST "/v1/import" makes a task of an uploaded zip, GET
// "/v1/import" lists the user's tasks; the import itself reads the stored zip and adds the notes
// of its new memos, then tells the user's sync sockets "sync_import_completed".
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUuid>

#include "local_service/local_service.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/flomo_import.h"
#include "local_service/routes/import_state.h"
#include "local_service/routes/transfer_state.h"

namespace vorlen::local {

namespace {

QString nowText() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The name, hash, path and size are those of the posted body, so a field the client left out is
// left out here too. Until the task ends, "updated_at" repeats the creation time and
// "completed_at" is absent.
QJsonObject taskJson(const ImportState::Task& t) {
    QJsonObject o{{"id", t.id},
                  {"source", 1},
                  {"client", 1},
                  {"name", t.body.value("name")},
                  {"hash", t.body.value("hash")},
                  {"file_type", 1},
                  {"path", t.body.value("path")},
                  {"size", t.body.value("size")},
                  {"total", t.total},
                  {"completed_total", t.completedTotal},
                  {"status", t.status},
                  {"message", t.message},
                  {"created_at", t.createdAt},
                  {"updated_at", t.completedAt.isEmpty() ? t.createdAt : t.completedAt}};
    if (!t.completedAt.isEmpty()) {
        o.insert("completed_at", t.completedAt);
    }
    return o;
}

// Changes only the task; runImport returns right after it without a push, so a client learns of
// the failure from the task list.
void fail(ImportState::Task& t, const QString& why) {
    t.status = 3;
    t.message = why;
    t.completedAt = nowText();
}

// The note's content is a compact JSON array with one insert operation whose text ends in a line
// break: the memo "a" becomes [{"insert":"a\n"}].
QString contentOf(const FlomoMemo& m) {
    const QJsonArray ops{QJsonObject{{"insert", m.text + QLatin1Char('\n')}}};
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

// Scripted answers come first, before the body is read, so they leave no task behind.
Reply create(LocalService& s, const Request& r) {
    auto& st = s.state<ImportState>();
    if (st.createEnvelopeCode) {
        if (st.createMessage) {
            return Reply::envelope(*st.createEnvelopeCode, {}, *st.createMessage);
        }
        // With no message scripted, the body is built by hand so that it has no message key at
        // all, under HTTP status 200.
        const QJsonObject bare{{"code", *st.createEnvelopeCode}, {"data", QJsonValue()}};
        return Reply::raw(200, QJsonDocument(bare).toJson(QJsonDocument::Compact), "application/json");
    }
    // Here the envelope reports success and the scripted code sits inside its data, so the client
    // has to look at both.
    if (st.createDataCode) {
        return Reply::ok(
            QJsonObject{{"code", *st.createDataCode}, {"message", st.createMessage.value_or(QString())}});
    }
    const QJsonObject body = r.jsonBody();
    const QString hash = body.value("hash").toString();
    // 32 is the length of an MD5 in hex. Only the length is checked here; runImport compares the
    // value with the stored zip.
    if (body.value("name").toString().isEmpty() || body.value("path").toString().isEmpty() ||
        hash.size() != 32 || body.value("source").toInt() != 1) {
        return Reply::envelope(400000, {}, QStringLiteral("参数错误"));
    }
    ImportState::Task t;
    t.id = ++st.lastId;
    t.user = CoherentState::userOf(s, r.header("token"));
    t.body = body;
    t.createdAt = nowText();
    // Newest first, the order in which the list shows them.
    st.tasks.prepend(t);
    if (st.autoRun) {
        // The task is captured by id, since a later prepend can move the list's elements. The zero
        // timer runs the import from the event loop, after this handler has returned its task id.
        const qint64 id = t.id;
        QTimer::singleShot(0, &s, [&s, id] { runImport(s, id); });
    }
    return Reply::ok(QJsonObject{{"code", 0}, {"id", t.id}});
}

Reply list(LocalService& s, const Request& r) {
    auto& st = s.state<ImportState>();
    const QString user = CoherentState::userOf(s, r.header("token"));
    // A missing or non-numeric "status" leaves the filter off; a number outside 1 to 3 matches
    // nothing.
    bool statusGiven = false;
    const int status = r.queryValue("status").toInt(&statusGiven);
    const int page = std::max(1, r.queryValue("page").toInt());
    // A missing size reads as 0 and is raised to 1, so such a request gets one task a page.
    const int size = std::clamp(r.queryValue("size").toInt(), 1, 100);
    QJsonArray all;
    for (const ImportState::Task& t : st.tasks) {
        if (t.user == user && t.status >= 1 && t.status <= 3 && (!statusGiven || t.status == status)) {
            all.append(taskJson(t));
        }
    }
    QJsonArray shown;
    // The total counts all matches, the page only its slice: with 5 matches, page 3 of size 2
    // starts at index 4 and shows one task.
    for (qsizetype i = qsizetype(page - 1) * size; i < all.size() && shown.size() < size; ++i) {
        shown.append(all.at(i));
    }
    return Reply::ok(QJsonObject{{"total", all.size()}, {"data", shown}});
}

const RouteRegistrar reg([](LocalService& s) {
    s.route(QStringLiteral("POST"), QStringLiteral("/v1/import"),
            [&s](const Request& r) { return create(s, r); });
    s.route(QStringLiteral("GET"), QStringLiteral("/v1/import"),
            [&s](const Request& r) { return list(s, r); });
});

}  // namespace

void runImport(LocalService& s, qint64 id) {
    auto& st = s.state<ImportState>();
    ImportState::Task* t = st.task(id);
    // Only a task still importing is run, so a second call for a finished or failed one changes
    // nothing.
    if (!t || t->status != 1) {
        return;
    }
    const QString key = t->body.value("path").toString();
    auto& storage = s.state<TransferState>();
    if (!storage.objects.contains(key)) {
        fail(*t, QStringLiteral("文件不存在"));
        return;
    }
    const QByteArray zip = storage.objects.value(key);
    // toHex writes lowercase and the comparison is case-sensitive, so the posted hash must be
    // lowercase too.
    if (QString::fromLatin1(QCryptographicHash::hash(zip, QCryptographicHash::Md5).toHex()) !=
        t->body.value("hash").toString()) {
        fail(*t, QStringLiteral("文件校验失败"));
        return;
    }
    const std::variant<FlomoExport, QString> read = readFlomoExport(zip);
    if (const QString* why = std::get_if<QString>(&read)) {
        fail(*t, *why);
        return;
    }
    const FlomoExport& exported = std::get<FlomoExport>(read);
    auto& coherent = s.state<CoherentState>();
    // The set belongs to the user, not the task, so a later export that overlaps an earlier one
    // adds only its new memos.
    QSet<QByteArray>& seen = st.imported[t->user];
    // Pictures stay in the service's own storage, under keys it makes.
    for (auto it = exported.pictures.begin(); it != exported.pictures.end(); ++it) {
        // The key comes from the picture's bytes, so the same picture in several exports takes up
        // one object.
        const QByteArray digest = QCryptographicHash::hash(it.value(), QCryptographicHash::Sha256).toHex();
        storage.objects.insert(QStringLiteral("import/") + QString::fromLatin1(digest), it.value());
    }
    t->total = exported.memos.size();
    for (const FlomoMemo& m : exported.memos) {
        // Time and text together identify a memo: the same text at another time is a new note,
        // while an exact repeat within one export is skipped.
        const QByteArray dedupe =
            m.time.toUtf8() + '\n' +
            QCryptographicHash::hash(m.text.toUtf8(), QCryptographicHash::Sha256).toHex();
        // Counted before the duplicate check, so the progress reaches the total: 5 memos of which
        // 2 are known end at 5 of 5 with 3 notes created.
        ++t->completedTotal;
        if (seen.contains(dedupe)) {
            continue;
        }
        seen.insert(dedupe);
        const QString uid = QUuid::createUuid().toString(QUuid::Id128);
        const QDateTime at = QDateTime::fromString(m.time, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const qint64 when = coherent.nextUpdateTime();
        const QJsonObject note{{"unique_id", uid},
                               {"content", contentOf(m)},
                               {"type", 0},
                               {"status", 1},
                               {"create_time", at.isValid() ? at.toSecsSinceEpoch() : when},
                               {"update_time", when}};
        coherent.notes[t->user][uid] = note;
        coherent.save(t->user, note);
        st.createdNotes[t->user] << uid;
    }
    // The task is marked finished before the push, so a client that lists its tasks on hearing the
    // message finds status 2.
    t->status = 2;
    t->completedAt = nowText();
    coherent.pushToOthers(s, t->user, Request{}, QStringLiteral("sync_import_completed"),
                          QJsonObject{{"id", id}}, coherent.nextUpdateTime());
}

}  // namespace vorlen::local
