// The entry a DeviceProcess runs: one more program of a user, in a process of its own.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <cstdio>

#include "db/db_manager.h"
#include "support/services_fixture.h"
#include "sync/handlers/note_push_handler.h"
#include "sync/handlers/note_sync_services.h"
#include "sync/socket_manager_util.h"
#include "sync/web_socket_data.h"

using namespace vorlen;

TEST(DeviceEntry, DISABLED_Run) {
    const QString ws = qEnvironmentVariable("VORLEN_DEVICE_WS");
    if (ws.isEmpty()) {
        GTEST_SKIP() << "run by DeviceProcess only";
    }
    test::ServicesFixture device;
    device.services.makeCurrent();
    SocketManagerUtil socket;
    WebSocketData data(socket);
    data.setSignedIn([] { return true; });
    NoteSyncServices services;
    auto handler = std::make_shared<NotePushHandler>(data, services);
    NotePushHandler::install(data, handler);
    data.initializeSocketListener();

    QObject ctx;
    QObject::connect(&socket, &SocketManagerUtil::statusChanged, &ctx, [](SocketStatus s) {
        if (s == SocketStatus::socketStatusConnected) {
            std::printf("connected\n");
            std::fflush(stdout);
        }
    });
    // Every change of the store is printed once, after the push that made it was written.
    QHash<QString, QString> printed;
    const auto report = [&] {
        const auto rows = device.services.noteStore().select(
            QStringLiteral("SELECT unique_id, update_time, status FROM TABLE_NOTE_LIST"));
        for (const auto& row : rows.value_or(db::Rows{})) {
            const QString uid = row.value(QStringLiteral("unique_id")).toString();
            const QString line = uid + QLatin1Char(' ') +
                                 row.value(QStringLiteral("update_time")).toString() + QLatin1Char(' ') +
                                 row.value(QStringLiteral("status")).toString();
            if (printed.value(uid) != line) {
                printed.insert(uid, line);
                std::printf("note %s\n", line.toUtf8().constData());
                std::fflush(stdout);
            }
        }
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &ctx, report);
    poll.start(20);
    socket.init(qEnvironmentVariable("VORLEN_DEVICE_ID"), ws,
                [] { return qEnvironmentVariable("VORLEN_DEVICE_TOKEN"); });
    // The parent ends the process; this bound only keeps an orphan from running on.
    QEventLoop loop;
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
}
