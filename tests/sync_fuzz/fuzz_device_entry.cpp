// The entry a FuzzDevice runs: a whole program of the user in a process of its own (its store,
// its sync socket, its offline re-send through the shared API client), driven by commands on
// standard input:
//   edit <uid> <text>  saves the note as the editor does: new content, a fresh update time, waiting
//   compose <text>     sends a new note from the composer; prints "ok <uid>", or "refused" when the
//                      store refused it (the input kept)
//   inline <uid> <text> saves the text over the note in the inline edit panel; "ok" once answered,
//                      "refused" when nothing was saved
//   append <uid> <text> sends an append record under the note from the append dialog; prints
//                      "ok <record uid>" or "refused"
//   diskfull / diskok  every write of the store fails with a full disk, or passes again
//   send               one re-send pass; prints "sent" when nothing is in flight any more
//   offline / online   closes the sync socket and withholds the token, or reopens it; every
//                      connection pulls and then re-sends
//   notice             once idle, runs the heartbeat two beats ahead, so that a connection the
//                      service dropped is found lost and reopened now rather than seconds later
//   settle             prints "settled" once connected with the catch-up of the connection done
//   tagrename <old> <new>, tagmerge <a> <b> <new>, tagdelete <name> <1 keeps the notes|0>
//                      the left panel's tag operations; "note <uid> <text>" for every note they
//                      rewrote, then "ok" once the answer came, or "refused"
//   foldernew <name>, foldermove <name> <new parent's name>, batchmove <folder> <1 in|2 out>
//   <uid,uid,...>, batchdelete <uid,uid,...>
//                      the folder tree's and the batch bar's operations; "ok" once answered and
//                      applied, "refused" when refused or not done
//   (VORLEN_DEVICE_SECOND=1: a second start on the device's data folder; prints "handed over"
//   when the running device took it, which says "second start handed over")
//   dump               prints "row <uid> <status> <isUploadSuccess> <noteStatus> <update time>
//                      <folder id> <text>" per note, then "end"
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>
#include <cstdio>
#include <memory>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/folder/folder_helper.h"
#include "db/note_list_action_helper.h"
#include "db/offline/offline_data.h"
#include "db/row_map.h"
#include "editor/rich_document.h"
#include "foundation/app_globals.h"
#include "foundation/app_storage_util.h"
#include "foundation/clock.h"
#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "foundation/local_log.h"
#include "foundation/user_session.h"
#include "models/content_bean.h"
#include "models/current_user_provider.h"
#include "notes/composer/append/append_record_edit_controller.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/inline_edit/edit_content_controller.h"
#include "notes/composer/key_value_store_access.h"
#include "notes/content_controller.h"
#include "notes/folders/folder_tree_view_hooks.h"
#include "notes/folders/folder_vivar_controller.h"
#include "notes/operations/batch_operations.h"
#include "notes/operations/content_list_controller.h"
#include "notes/tags/tag_batch_controller.h"
#include "notes/tags/tag_edit_controller.h"
#include "platform/single_instance.h"
#include "support/fake_clock.h"
#include "support/fault_vfs.h"
#include "support/services_fixture.h"
#include "sync/connection_sync.h"
#include "sync/handlers/folder_send_sync.h"
#include "sync/handlers/folder_sync_operate.h"
#include "sync/handlers/note_push_handler.h"
#include "sync/handlers/note_sync_services.h"
#include "sync/handlers/store_sync_handlers.h"
#include "sync/handlers/tag_rows.h"
#include "sync/handlers/tag_send_sync.h"
#include "sync/socket_manager_util.h"
#include "sync/web_socket_data.h"

using namespace vorlen;

