// A seeded fuzzer: three programs of one phone, each a child process with its own store, write
// notes through the program's own roads (the composer's send, the inline edit, the append
// dialog), go offline and back and meet a full disk, while the service answers new notes and
// edits late, with a 500, never (-100) or by dropping the connection once the write is stored,
// drops every socket or restarts (its notes kept in its data file), and a second program started
// on a device's data folder hands over; then every program comes online and re-sends until its
// queue drains. Every program's notes must then be the service's (the same text and update
// time), and the last edit each program made of a note must be one the service accepted. A
// failing seed prints itself; run more with scripts/fuzz-sync.sh N (VORLEN_FUZZ_TRACE=1 shows
// every command, answer and log line of the programs).
#include <gtest/gtest.h>

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <sstream>

#include "fuzz_device.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/sign_in_state.h"
#include "local_service/routes/sync_socket_state.h"
#include "support/local_service_fixture.h"

using namespace vorlen;

namespace {

const QString kUser = QStringLiteral("phone:13800000001");
constexpr int kDevices = 3;

struct Outcome {
    int operations = 0;
    int restarts = 0;
    QHash<QString, int> counts;  // operations and failures by kind
    std::string failure;         // empty when the seed held
};

// Sent and answered: upload success, or the sync success an inline edit's answer gives.
bool settled(const test::FuzzDevice::Row& r) {
    return r.uploaded == QLatin1String("2") || r.uploaded == QLatin1String("5");
}

// The note's text: every insert of its content, tags included ("#name").
QString textOf(const QJsonObject& note) {
    QString t;
    for (const QJsonValue& op : note.value("content").toArray()) {
        t += op.toObject().value("insert").toString();
    }
    return t;
}

// The row of note `uid` on `dev` (only once settled when `settledOnly`).
std::optional<test::FuzzDevice::Row> rowOf(test::FuzzDevice& dev, const QString& uid,
                                           bool settledOnly = false) {
    for (const auto& r : dev.dump().value_or(QList<test::FuzzDevice::Row>{})) {
        if (r.uid == uid && (!settledOnly || settled(r))) {
            return r;
        }
    }
    return std::nullopt;
}

// Writes `text` through `dev`'s composer and sends it: the new note's id, empty when either failed.
QString composeAndSend(test::FuzzDevice& dev, const QString& text) {
    const std::optional<QString> made =
        dev.callForLine(QStringLiteral("compose ") + text, QStringLiteral("ok "), 15000);
    const bool sent = dev.call(QStringLiteral("send"), QStringLiteral("sent"), 15000);
    return made && made->startsWith(QStringLiteral("ok ")) && sent ? made->mid(3) : QString();
}

// The service of one seed. A restart is a new service on the same ports that loads the notes
// from the data file; the sign-ins stand, as the server's accounts do.
class Server {
public:
    bool start() {
        _service = std::make_unique<local::LocalService>();
        _service->state<local::CoherentState>().applySocketWrites = applySocketWrites;
        if (!_service->state<local::CoherentState>().persistTo(_dir.filePath(QStringLiteral("notes.db")))) {
            return false;
        }
        for (int i = 0; i < kDevices; ++i) {
            _service->state<local::SignInState>().users.insert(QStringLiteral("tok-%1").arg(i),
                                                               QJsonObject{{"phone", "13800000001"}});
        }
        if (_service->listenRoles(_ports) == 0) {
            return false;
        }
        for (const local::Role role :
             {local::Role::base, local::Role::api, local::Role::web, local::Role::stream}) {
            _ports[size_t(role)] = _service->port(role);
        }
        return true;
    }
    bool restart() {
        const auto& old = _service->state<local::CoherentState>().log;
        _log.insert(_log.end(), old.begin(), old.end());
        _service.reset();
        return start();
    }
    /// The sync socket's tag, folder and batch requests change the notes, in every run.
    bool applySocketWrites = false;
    local::LocalService& operator*() { return *_service; }
    local::LocalService* operator->() { return _service.get(); }
    /// Every write accepted over all runs of the service.
    [[nodiscard]] std::vector<local::CoherentState::Write> log() {
        auto all = _log;
        const auto& now = _service->state<local::CoherentState>().log;
        all.insert(all.end(), now.begin(), now.end());
        return all;
    }

private:
    QTemporaryDir _dir;
    std::array<quint16, 4> _ports{};
    std::unique_ptr<local::LocalService> _service;
    std::vector<local::CoherentState::Write> _log;
};

// Holds the next pull's answer 3 s and has `dev` ask for one, so that its page brings the notes
// as they were when it came; true once the pull is out.
bool sendLatePull(Server& service, test::FuzzDevice& dev) {
    local::Behaviour late;
    late.delayMs = 3000;
    late.times = 1;
    service->setBehaviour(QStringLiteral("/v1/pull/block"), late);
    const size_t pulls = service->requestsTo(QStringLiteral("/v1/pull/block")).size();
    return dev.call(QStringLiteral("notice"), QStringLiteral("ok"), 30000) &&
           test::waitUntil(
               [&] { return service->requestsTo(QStringLiteral("/v1/pull/block")).size() > pulls; }, 15000);
}

// Which roads a seed takes. Each later set draws from a generator of its own, so that the earlier
// ones' sequences, and with them every fixed seed, stay what they were.
enum class Roads {
    first,     // composer, inline edit, append record, offline, full disk, failing answers
    lost,      // also answers lost with their connection and a second program on a data folder
    tagFolder  // also tag rename/merge/delete, folder create/move, batch move and delete
};

Outcome runSeed(unsigned seed, int operations, Roads roads) {
    const bool grown = roads != Roads::first;
    Outcome out;
    std::ostringstream why;
    Server service;
    service.applySocketWrites = roads == Roads::tagFolder;
    if (!service.start()) {
        out.failure = "service did not start";
        return out;
    }
    const EnvironmentHosts hosts = test::roleHosts(*service);
    std::vector<std::unique_ptr<test::FuzzDevice>> devices;
    for (int i = 0; i < kDevices; ++i) {
        devices.push_back(std::make_unique<test::FuzzDevice>(hosts, QStringLiteral("tok-%1").arg(i),
                                                             QStringLiteral("dev-%1").arg(i)));
    }
    std::mt19937 rng(seed);
    const auto pick = [&rng](int n) {
        return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(rng));
    };
    std::mt19937 later(seed ^ 0x5bd1e995u);
    const auto pickLater = [&later](int n) {
        return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(later));
    };
    std::mt19937 third(seed ^ 0x27d4eb2fu);
    const auto pickThird = [&third](int n) {
        return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(third));
    };
    // Every program finds its lost connection and opens a new one. It answers once its catch-up
    // round and its sends are over, which on a loaded machine takes longer than a plain command.
    const auto noticeAll = [&] {
        for (auto& each : devices) {
            if (!each->call(QStringLiteral("notice"), QStringLiteral("ok"), 30000)) {
                why << each->id.toStdString() << " did not notice the lost connection; ";
            }
        }
    };
    // The last text each device gave each note.
    QHash<QString, QString> lastEdit;  // "<device> <uid>" -> text
    QStringList known;                 // notes made so far
    QStringList parents;               // of them, the ones that are no append record
    int textCount = 0;
    const auto nextText = [&] { return QStringLiteral("t%1-%2").arg(seed).arg(++textCount); };
    // Tags and folders the tag and folder roads pick from (a device refuses names it lacks).
    QStringList tagNames{QStringLiteral("ta"), QStringLiteral("tb"), QStringLiteral("tc")};
    QStringList folderNames;
    int nameCount = 0;
    // A new note's text; on the tag roads every other one starts with a tag.
    const auto composedText = [&] {
        const QString text = nextText();
        if (roads != Roads::tagFolder || pickThird(2) == 0) {
            return text;
        }
        return QStringLiteral("#") + tagNames.value(pickThird(int(tagNames.size()))) + QLatin1Char(' ') +
               text;
    };
    // Up to `most` distinct notes made so far, joined by ",".
    const auto someNotes = [&](int most) {
        QStringList ids;
        for (int n = 1 + pickThird(most); n > 0 && !known.isEmpty(); --n) {
            const QString uid = known.value(pickThird(int(known.size())));
            if (!ids.contains(uid)) {
                ids << uid;
            }
        }
        return ids.join(QLatin1Char(','));
    };
    // Waits for the device's sends to be answered while it is online.
    const auto drain = [&](test::FuzzDevice& d, int op) {
        if (d.online && !d.call(QStringLiteral("send"), QStringLiteral("sent"), 15000)) {
            why << "op " << op << ": " << d.id.toStdString() << " send stuck";
            return false;
        }
        return true;
    };
    // A new note (or record): "ok <uid>" from the device, else a refusal.
    const auto made = [&](test::FuzzDevice& d, const QString& command, const QString& text, bool record,
                          int op) {
        const std::optional<QString> answer = d.callForLine(command, QStringLiteral("ok "), 15000);
        if (!answer || !answer->startsWith(QStringLiteral("ok "))) {
            why << "op " << op << ": " << d.id.toStdString() << " did not take " << command.toStdString();
            return false;
        }
        const QString uid = answer->mid(3);
        known << uid;
        if (!record) {
            parents << uid;
        }
        lastEdit.insert(d.id + QLatin1Char(' ') + uid, text);
        return drain(d, op);
    };
    for (int op = 0; op < operations && why.str().empty(); ++op, ++out.operations) {
        if (grown && pickLater(10) == 0) {
            // A second program started on one device's data folder hands over to it and ends
            // without opening its stores.
            ++out.counts["second program"];
            test::FuzzDevice& held = *devices[size_t(pickLater(kDevices))];
            if (!held.secondStart()) {
                why << "op " << op << ": a second program on " << held.id.toStdString()
                    << "'s data folder did not hand over";
                break;
            }
        }
        if (roads == Roads::tagFolder && !known.isEmpty() && pickThird(3) == 0) {
            test::FuzzDevice& t = *devices[size_t(pickThird(kDevices))];
            QString command;
            const int which = pickThird(7);
            if (which == 0) {
                ++out.counts["tag rename"];
                const qsizetype at = pickThird(int(tagNames.size()));
                const QString renamed = QStringLiteral("k%1").arg(++nameCount);
                command = QStringLiteral("tagrename %1 %2").arg(tagNames[at], renamed);
                tagNames << renamed;
            } else if (which == 1) {
                ++out.counts["tag merge"];
                const QString a = tagNames.value(pickThird(int(tagNames.size())));
                const QString b = tagNames.value(pickThird(int(tagNames.size())));
                const QString into = pickThird(2) == 0 ? a : QStringLiteral("k%1").arg(++nameCount);
                command = QStringLiteral("tagmerge %1 %2 %3").arg(a, b, into);
                if (!tagNames.contains(into)) {
                    tagNames << into;
                }
            } else if (which == 2) {
                ++out.counts["tag delete"];
                command = QStringLiteral("tagdelete %1 %2")
                              .arg(tagNames.value(pickThird(int(tagNames.size()))))
                              .arg(pickThird(3) == 0 ? 0 : 1);
            } else if (which == 3 || folderNames.isEmpty()) {
                ++out.counts["folder create"];
                folderNames << QStringLiteral("f%1").arg(++nameCount);
                command = QStringLiteral("foldernew ") + folderNames.last();
            } else if (which == 4) {
                ++out.counts["folder move"];
                command = QStringLiteral("foldermove %1 %2")
                              .arg(folderNames.value(pickThird(int(folderNames.size()))),
                                   folderNames.value(pickThird(int(folderNames.size()))));
            } else if (which == 5) {
                ++out.counts["batch move"];
                command = QStringLiteral("batchmove %1 %2 %3")
                              .arg(folderNames.value(pickThird(int(folderNames.size()))))
                              .arg(pickThird(3) == 0 ? 2 : 1)
                              .arg(someNotes(3));
            } else {
                ++out.counts["batch delete"];
                command = QStringLiteral("batchdelete ") + someNotes(2);
            }
            const std::optional<QString> answer = t.callForLine(command, QStringLiteral("ok"), 15000);
            if (!answer) {
                why << "op " << op << ": " << t.id.toStdString() << " did not answer "
                    << command.toStdString();
                break;
            }
            if (*answer == QLatin1String("refused")) {
                ++out.counts["refused tag or folder change"];
            }
            // The notes the change rewrote carry the device's last text of them.
            for (const QString& line : t.lines()) {
                if (line.startsWith(QStringLiteral("note "))) {
                    lastEdit.insert(t.id + QLatin1Char(' ') + line.section(QLatin1Char(' '), 1, 1),
                                    line.section(QLatin1Char(' '), 2));
                }
            }
            if (!drain(t, op)) {
                break;
            }
        }
        test::FuzzDevice& d = *devices[size_t(pick(kDevices))];
        int kind = pick(16);
        if (parents.isEmpty() && kind < 7) {
            kind = 4;  // nothing to edit yet: a note first
        }
        if (kind < 4) {
            ++out.counts["inline edit"];
            const QString uid = known.value(pick(int(known.size())));
            const QString text = nextText();
            const std::optional<QString> answer =
                d.callForLine(QStringLiteral("inline %1 %2").arg(uid, text), QStringLiteral("ok"), 15000);
            if (!answer) {
                why << "op " << op << ": " << d.id.toStdString() << " did not save the inline edit";
                break;
            }
            // A device that does not hold the note yet refuses the edit; that is no edit of its.
            if (*answer != QLatin1String("refused")) {
                lastEdit.insert(d.id + QLatin1Char(' ') + uid, text);
            }
            if (!drain(d, op)) {
                break;
            }
        } else if (kind < 6) {
            ++out.counts["composer send"];
            const QString text = composedText();
            if (!made(d, QStringLiteral("compose ") + text, text, false, op)) {
                break;
            }
        } else if (kind == 6) {
            ++out.counts["append record"];
            const QString text = nextText();
            const QString parent = parents.value(pick(int(parents.size())));
            const std::optional<QString> answer =
                d.callForLine(QStringLiteral("append %1 %2").arg(parent, text), QStringLiteral("ok "), 15000);
            if (answer && answer->startsWith(QStringLiteral("ok "))) {
                known << answer->mid(3);
                lastEdit.insert(d.id + QLatin1Char(' ') + answer->mid(3), text);
            }
            if (!drain(d, op)) {
                break;
            }
        } else if (kind < 9) {
            ++out.counts["online/offline"];
            d.online = !d.online;
            d.call(d.online ? QStringLiteral("online") : QStringLiteral("offline"));
            if (d.online) {
                d.call(QStringLiteral("send"), QStringLiteral("sent"));
            }
        } else if (kind == 9) {
            // A full disk while the composer sends: the note is refused and nothing is posted;
            // with space again the same text is stored and sent.
            ++out.counts["full disk"];
            const QString text = composedText();
            d.call(QStringLiteral("diskfull"));
            const std::optional<QString> refused =
                d.callForLine(QStringLiteral("compose ") + text, QStringLiteral("refused"), 15000);
            d.call(QStringLiteral("diskok"));
            if (refused != QStringLiteral("refused")) {
                why << "op " << op << ": " << d.id.toStdString() << " took a note on a full disk";
                break;
            }
            if (!made(d, QStringLiteral("compose ") + text, text, false, op)) {
                break;
            }
        } else if (kind == 10 && pick(2) == 0) {
            ++out.counts["sockets dropped"];
            // The service drops every sync socket: what it pushes until the programs are back
            // reaches them only through their pull.
            service->state<local::SyncSocketState>().dropAll();
            noticeAll();
        } else if (kind == 10) {
            ++out.counts["service restart"];
            if (!service.restart()) {
                why << "op " << op << ": the service did not restart on its ports";
                break;
            }
            ++out.restarts;
            noticeAll();
        } else {
            // The next answer to a new note or an edit comes late, fails with a server error,
            // never comes (the client gives up: -100) or is lost with its connection after the
            // service stored the write.
            local::Behaviour b;
            b.times = 1;
            const int how = pick(3);
            if (how == 0) {
                ++out.counts["late answer"];
                b.delayMs = 150 + pick(700);
            } else if (how == 1) {
                ++out.counts["500 answer"];
                b.status = 500;
                b.envelopeCode = 500;
            } else if (!grown || pickLater(2) == 0) {
                ++out.counts["no answer (-100)"];
                b.never = true;
            } else {
                // The HTTP client sends the request once more on the closed connection and gets
                // the answer then: the service stored the write twice.
                ++out.counts["connection reset after the write"];
                b.reset = true;
            }
            service->setBehaviour(pick(2) == 0 ? QStringLiteral("/v1/block/upload-block")
                                               : QStringLiteral("/v1/block/update-block"),
                                  b);
        }
    }
    service->clearBehaviours();
    // Everyone online, caught up with its connection and re-sending until no note waits.
    for (auto& d : devices) {
        if (!d->online) {
            d->call(QStringLiteral("online"));
            d->online = true;
        }
    }
    // Every program holds the service's notes as it does (text, status, folder), each sent and
    // answered: the pushes of the last answers have arrived.
    // The route of the last write the service accepted for each note.
    const auto lastRoutes = [&] {
        QHash<QString, QString> last;
        for (const auto& w : service.log()) {
            last.insert(w.uniqueId, w.path);
        }
        return last;
    };
    const auto converged = [&] {
        const auto held = service->state<local::CoherentState>().notes.value(kUser);
        // As the check below: a note last written through a note route carries the service's
        // time, which comes with the push of that write.
        const QHash<QString, QString> lastPath = lastRoutes();
        for (auto& d : devices) {
            const auto rows = d->dump();
            if (!rows || rows->size() != held.size()) {
                return false;
            }
            for (const auto& r : *rows) {
                const auto it = held.find(r.uid);
                if (!settled(r) || it == held.end() || r.text != textOf(*it).chopped(1) ||
                    r.status != it->value("status").toInt(1) ||
                    r.folderId != it->value("folder_id").toInteger()) {
                    return false;
                }
                if (lastPath.value(r.uid).startsWith(QLatin1Char('/')) &&
                    r.updateTime != it->value("update_time").toInteger()) {
                    return false;
                }
            }
        }
        return true;
    };
    for (int round = 0; round < 6 && why.str().empty(); ++round) {
        bool waiting = false;
        for (auto& d : devices) {
            if (!d->call(QStringLiteral("settle"), QStringLiteral("settled"))) {
                why << d->id.toStdString() << " never caught up after connecting; ";
            }
            d->call(QStringLiteral("send"), QStringLiteral("sent"));
        }
        (void)test::waitUntil(converged, 3000);  // the pushes of the last answers
        for (auto& d : devices) {
            const auto rows = d->dump();
            if (!rows) {
                why << d->id.toStdString() << " does not answer";
                break;
            }
            for (const auto& r : *rows) {
                waiting = waiting || !settled(r);
            }
        }
        if (!waiting) {
            break;
        }
    }
    const auto notes = service->state<local::CoherentState>().notes.value(kUser);
    const QHash<QString, QString> lastRoute = lastRoutes();
    for (auto& d : devices) {
        if (!why.str().empty()) {
            break;
        }
        const auto rows = d->dump();
        if (!rows) {
            why << d->id.toStdString() << " does not answer";
            break;
        }
        QHash<QString, test::FuzzDevice::Row> mine;
        for (const auto& r : *rows) {
            if (mine.contains(r.uid)) {
                why << d->id.toStdString() << " holds " << r.uid.toStdString() << " twice; ";
            }
            mine.insert(r.uid, r);
            if (!settled(r)) {
                why << d->id.toStdString() << " " << r.uid.toStdString() << " still waits (isUploadSuccess "
                    << r.uploaded.toStdString() << ", noteStatus " << r.noteStatus.toStdString() << ", \""
                    << r.text.toStdString() << "\"); ";
            }
        }
        for (auto it = notes.begin(); it != notes.end(); ++it) {
            const QString serverText = textOf(*it).chopped(1);
            if (!mine.contains(it.key())) {
                why << d->id.toStdString() << " lacks " << it.key().toStdString() << "; ";
            } else if (mine.value(it.key()).text != serverText) {
                why << d->id.toStdString() << " " << it.key().toStdString() << " reads \""
                    << mine.value(it.key()).text.toStdString() << "\", the service \""
                    << serverText.toStdString() << "\"; ";
            } else if (mine.value(it.key()).status != it->value("status").toInt(1)) {
                why << d->id.toStdString() << " " << it.key().toStdString() << " has status "
                    << mine.value(it.key()).status << ", the service " << it->value("status").toInt(1)
                    << "; ";
            } else if (mine.value(it.key()).folderId != it->value("folder_id").toInteger()) {
                why << d->id.toStdString() << " " << it.key().toStdString() << " is in folder "
                    << mine.value(it.key()).folderId << ", the service in "
                    << it->value("folder_id").toInteger() << "; ";
            } else if (lastRoute.value(it.key()).startsWith(QLatin1Char('/')) &&
                       mine.value(it.key()).updateTime != it->value("update_time").toInteger()) {
                // A tag change and a batch status change are stamped with each program's own
                // clock; the note routes give every program the service's time.
                why << d->id.toStdString() << " " << it.key().toStdString() << " at "
                    << mine.value(it.key()).updateTime << ", the service at "
                    << it->value("update_time").toInteger() << "; ";
            }
        }
        for (auto it = mine.begin(); it != mine.end(); ++it) {
            if (!notes.contains(it.key())) {
                why << d->id.toStdString() << " has " << it.key().toStdString()
                    << " the service never accepted; ";
            }
        }
    }
    // No edit lost: each device's last text of a note reached the service.
    const auto log = service.log();
    for (auto it = lastEdit.begin(); it != lastEdit.end() && why.str().empty(); ++it) {
        const QString uid = it.key().section(QLatin1Char(' '), 1);
        bool accepted = false;
        for (const auto& w : log) {
            accepted = accepted || (w.uniqueId == uid && textOf(w.note) == *it + "\n");
        }
        if (!accepted) {
            why << "the last edit \"" << it->toStdString() << "\" of " << it.key().toStdString()
                << " never reached the service (accepted for it:";
            for (const auto& w : log) {
                if (w.uniqueId == uid) {
                    why << " " << w.device.toStdString() << "=" << textOf(w.note).trimmed().toStdString();
                }
            }
            why << "); ";
        }
    }
    out.failure = why.str();
    return out;
}

