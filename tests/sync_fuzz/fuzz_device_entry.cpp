// The entry a FuzzDevice runs: a whole program of the user in a process of its own (its store,
// its sync socket, its offline re-send through the shared API client), driven by commands on
// standard input:
//   edit <uid> <text>  saves the note as the editor does: new content, a fresh update time, waiting
//   send               one re-send pass; prints "sent" when nothing is in flight any more
//   offline / online   closes or reopens the sync socket
//   dump               prints "row <uid> <status> <isUploadSuccess> <update time> <text>" per
//                      note, then "end"
#include <gtest/gtest.h>

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>
#include <cstdio>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/offline/offline_data.h"
#include "db/row_map.h"
#include "foundation/app_globals.h"
#include "foundation/app_storage_util.h"
#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "foundation/user_session.h"
#include "support/services_fixture.h"
#include "sync/handlers/note_push_handler.h"
#include "sync/handlers/note_sync_services.h"
#include "sync/socket_manager_util.h"
#include "sync/web_socket_data.h"

using namespace vorlen;

namespace {

class DeviceSession final : public UserSession {
public:
    QString token() const override { return qEnvironmentVariable("VORLEN_DEVICE_TOKEN"); }
    std::optional<QJsonObject> userInfo() const override {
        return QJsonObject{{"user_id_number", 1}, {"user_id", "u1"}};
    }
    QCoro::Task<> exitLogin() override { co_return; }
};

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

}  // namespace

TEST(FuzzDeviceEntry, DISABLED_Run) {
    const QStringList hosts = qEnvironmentVariable("VORLEN_DEVICE_HOSTS").split(QLatin1Char('|'));
    if (hosts.size() != 5) {
        GTEST_SKIP() << "run by FuzzDevice only";
    }
    test::ServicesFixture device;
    device.services.makeCurrent();
    db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>(QStringLiteral("u1"), 1));
    const EnvironmentHosts env{hosts[0], hosts[1], hosts[2], hosts[3], hosts[4]};
    Environment::instance().setHosts(AppEnvironment::test, env);
    Environment::instance().setCurrent(AppEnvironment::test);
    AppStorageUtil::init();
    DeviceSession session;
    UserSession::setInstance(&session);
    const QString deviceId = qEnvironmentVariable("VORLEN_DEVICE_ID");
    AppGlobals::instance() = AppGlobals{QStringLiteral("3.1.0"), deviceId, QString()};
    DioManager::getInstance().setBaseUrl(hosts[0]);
    DioManager::getInstance().setTimeouts(2000, 1000);

    SocketManagerUtil socket;
    WebSocketData data(socket);
    data.setSignedIn([] { return true; });
    NoteSyncServices services;
    auto handler = std::make_shared<NotePushHandler>(data, services);
    NotePushHandler::install(data, handler);
    data.initializeSocketListener();
    socket.init(deviceId, hosts[2], [] { return qEnvironmentVariable("VORLEN_DEVICE_TOKEN"); });

    auto& store = device.services.noteStore();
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
            socket.closeSocket();
            say(QStringLiteral("ok"));
        } else if (cmd == QLatin1String("online")) {
            socket.init(deviceId, hosts[2], [] { return qEnvironmentVariable("VORLEN_DEVICE_TOKEN"); });
            say(QStringLiteral("ok"));
        } else if (cmd == QLatin1String("dump")) {
            const auto rows = store.select(QStringLiteral(
                "SELECT unique_id, status, isUploadSuccess, update_time, content FROM TABLE_NOTE_LIST"));
            for (const auto& r : rows.value_or(db::Rows{})) {
                say(QStringList{QStringLiteral("row"), r.value("unique_id").toString(),
                                r.value("status").toString(), r.value("isUploadSuccess").toString(),
                                r.value("update_time").toString(), textOf(r.value("content").toString())}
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
    db::DbCurrentUser::install(nullptr);
}