namespace {

// The signed-in user as the models see it: the composer's and the append dialog's new notes
// carry its id, as the program's account subsystem gives it.
class DeviceUser final : public CurrentUserProvider {
public:
    QString userId() const override { return QStringLiteral("u1"); }
    QString nameSpace() const override { return QString(); }
    QString storedUserId() const override { return QStringLiteral("u1"); }
};

class DeviceSession final : public UserSession {
public:
    QString token() const override { return qEnvironmentVariable("VORLEN_DEVICE_TOKEN"); }
    std::optional<QJsonObject> userInfo() const override {
        return QJsonObject{{"user_id_number", 1}, {"user_id", "u1"}};
    }
    QCoro::Task<> exitLogin() override { co_return; }
};

// The notes waiting to be sent or in flight, as the catch-up after a connection watches them.
QSet<QString> waitingNotes() {
    QSet<QString> ids = db::OfflineData::inFlight();
    for (const ContentBean& note : db::OfflineData::findNoteData()) {
        ids.insert(note.unique_id.value_or(QString()));
    }
    return ids;
}

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// The plain text of stored content, without the closing line break.
QString textOf(const QString& content) {
    QString t;
    for (const QJsonValue& op : QJsonDocument::fromJson(content.toUtf8()).array()) {
        t += op.toObject().value(QStringLiteral("insert")).toString();
    }
    return t.endsWith(QLatin1Char('\n')) ? t.chopped(1) : t;
}

// The folder of the tree named `name`, at any depth.
const db::FolderItem* folderNamed(const QList<db::FolderItem>& folders, const QString& name) {
    for (const db::FolderItem& f : folders) {
        if (f.name == name) {
            return &f;
        }
        if (const db::FolderItem* below = folderNamed(f.children, name)) {
            return below;
        }
    }
    return nullptr;
}

}  // namespace