int envInt(const char* name, int fallback) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok ? v : fallback;
}

}  // namespace

// A service that applies socket writes, with two programs signed in to it.
struct TwoPrograms {
    Server service;
    bool started = (service.applySocketWrites = true, service.start());
    EnvironmentHosts hosts = test::roleHosts(*service);
    test::FuzzDevice d{hosts, QStringLiteral("tok-0"), QStringLiteral("dev-0")};
    test::FuzzDevice other{hosts, QStringLiteral("tok-1"), QStringLiteral("dev-1")};

    bool settle() {
        return d.call(QStringLiteral("settle"), QStringLiteral("settled"), 15000) &&
               other.call(QStringLiteral("settle"), QStringLiteral("settled"), 15000);
    }
};

// Seeds that failed once, kept as they are: 27 (a program missed a push over a reconnect nobody
// asked for), 29 (an edit of n0 never reached the service; not reproduced since), 191, 228 and
// 308 (after concurrent sends one program kept an older text than the service's last write: the
// answer to its send was stored with the edit's own time, so another program's earlier write,
// pushed after that answer, replaced it), 332 (a program coming online dropped the push of a
// note it did not have yet, while its pull in flight brought an older copy of that note), 9 and
// 18 (a pull sent just as the service restarted went out on a connection the old service reset
// before reading it; the HTTP client lost the request, and the catch-up round waited for it,
// past the next connection, until the pull's 180 s receive time-out), 4 and 5 (an inline edit and an
// append record stored the answer's "Date" as their time, not the time the server gave the write, so
// the program's copy stayed older than the service's).
TEST(SyncFuzz, FixedSeeds) {
    for (const unsigned seed : std::initializer_list<unsigned>{4, 5, 9, 18, 27, 29, 191, 228, 308, 332}) {
        const Outcome o = runSeed(seed, 14, Roads::first);
        EXPECT_TRUE(o.failure.empty()) << "seed " << seed << ": " << o.failure;
    }
    // With the later roads: 44 (the re-sender settled an append record while the dialog's own
    // post of it was on its way; the dialog's failure then marked it waiting again, and as its row
    // no longer said it was new it was never sent).
    for (const unsigned seed : std::initializer_list<unsigned>{44}) {
        const Outcome o = runSeed(seed, 14, Roads::lost);
        EXPECT_TRUE(o.failure.empty()) << "seed " << seed << " (with the later roads): " << o.failure;
    }
    // With the tag and folder roads: 32 (a tag deleted with its notes kept: the deleting program
    // kept the tag's text and the server stored it, the others removed it on the push), 326 (a
    // tag deleted with its notes offline: the re-sent edit moved the note to the recycle bin on
    // the service, whose push of it the others applied without the status, and the deletion's
    // push then found no note of theirs with the tag), 2126 (a batch delete stamped the notes with
    // the program's clock, ahead of the service's, so another program's later edit, pushed with
    // the service's time, looked older and was skipped), 3018 (a merge pushed to a program that
    // held the merged note but never the old tag's row: the note kept the old name there), 5018
    // and 5064 (a merge push reached a note through a link left from its earlier text and stamped
    // it with the push's time, which the service never gave that note), 5116 (two re-send passes
    // overlapped: the later one posted a note again from its list after the other had settled it,
    // and the service's second write was newer than the time the program kept), 3081 and 3087 (a
    // merge pushed to a program renamed a note it held in the recycle bin, which the merging
    // program had left and not sent, so the service kept its text), 5049 (the same for a rename,
    // and a batch delete answered while a pull was out: the late page put the note back in the
    // list, where the rename's push then renamed it), 7063 (a note's rename offline waited to be
    // sent while another program moved the note into a folder: the pull kept the waiting edit,
    // folder and all, and its re-send carries no folder).
    for (const unsigned seed :
         std::initializer_list<unsigned>{32, 326, 2126, 3018, 3081, 3087, 5018, 5049, 5064, 5116, 7063}) {
        const Outcome o = runSeed(seed, 14, Roads::tagFolder);
        EXPECT_TRUE(o.failure.empty())
            << "seed " << seed << " (with the tag and folder roads): " << o.failure;
    }
}

// Seed 58 of the tag and folder roads: one program's new "#tc" note reaches the service while
// another program, which does not hold it yet, deletes "tc" keeping its notes. The service
// rewrites only the notes the deletion sent, so the programs the deletion is pushed to rewrite
// only those too, and the new note keeps its tag everywhere.
TEST(SyncFuzz, ANewTaggedNoteMeetingADeletionOfItsTag) {
    const Outcome o = runSeed(58, 14, Roads::tagFolder);
    EXPECT_TRUE(o.failure.empty()) << "seed 58 (with the tag and folder roads): " << o.failure;
}

// A program whose clock runs ahead of the service's renames a tag: the rename's own stamp is of
// that clock, and the answer gives no time of the service's. Another program's later edit of the
// note, pushed with the service's earlier-looking time, must still replace the renamed copy
// (it was skipped as older than the rename, and every later pull was too).
TEST(SyncFuzz, AnEditAfterATagRenameOfAProgramWhoseClockIsAheadReachesIt) {
    TwoPrograms two;
    ASSERT_TRUE(two.started && two.settle());
    test::FuzzDevice& d = two.d;
    test::FuzzDevice& other = two.other;
    const std::optional<QString> made =
        d.callForLine(QStringLiteral("compose #ta renamed later"), QStringLiteral("ok "), 15000);
    ASSERT_TRUE(made && made->startsWith(QStringLiteral("ok ")));
    const QString uid = made->mid(3);
    ASSERT_TRUE(d.call(QStringLiteral("send"), QStringLiteral("sent"), 15000));
    const auto textAt = [&](test::FuzzDevice& each) {
        const auto rows = each.dump();
        for (const auto& r : rows.value_or(QList<test::FuzzDevice::Row>{})) {
            if (r.uid == uid && settled(r)) {
                return r.text;
            }
        }
        return QString();
    };
    ASSERT_TRUE(test::waitUntil([&] { return !textAt(other).isEmpty(); }, 15000));
    // Two heartbeats ahead: the program's clock now runs a minute before the service's.
    ASSERT_TRUE(d.call(QStringLiteral("notice"), QStringLiteral("ok"), 30000));
    ASSERT_TRUE(d.call(QStringLiteral("settle"), QStringLiteral("settled"), 15000));
    ASSERT_TRUE(d.call(QStringLiteral("tagrename ta k1"), QStringLiteral("ok"), 15000));
    ASSERT_TRUE(test::waitUntil([&] { return textAt(other) == QLatin1String("#k1 renamed later"); }, 15000))
        << textAt(other).toStdString();
    ASSERT_TRUE(other.call(QStringLiteral("inline %1 edited-after").arg(uid), QStringLiteral("ok"), 15000));
    ASSERT_TRUE(other.call(QStringLiteral("send"), QStringLiteral("sent"), 15000));
    EXPECT_TRUE(test::waitUntil([&] { return textAt(d) == QLatin1String("edited-after"); }, 15000))
        << "the renaming program reads \"" << textAt(d).toStdString() << "\"";
    // Nor does its next catch-up keep the rename over the edit.
    ASSERT_TRUE(d.call(QStringLiteral("settle"), QStringLiteral("settled"), 15000));
    EXPECT_EQ(textAt(d).toStdString(), "edited-after");
}