TEST(FuzzDeviceEntry, DISABLED_Run) {
    const QStringList hosts = qEnvironmentVariable("VORLEN_DEVICE_HOSTS").split(QLatin1Char('|'));
    if (hosts.size() != 5) {
        GTEST_SKIP() << "run by FuzzDevice only";
    }
    // One program per data folder, as the program starts: a second start on this device's data
    // folder (with a runtime folder of its own) hands over and ends before it opens anything.
    const QString dataFolder = qEnvironmentVariable("HOME") + QStringLiteral("/data");
    QDir().mkpath(dataFolder);
    SingleInstance instance(SingleInstance::userFolder(), dataFolder);
    const SingleInstance::Outcome outcome = instance.ensure({QStringLiteral("--second")});
    if (qEnvironmentVariableIntValue("VORLEN_DEVICE_SECOND") == 1) {
        say(outcome == SingleInstance::Outcome::HandedOver ? QStringLiteral("handed over")
            : outcome == SingleInstance::Outcome::First    ? QStringLiteral("first")
                                                           : QStringLiteral("failed"));
        return;
    }
    ASSERT_EQ(outcome, SingleInstance::Outcome::First) << "a device starts alone on its data folder";
    say(QStringLiteral("holds its data folder"));
    QObject::connect(&instance, &SingleInstance::handedOver, &instance,
                     [] { say(QStringLiteral("second start handed over")); });
    test::FaultVfs::install();  // before the store opens, so that "diskfull" reaches it
    test::ServicesFixture device;
    device.services.makeCurrent();
    LogUtils::setPrintingEnabled(qEnvironmentVariableIntValue("VORLEN_FUZZ_TRACE") == 1);
    db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>(QStringLiteral("u1"), 1));
    const EnvironmentHosts env{hosts[0], hosts[1], hosts[2], hosts[3], hosts[4]};
    Environment::instance().setHosts(AppEnvironment::test, env);
    Environment::instance().setCurrent(AppEnvironment::test);
    AppStorageUtil::init();
    DeviceSession session;
    UserSession::setInstance(&session);
    DeviceUser user;
    CurrentUserProvider::setInstance(&user);
    const QString deviceId = qEnvironmentVariable("VORLEN_DEVICE_ID");
    AppGlobals::instance() = AppGlobals{QStringLiteral("3.1.0"), deviceId, QString()};
    DioManager::getInstance().setBaseUrl(hosts[0]);
    DioManager::getInstance().setTimeouts(2000, 1000);

    // The window's clock follows real time, and "notice" can move it on by whole heartbeats.
    test::ScopedFakeClock time(QDateTime::currentMSecsSinceEpoch());
    QElapsedTimer real;
    real.start();
    qint64 ahead = 0;
    qint64 advanced = 0;
    const auto step = [&] {
        const qint64 due = real.elapsed() + ahead;
        time.clock.advance(due - advanced);
        advanced = due;
    };
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, step);
    ticker.start(10);

    SocketManagerUtil socket;
    WebSocketData data(socket);
    data.setSignedIn([] { return true; });
    // The folder tree of the left panel, which pushed folder changes reload.
    FolderSendSync folderSend(socket);
    FolderVivarDeps treeDeps{device.services.folderStore(),
                             folderSend,
                             FolderSyncOperate::instance(),
                             AppStorageUtil::store(),
                             Clock::instance(),
                             [] { return QString(); },
                             [] { return QStringLiteral("u1"); }};
    FolderVivarController tree(treeDeps);
    tree.start();
    FolderTreeViewHooks views(&tree);
    NoteSyncServices services;
    // Every push the program applies: notes, tags, folders and books.
    const std::shared_ptr<NotePushHandler> handler = installStoreSyncHandlers(data, services, views);
    data.initializeSocketListener();
    QObject ctx;
    // Every connection is reported: one the parent did not ask for (a missed heartbeat on a
    // busy machine) means pushes were missed in between.
    QObject::connect(&socket, &SocketManagerUtil::statusChanged, &ctx, [](SocketStatus status) {
        if (status == SocketStatus::socketStatusConnected) {
            say(QStringLiteral("connected"));
        }
    });
    // As the program does on each connection: the notes page's pull, then the offline re-send.
    notes::ContentControllerDeps pageDeps;
    pageDeps.api = &DioManager::getInstance();
    pageDeps.online = [] { return true; };
    pageDeps.reloadDelayMs = 0;
    notes::ContentController page(pageDeps);
    // Which step a round is in, for the log of a notice that waits long.
    const char* stage = "none";
    ConnectionSync catchUp(
        socket, ConnectionSyncSteps{[&page, &stage]() -> QCoro::Task<> {
                                        stage = "pull";
                                        co_await page.pullAppData();
                                        stage = "pulled";
                                    },
                                    [&stage]() -> QCoro::Task<> {
                                        stage = "re-send";
                                        co_await db::OfflineData::uploadNewData();
                                        stage = "re-sent";
                                    },
                                    [&stage] {
                                        stage = "waiting for sends";
                                        return !db::OfflineData::inFlight().isEmpty();
                                    },
                                    waitingNotes, [] { DioManager::getInstance().dropUnansweredPulls(); },
                                    [&page] { return page.lastPullStored(); }});
    handler->setPendingKeptListener([&catchUp](const QString&) { catchUp.requestRound(); });
    // Offline, the socket has no token to offer, so the heartbeat does not reopen it.
    bool offline = false;
    const auto token = [&offline] {
        return offline ? QString() : qEnvironmentVariable("VORLEN_DEVICE_TOKEN");
    };
    socket.init(deviceId, hosts[2], token);

    // The program's own roads that write a note: the composer, the inline edit, the append dialog.
    notes::KeyValueStoreAccess kv(AppStorageUtil::store());
    notes::ContentBottomDeps composerDeps;
    composerDeps.mainVM = &page;
    composerDeps.store = &kv;
    composerDeps.online = [&offline] { return !offline; };
    notes::ContentBottomController composer(composerDeps);
    composer.onInit();
    QString created;
    QObject::connect(&composer, &notes::ContentBottomController::noteCreated, &ctx,
                     [&created](const QString& uid) { created = uid; });
    tree.setNotesSink(&page.folderNotes());
    // The left panel's tag operations and the list's batch bar, on this program's socket.
    TagSendSync tagSend(socket);
    tags::TagOpsDeps tagDeps{tagSend, page, nullptr, [] { return QStringLiteral("u1"); },
                             [&offline] { return !offline; }};
    tags::TagEditController tagEdit(tagDeps);
    tags::TagBatchController tagBatch(tagDeps);
    notes::ContentListDeps listDeps;
    listDeps.host = &page;
    listDeps.api = &DioManager::getInstance();
    listDeps.online = [&offline] { return !offline; };
    notes::ContentListController list(listDeps);
    notes::BatchDeps batchDeps;
    batchDeps.list = &list;
    batchDeps.page = [&page] { return &page; };
    batchDeps.socket = &socket;
    batchDeps.online = [&offline] { return !offline; };
    notes::BatchOperations batch(batchDeps);
    list.setBatchOperations(&batch);
    std::vector<std::unique_ptr<QObject>> panels;  // kept until the program ends
    const auto storedNote = [](const QString& uid) -> std::optional<ContentBean> {
        const auto item = db::NoteListActionHelper::instance().findNoteByUniqueId(uid, true);
        return item ? db::NoteListActionHelper::toNote(*item) : std::nullopt;
    };

    auto& store = device.services.noteStore();
    // Each note's text, to tell which notes an operation rewrote.
    const auto noteTexts = [&store] {
        QHash<QString, QString> out;
        const auto rows = store.select(QStringLiteral("SELECT unique_id, content FROM TABLE_NOTE_LIST"));
        for (const auto& r : rows.value_or(db::Rows{})) {
            out.insert(r.value("unique_id").toString(), textOf(r.value("content").toString()));
        }
        return out;
    };
    // "ok" once the sync socket waits for no more answers than `before` (the requests a closed
    // connection left waiting until they time out): the operation's own request is answered,
    // or was never sent. A heartbeat answered meanwhile can make it early, never late.
    const auto sayOnceAnswered = [&socket](int before) {
        auto* t = new QTimer;
        QObject::connect(t, &QTimer::timeout, t, [t, &socket, before] {
            if (socket.pendingCount() <= before) {
                say(QStringLiteral("ok"));
                t->deleteLater();
            }
        });
        t->start(10);
    };
    QEventLoop loop;
    QFile in;
    ASSERT_TRUE(in.open(STDIN_FILENO, QIODevice::ReadOnly));
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    const auto run = [&](const QStringList& w) {
        const QString cmd = w.value(0);
        if (cmd == QLatin1String("edit") && w.size() == 3) {
            const QString uid = w[1];
            const QString content = QStringLiteral("[{\"insert\":\"%1\\n\"}]").arg(w[2]);
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            const auto existing =
                store.select(QStringLiteral("SELECT id FROM TABLE_NOTE_LIST WHERE unique_id = ?"), {uid});
            if (existing && !existing->isEmpty()) {
                store.execute(
                    QStringLiteral("UPDATE TABLE_NOTE_LIST SET content = ?, searchStr = ?, update_time = ?, "
                                   "isUploadSuccess = '0', noteStatus = 1 WHERE unique_id = ?"),
                    {content, w[2], now, uid});
            } else {
                store.insertNote(QStringLiteral("TABLE_NOTE_LIST"),
                                 db::RowMap{{"id", uid},
                                            {"unique_id", uid},
                                            {"userId", "u1"},
                                            {"type", "1"},
                                            {"status", 1},
                                            {"content", content},
                                            {"searchStr", w[2]},
                                            {"isUploadSuccess", "0"},
                                            {"noteStatus", 1},
                                            {"create_time", QString::number(now)},
                                            {"update_time", now},
                                            {"attachment", "[]"},
                                            {"is_archive", 0}});
            }
            say(QStringLiteral("ok"));
        } else if (cmd == QLatin1String("compose") && w.size() >= 2) {
            created.clear();
            // The rest of the line, spaces and all: "#name" in it is a tag, as typed.
            const QString typed = w.mid(1).join(QLatin1Char(' '));
            composer.mainContent = QJsonArray{QJsonObject{{"insert", typed + QStringLiteral("\n")}}};
            composer.mainContentStr = typed + QStringLiteral("\n");
            [](notes::ContentBottomController* c, QString* made) -> QCoro::Task<> {
                (void)co_await c->recordMessage(false);
                say(made->isEmpty() ? QStringLiteral("refused") : QStringLiteral("ok ") + *made);
            }(&composer, &created);
        } else if (cmd == QLatin1String("inline") && w.size() == 3) {
            const std::optional<ContentBean> note = storedNote(w[1]);
            if (!note) {
                say(QStringLiteral("refused"));
                return;
            }
            notes::EditContentDeps deps;
            deps.mainVM = &page;
            deps.online = [&offline] { return !offline; };
            auto panel = std::make_unique<notes::EditContentController>(deps);
            panel->initData(*note);
            editor::RichDocument& doc = panel->document();
            doc.replace(0, doc.length() - 1, w[2]);
            notes::EditContentController* p = panel.get();
            QObject::connect(p, &notes::EditContentController::saveFinished, p,
                             [](bool) { say(QStringLiteral("ok")); });
            panels.push_back(std::move(panel));
            [](notes::EditContentController* c) -> QCoro::Task<> {
                if (!co_await c->updateContent()) {
                    say(QStringLiteral("refused"));
                }
            }(p);
        } else if (cmd == QLatin1String("append") && w.size() == 3) {
            const std::optional<ContentBean> parent = storedNote(w[1]);
            if (!parent || parent->parentId.value_or(QString()).size() > 0) {
                say(QStringLiteral("refused"));
                return;
            }
            notes::AppendRecordDeps deps;
            deps.mainVM = &page;
            deps.online = [&offline] { return !offline; };
            auto dialog = std::make_unique<notes::AppendRecordEditController>(*parent, deps);
            dialog->onInit();
            notes::AppendRecordEditController* d = dialog.get();
            auto record = std::make_shared<QString>();
            QObject::connect(d, &notes::AppendRecordEditController::recordAdded, d,
                             [record](const QString& uid) { *record = uid; });
            d->content = QJsonArray{QJsonObject{{"insert", w[2] + QStringLiteral("\n")}}};
            d->text = w[2] + QStringLiteral("\n");
            panels.push_back(std::move(dialog));
            [](notes::AppendRecordEditController* c, std::shared_ptr<QString> made) -> QCoro::Task<> {
                (void)co_await c->recordMessage(true);
                say(made->isEmpty() ? QStringLiteral("refused") : QStringLiteral("ok ") + *made);
            }(d, record);
        } else if ((cmd == QLatin1String("tagrename") && w.size() == 3) ||
                   (cmd == QLatin1String("tagmerge") && w.size() == 4) ||
                   (cmd == QLatin1String("tagdelete") && w.size() == 3)) {
            QList<TagList> selection;
            for (const QString& name : w.mid(1, cmd == QLatin1String("tagmerge") ? 2 : 1)) {
                const QList<TagList> rows = tag_rows::byName(name, QStringLiteral("u1"));
                if (!rows.isEmpty()) {
                    selection << rows.first();
                }
            }
            if (selection.size() != (cmd == QLatin1String("tagmerge") ? 2 : 1)) {
                say(QStringLiteral("refused"));
                return;
            }
            // The local write is over when the operation returns; its answer comes later.
            const QHash<QString, QString> before = noteTexts();
            const int waiting = socket.pendingCount();
            bool ok = false;
            if (cmd == QLatin1String("tagrename")) {
                ok = tagEdit.renameTag(selection.first(), w[2]).ok();
            } else if (cmd == QLatin1String("tagmerge")) {
                ok = tagBatch.disposeMerge(selection, w[3]).ok();
            } else {
                ok = tagBatch.disposeDelete(selection, w[2] == QLatin1String("1")).ok();
            }
            if (!ok) {
                say(QStringLiteral("refused"));
                return;
            }
            const QHash<QString, QString> after = noteTexts();
            for (auto it = after.begin(); it != after.end(); ++it) {
                if (before.value(it.key()) != *it) {
                    say(QStringLiteral("note ") + it.key() + QLatin1Char(' ') + *it);
                }
            }
            sayOnceAnswered(waiting);
        } else if (cmd == QLatin1String("batchdelete") && w.size() == 2) {
            const int waiting = socket.pendingCount();
            batch.batchSelectDelete(w[1].split(QLatin1Char(','), Qt::SkipEmptyParts));
            sayOnceAnswered(waiting);
        } else if (cmd == QLatin1String("foldernew") && w.size() == 2) {
            [](FolderVivarController* t, QString name) -> QCoro::Task<> {
                const Result<> made = co_await t->createFolder(name);
                say(made ? QStringLiteral("ok") : QStringLiteral("refused"));
            }(&tree, w[1]);
        } else if (cmd == QLatin1String("foldermove") && w.size() == 3) {
            [](FolderVivarController* t, QString name, QString parent) -> QCoro::Task<> {
                co_await t->loadFolders();
                const db::FolderItem* moved = folderNamed(t->folders(), name);
                const db::FolderItem* to = folderNamed(t->folders(), parent);
                if (!moved || !to) {
                    say(QStringLiteral("refused"));
                    co_return;
                }
                const QString id = moved->id;
                const QString toId = to->id;
                const Result<> done = co_await t->moveFolder(id, toId);
                say(done ? QStringLiteral("ok") : QStringLiteral("refused"));
            }(&tree, w[1], w[2]);
        } else if (cmd == QLatin1String("batchmove") && w.size() == 4) {
            [](FolderVivarController* t, QString name, qint64 action, QStringList ids) -> QCoro::Task<> {
                co_await t->loadFolders();
                const db::FolderItem* folder = folderNamed(t->folders(), name);
                if (!folder) {
                    say(QStringLiteral("refused"));
                    co_return;
                }
                const qint64 id = folder->id.toLongLong();
                const Result<> done = co_await t->batchMoveFolderNotes(action, id, ids);
                say(done ? QStringLiteral("ok") : QStringLiteral("refused"));
            }(&tree, w[1], w[2].toLongLong(), w[3].split(QLatin1Char(','), Qt::SkipEmptyParts));
        } else if (cmd == QLatin1String("diskfull")) {
            test::FaultVfs::fillDisk();
            say(QStringLiteral("ok"));
        } else if (cmd == QLatin1String("diskok")) {
            test::FaultVfs::disarm();
            say(QStringLiteral("ok"));
        } else if (cmd == QLatin1String("send")) {
            [](auto done) -> QCoro::Task<> {
                co_await db::OfflineData::uploadNewData();
                done();
            }([] {
                // The pass hands notes over without awaiting every answer: wait for those too.
                auto* t = new QTimer;
                QObject::connect(t, &QTimer::timeout, t, [t] {
                    if (db::OfflineData::inFlight().isEmpty()) {
                        say(QStringLiteral("sent"));
                        t->deleteLater();
                    }
                });
                t->start(10);
            });
        } else if (cmd == QLatin1String("offline")) {
            offline = true;
            socket.closeSocket();
            say(QStringLiteral("ok"));
        } else if (cmd == QLatin1String("online")) {
            offline = false;
            socket.init(deviceId, hosts[2], token);
            say(QStringLiteral("ok"));
        } else if (cmd == QLatin1String("notice")) {
            auto* t = new QTimer;
            auto waited = std::make_shared<QElapsedTimer>();
            waited->start();
            QObject::connect(t, &QTimer::timeout, t, [&, t, waited, told = false]() mutable {
                if (catchUp.isRunning() || !db::OfflineData::inFlight().isEmpty()) {
                    if (!told && waited->elapsed() > 10000) {
                        told = true;  // what a slow notice waits on, for the failing seed's log
                        std::fprintf(
                            stderr,
                            "%s notice waits: catch-up running %d, rounds %d, in flight %lld, step %s\n",
                            qPrintable(deviceId), int(catchUp.isRunning()), catchUp.rounds(),
                            static_cast<long long>(db::OfflineData::inFlight().size()), stage);
                    }
                    return;  // a jump now would time out the requests in flight
                }
                ahead += 2 * SocketManagerUtil::kHeartbeatMs + 1;
                step();
                say(QStringLiteral("ok"));
                t->deleteLater();
            });
            t->start(10);
        } else if (cmd == QLatin1String("settle")) {
            auto* t = new QTimer;
            QObject::connect(t, &QTimer::timeout, t, [t, &socket, &catchUp] {
                if (socket.status() == SocketStatus::socketStatusConnected && !catchUp.isRunning() &&
                    catchUp.rounds() > 0 && db::OfflineData::inFlight().isEmpty()) {
                    say(QStringLiteral("settled"));
                    t->deleteLater();
                }
            });
            t->start(10);
        } else if (cmd == QLatin1String("dump")) {
            const auto rows =
                store.select(QStringLiteral("SELECT unique_id, status, isUploadSuccess, noteStatus, "
                                            "update_time, folder_id, content FROM TABLE_NOTE_LIST"));
            for (const auto& r : rows.value_or(db::Rows{})) {
                say(QStringList{QStringLiteral("row"), r.value("unique_id").toString(),
                                r.value("status").toString(), r.value("isUploadSuccess").toString(),
                                r.value("noteStatus").toString(), r.value("update_time").toString(),
                                QString::number(r.value("folder_id").toLongLong()),
                                textOf(r.value("content").toString())}
                        .join(QLatin1Char(' ')));
            }
            say(QStringLiteral("end"));
        }
    };
    QByteArray buffer;
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            loop.quit();  // the parent closed our input
            return;
        }
        buffer.append(chunk, n);
        qsizetype nl;
        while ((nl = buffer.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(buffer.left(nl));
            buffer.remove(0, nl + 1);
            run(line.split(QLatin1Char(' ')));
        }
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    socket.closeSocket();
    UserSession::setInstance(nullptr);
    CurrentUserProvider::setInstance(nullptr);
    db::DbCurrentUser::install(nullptr);
}