// A program renames or merges a tag one of whose notes it has put in the recycle bin: its own
// change leaves that note (neither rewritten nor sent), so the service keeps the note's text, and
// so must the program the change is pushed to (it renamed every note linked to the old name, the
// binned one too, and kept that copy over the service's).
TEST(SyncFuzz, ATagChangeLeavesTheBinnedNoteItsProgramLeft) {
    for (const char* how : {"rename", "merge"}) {
        SCOPED_TRACE(how);
        TwoPrograms two;
        ASSERT_TRUE(two.started && two.settle());
        Server& service = two.service;
        test::FuzzDevice& d = two.d;
        test::FuzzDevice& other = two.other;
        const auto settledRow = [](test::FuzzDevice& each, const QString& uid) {
            return rowOf(each, uid, true);
        };
        const auto compose = [&](const QString& text) {
            const QString uid = composeAndSend(d, text);
            // Held by the other program once its push is applied.
            return !uid.isEmpty() &&
                           test::waitUntil([&] { return settledRow(other, uid).has_value(); }, 15000)
                       ? uid
                       : QString();
        };
        const QString binned = compose(QStringLiteral("#ta binned"));
        ASSERT_FALSE(binned.isEmpty());
        ASSERT_FALSE(compose(QStringLiteral("#tb kept")).isEmpty());
        ASSERT_TRUE(d.call(QStringLiteral("batchdelete ") + binned, QStringLiteral("ok"), 15000));
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const auto there = settledRow(other, binned);
                const auto here = settledRow(d, binned);
                return there && there->status == 2 && here && here->status == 2;
            },
            15000));
        const QString command = QByteArray(how) == "rename" ? QStringLiteral("tagrename ta k1")
                                                            : QStringLiteral("tagmerge ta tb k1");
        ASSERT_TRUE(d.call(command, QStringLiteral("ok"), 15000));
        // A note made after the change reaches the other program after the change's push.
        ASSERT_FALSE(compose(QStringLiteral("#k1 after")).isEmpty());
        const QJsonObject held = service->state<local::CoherentState>().notes.value(kUser).value(binned);
        EXPECT_EQ(textOf(held).toStdString(), "#ta binned\n");
        for (test::FuzzDevice* each : {&d, &other}) {
            const auto row = settledRow(*each, binned);
            ASSERT_TRUE(row.has_value()) << each->id.toStdString();
            EXPECT_EQ(row->text.toStdString(), "#ta binned") << each->id.toStdString();
            EXPECT_EQ(row->status, 2) << each->id.toStdString();
        }
    }
}

// A batch move to the recycle bin is answered while the catch-up pull of a new connection is
// out with the note as it was: the program writes the change without a time of the service's, so
// the pulled copy carried the row's own time and put the note back in the list (a tag rename
// pushed meanwhile then renamed it there, seed 5049). The pull leaves it and pulls it again.
TEST(SyncFuzz, ABatchDeleteAnsweredWhileAPullIsOutStaysInTheBin) {
    Server service;
    service.applySocketWrites = true;
    ASSERT_TRUE(service.start());
    const EnvironmentHosts hosts = test::roleHosts(*service);
    test::FuzzDevice d(hosts, QStringLiteral("tok-0"), QStringLiteral("dev-0"));
    ASSERT_TRUE(d.call(QStringLiteral("settle"), QStringLiteral("settled"), 15000));
    const QString uid = composeAndSend(d, QStringLiteral("binned"));
    ASSERT_FALSE(uid.isEmpty());
    ASSERT_TRUE(test::waitUntil(
        [&] { return service->state<local::CoherentState>().notes.value(kUser).contains(uid); }, 15000));
    ASSERT_TRUE(sendLatePull(service, d));
    ASSERT_TRUE(d.call(QStringLiteral("batchdelete ") + uid, QStringLiteral("ok"), 15000));
    const QJsonObject held = service->state<local::CoherentState>().notes.value(kUser).value(uid);
    ASSERT_EQ(held.value("status").toInt(), 2);
    ASSERT_TRUE(d.call(QStringLiteral("settle"), QStringLiteral("settled"), 15000));
    const auto row = rowOf(d, uid);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->status, 2) << "the late page put the note back in the list";
    EXPECT_EQ(row->updateTime, held.value("update_time").toInteger())
        << "pulled again as the service holds it";
}

// Another program's batch move into a folder is pushed while this program's catch-up pull is out
// with the note as it was: the pushed move must not be undone by the late page.
TEST(SyncFuzz, AMovePushedWhileAPullIsOutStaysInItsFolder) {
    TwoPrograms two;
    ASSERT_TRUE(two.started && two.settle());
    Server& service = two.service;
    test::FuzzDevice& d = two.d;
    test::FuzzDevice& other = two.other;
    const QString uid = composeAndSend(other, QStringLiteral("to-move"));
    ASSERT_FALSE(uid.isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return rowOf(d, uid).has_value(); }, 15000));
    ASSERT_TRUE(other.call(QStringLiteral("foldernew f1"), QStringLiteral("ok"), 15000));
    ASSERT_TRUE(sendLatePull(service, d));
    ASSERT_TRUE(other.call(QStringLiteral("batchmove f1 1 ") + uid, QStringLiteral("ok"), 15000));
    const qint64 folder =
        service->state<local::CoherentState>().notes.value(kUser).value(uid).value("folder_id").toInteger();
    ASSERT_GT(folder, 0);
    ASSERT_TRUE(test::waitUntil(
        [&] { return rowOf(d, uid).value_or(test::FuzzDevice::Row{}).folderId == folder; }, 15000))
        << "the push of the move";
    ASSERT_TRUE(d.call(QStringLiteral("settle"), QStringLiteral("settled"), 15000));
    const auto row = rowOf(d, uid);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->folderId, folder) << "the late page took the note out of its folder";
}

// A program renames a tag offline, which rewrites a note of it as an edit waiting to be sent,
// while another program moves that note into a folder. Back online, its pull keeps the waiting
// edit, whose re-send carries no folder: the program kept the folder it had (the waiting row's
// time, its own clock, here ahead of the service's, made the pulled copy look older, and the
// move's push had missed it), seed 7063. It ends with the note where the service holds it.
TEST(SyncFuzz, AnEditWaitingOfflineMeetsAMoveIntoAFolderMadeElsewhere) {
    TwoPrograms two;
    ASSERT_TRUE(two.started && two.settle());
    Server& service = two.service;
    test::FuzzDevice& d = two.d;
    test::FuzzDevice& other = two.other;
    const QString uid = composeAndSend(other, QStringLiteral("#ta to-move"));
    ASSERT_FALSE(uid.isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return rowOf(d, uid).has_value(); }, 15000));
    ASSERT_TRUE(other.call(QStringLiteral("foldernew f1"), QStringLiteral("ok"), 15000));
    // Two heartbeats ahead: the program's clock now runs before the service's.
    ASSERT_TRUE(d.call(QStringLiteral("notice"), QStringLiteral("ok"), 30000));
    ASSERT_TRUE(d.call(QStringLiteral("settle"), QStringLiteral("settled"), 15000));
    ASSERT_TRUE(d.call(QStringLiteral("offline")));
    // The tag's row comes with its own push; until then the rename is refused.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return d.callForLine(QStringLiteral("tagrename ta k1"), QStringLiteral("ok"), 15000) ==
                   QStringLiteral("ok");
        },
        15000));
    ASSERT_TRUE(other.call(QStringLiteral("batchmove f1 1 ") + uid, QStringLiteral("ok"), 15000));
    const auto held = [&] { return service->state<local::CoherentState>().notes.value(kUser).value(uid); };
    ASSERT_GT(held().value("folder_id").toInteger(), 0);
    ASSERT_TRUE(d.call(QStringLiteral("online")));
    ASSERT_TRUE(d.call(QStringLiteral("settle"), QStringLiteral("settled"), 15000));
    ASSERT_TRUE(d.call(QStringLiteral("send"), QStringLiteral("sent"), 15000));
    ASSERT_TRUE(d.call(QStringLiteral("settle"), QStringLiteral("settled"), 15000));
    EXPECT_EQ(textOf(held()).toStdString(), "#k1 to-move\n");
    const auto row = rowOf(d, uid);
    ASSERT_TRUE(row.has_value());
    EXPECT_TRUE(settled(*row)) << row->uploaded.toStdString();
    EXPECT_EQ(row->text.toStdString(), "#k1 to-move");
    EXPECT_EQ(row->folderId, held().value("folder_id").toInteger());
}

// VORLEN_FUZZ_SEEDS and VORLEN_FUZZ_FIRST_SEED widen the run (scripts/fuzz-sync.sh).
TEST(SyncFuzz, RandomSeeds) {
    const int seeds = envInt("VORLEN_FUZZ_SEEDS", 40);
    const int first = envInt("VORLEN_FUZZ_FIRST_SEED", 1);
    const int operations = envInt("VORLEN_FUZZ_OPERATIONS", 14);
    // VORLEN_FUZZ_GROWN=0 runs the first roads only, as the fixed seeds before 44 do; 1 adds lost
    // answers and a second program; 2 (the default) the tag, folder and batch roads as well.
    const int grownLevel = std::clamp(envInt("VORLEN_FUZZ_GROWN", 2), 0, 2);
    const Roads roads = grownLevel == 0 ? Roads::first : grownLevel == 1 ? Roads::lost : Roads::tagFolder;
    int ran = 0;
    int failed = 0;
    int restarts = 0;
    QHash<QString, int> counts;
    for (int seed = first; seed < first + seeds; ++seed) {
        const Outcome o = runSeed(static_cast<unsigned>(seed), operations, roads);
        ran += o.operations;
        restarts += o.restarts;
        for (auto it = o.counts.begin(); it != o.counts.end(); ++it) {
            counts[it.key()] += it.value();
        }
        if (!o.failure.empty()) {
            ++failed;
            ADD_FAILURE() << "seed " << seed << ": " << o.failure;
        }
    }
    std::printf("sync fuzz: %d seeds, %d operations (%d service restarts), %d failed\n", seeds, ran, restarts,
                failed);
    QStringList kinds = counts.keys();
    kinds.sort();
    for (const QString& kind : kinds) {
        std::printf("  %s: %d\n", qPrintable(kind), counts.value(kind));
    }
}

// A new note whose upload the service stored but whose answer was lost with the connection (the
// client's own retries too): the program sends it again and ends with the service's copy.
TEST(SyncFuzz, ANoteWhoseAnswerIsLostWithItsConnectionEndsAsTheServiceHoldsIt) {
    Server service;
    ASSERT_TRUE(service.start());
    const EnvironmentHosts hosts = test::roleHosts(*service);
    test::FuzzDevice d(hosts, QStringLiteral("tok-0"), QStringLiteral("dev-0"));
    test::FuzzDevice other(hosts, QStringLiteral("tok-1"), QStringLiteral("dev-1"));
    ASSERT_TRUE(d.call(QStringLiteral("settle"), QStringLiteral("settled"), 15000));
    ASSERT_TRUE(other.call(QStringLiteral("settle"), QStringLiteral("settled"), 15000));
    local::Behaviour b;
    b.reset = true;
    service->setBehaviour(QStringLiteral("/v1/block/upload-block"), b);
    const std::optional<QString> answer =
        d.callForLine(QStringLiteral("compose lost-answer"), QStringLiteral("ok "), 15000);
    ASSERT_TRUE(answer && answer->startsWith(QStringLiteral("ok ")));
    const QString uid = answer->mid(3);
    ASSERT_TRUE(d.call(QStringLiteral("send"), QStringLiteral("sent"), 15000));
    service->clearBehaviours();
    ASSERT_TRUE(d.call(QStringLiteral("settle"), QStringLiteral("settled"), 15000));
    ASSERT_TRUE(d.call(QStringLiteral("send"), QStringLiteral("sent"), 15000));
    // The other program learns of the note through the service's push: wait until both show it.
    const auto holds = [&](test::FuzzDevice& each) {
        const QJsonObject kept = service->state<local::CoherentState>().notes.value(kUser).value(uid);
        const auto rows = each.dump();
        return !kept.isEmpty() && rows &&
               std::any_of(rows->begin(), rows->end(), [&](const test::FuzzDevice::Row& r) {
                   return r.uid == uid && settled(r) && r.updateTime == kept.value("update_time").toInteger();
               });
    };
    EXPECT_TRUE(test::waitUntil([&] { return holds(d) && holds(other); }, 15000));
    const QJsonObject held = service->state<local::CoherentState>().notes.value(kUser).value(uid);
    ASSERT_FALSE(held.isEmpty());
    for (test::FuzzDevice* each : {&d, &other}) {
        const auto rows = each->dump();
        ASSERT_TRUE(rows.has_value());
        bool found = false;
        for (const auto& r : *rows) {
            if (r.uid == uid) {
                found = true;
                EXPECT_TRUE(settled(r)) << each->id.toStdString() << " " << r.uploaded.toStdString();
                EXPECT_EQ(r.text, "lost-answer");
                EXPECT_EQ(r.updateTime, held.value("update_time").toInteger()) << each->id.toStdString();
            }
        }
        EXPECT_TRUE(found) << each->id.toStdString();
    }
}

// An append record whose post fails for now (a 500, no answer, a lost answer) is sent again by the
// re-sender and ends as the service holds it.
TEST(SyncFuzz, AnAppendRecordWhosePostFailsForNowIsSentAgain) {
    for (const char* how : {"500", "reset"}) {
        SCOPED_TRACE(how);
        Server service;
        ASSERT_TRUE(service.start());
        const EnvironmentHosts hosts = test::roleHosts(*service);
        test::FuzzDevice d(hosts, QStringLiteral("tok-0"), QStringLiteral("dev-0"));
        ASSERT_TRUE(d.call(QStringLiteral("settle"), QStringLiteral("settled"), 15000));
        const std::optional<QString> parent =
            d.callForLine(QStringLiteral("compose parent"), QStringLiteral("ok "), 15000);
        ASSERT_TRUE(parent && parent->startsWith(QStringLiteral("ok ")));
        ASSERT_TRUE(d.call(QStringLiteral("send"), QStringLiteral("sent"), 15000));
        local::Behaviour b;
        if (QByteArray(how) == "500") {
            b.status = 500;
            b.envelopeCode = 500;
        } else {
            b.reset = true;
        }
        b.times = 3;
        service->setBehaviour(QStringLiteral("/v1/block/upload-block"), b);
        const std::optional<QString> record = d.callForLine(
            QStringLiteral("append %1 record").arg(parent->mid(3)), QStringLiteral("ok "), 15000);
        ASSERT_TRUE(record && record->startsWith(QStringLiteral("ok ")));
        const QString uid = record->mid(3);
        ASSERT_TRUE(d.call(QStringLiteral("send"), QStringLiteral("sent"), 15000));
        service->clearBehaviours();
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(d.call(QStringLiteral("settle"), QStringLiteral("settled"), 15000));
            ASSERT_TRUE(d.call(QStringLiteral("send"), QStringLiteral("sent"), 15000));
        }
        EXPECT_TRUE(test::waitUntil(
            [&] {
                const auto rows = d.dump();
                return service->state<local::CoherentState>().notes.value(kUser).contains(uid) && rows &&
                       std::any_of(rows->begin(), rows->end(), [&](const test::FuzzDevice::Row& r) {
                           return r.uid == uid && settled(r);
                       });
            },
            15000));
        const QJsonObject held = service->state<local::CoherentState>().notes.value(kUser).value(uid);
        EXPECT_FALSE(held.isEmpty()) << "the service holds the record";
        const auto rows = d.dump();
        ASSERT_TRUE(rows.has_value());
        for (const auto& r : *rows) {
            if (r.uid == uid) {
                EXPECT_TRUE(settled(r)) << r.uploaded.toStdString();
                EXPECT_EQ(r.updateTime, held.value("update_time").toInteger());
            }
        }
    }
}

// A re-send pass (a connection's catch-up) runs while the append dialog's post of a record is out
// with a late answer: the pass leaves the record to the dialog's post and posts nothing of it.
// Posted twice, the service stored it twice, and the program kept the time of whichever answer
// came first. After the dialog's late failure the next pass sends it and it ends as the service
// holds it.
TEST(SyncFuzz, AnAppendRecordTheDialogIsPostingIsLeftToItByAReSendPass) {
    Server service;
    ASSERT_TRUE(service.start());
    const EnvironmentHosts hosts = test::roleHosts(*service);
    test::FuzzDevice d(hosts, QStringLiteral("tok-0"), QStringLiteral("dev-0"));
    ASSERT_TRUE(d.call(QStringLiteral("settle"), QStringLiteral("settled"), 15000));
    const std::optional<QString> parent =
        d.callForLine(QStringLiteral("compose parent"), QStringLiteral("ok "), 15000);
    ASSERT_TRUE(parent && parent->startsWith(QStringLiteral("ok ")));
    ASSERT_TRUE(d.call(QStringLiteral("send"), QStringLiteral("sent"), 15000));
    local::Behaviour late;
    late.delayMs = 1500;
    late.status = 500;
    late.envelopeCode = 500;
    late.times = 1;
    service->setBehaviour(QStringLiteral("/v1/block/upload-block"), late);
    const auto posts = [&] {
        int n = 0;
        for (const auto& r : service->requestsTo(QStringLiteral("/v1/block/upload-block"))) {
            n += r.jsonBody().value("parent_id").toString() == parent->mid(3) ? 1 : 0;
        }
        return n;
    };
    // The dialog posts the record; its answer is late. Meanwhile a pass runs: "sent" comes once
    // nothing is in flight, which is after the dialog's late failure.
    (void)d.callForLine(QStringLiteral("append %1 record").arg(parent->mid(3)), QStringLiteral("ok "), 200);
    ASSERT_TRUE(test::waitUntil([&] { return posts() == 1; }, 15000));
    ASSERT_TRUE(d.call(QStringLiteral("send"), QStringLiteral("sent"), 15000));
    EXPECT_EQ(posts(), 1) << "the pass posted the record the dialog was posting";
    // The failure left it waiting; the next pass sends it.
    ASSERT_TRUE(d.call(QStringLiteral("send"), QStringLiteral("sent"), 15000));
    EXPECT_EQ(posts(), 2);
    const auto rows = d.dump();
    ASSERT_TRUE(rows.has_value());
    int records = 0;
    for (const auto& r : *rows) {
        if (r.text == QLatin1String("record")) {
            ++records;
            EXPECT_TRUE(settled(r)) << "isUploadSuccess " << r.uploaded.toStdString() << ", noteStatus "
                                    << r.noteStatus.toStdString();
            const QJsonObject held = service->state<local::CoherentState>().notes.value(kUser).value(r.uid);
            EXPECT_EQ(r.updateTime, held.value("update_time").toInteger());
        }
    }
    EXPECT_EQ(records, 1);
}
