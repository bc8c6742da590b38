/*
 * Mirrors sign-ins and registered devices into two SQLite tables, with the user and device objects
 * as compact JSON text. keepAccountsIn opens the file, creates the tables, loads the rows into the
 * states and then installs the keep callbacks, which write each later change the routes report.
 * The callbacks share ownership of the connection, so it stays open as long as a state holds one.
 * A failure during setup returns false; a failed write later is only logged.
 */
#include "local_service/routes/account_persistence.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <SQLiteCpp/SQLiteCpp.h>

#include <memory>

#include "local_service/local_service.h"
#include "local_service/routes/account_state.h"
#include "local_service/routes/data_file.h"
#include "local_service/routes/sign_in_state.h"

namespace vorlen::local {
namespace {

std::string compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

QJsonObject objectOf(const SQLite::Column& column) {
    // Text that is not a JSON object gives an empty object, not an error.
    return QJsonDocument::fromJson(QByteArray::fromStdString(column.getString())).object();
}

void load(SQLite::Database& db, SignInState& signIn, AccountState& accounts) {
    SQLite::Statement users(db, "SELECT token_hash, user FROM users");
    while (users.executeStep()) {
        const QJsonObject user = objectOf(users.getColumn(1));
        signIn.keptUsers.insert(QByteArray::fromStdString(users.getColumn(0).getString()), user);
        // Keeps nextId above each id read, so that a new user can't get one that is taken: ids 3
        // and 7 leave it at 8 or more.
        signIn.nextId = std::max(signIn.nextId, user.value(QStringLiteral("id")).toInt() + 1);
    }
    SQLite::Statement devices(db, "SELECT user, device_id, device FROM devices");
    while (devices.executeStep()) {
        accounts.devices[QString::fromStdString(devices.getColumn(0).getString())].insert(
            QString::fromStdString(devices.getColumn(1).getString()), objectOf(devices.getColumn(2)));
    }
}

}  // namespace

bool keepAccountsIn(LocalService& s, const QString& file) {
    std::shared_ptr<SQLite::Database> db;
    try {
        db = openDataFile(file);
        // The tables must exist before load, whose SELECT statements would throw on a new file.
        db->exec("CREATE TABLE IF NOT EXISTS users (token_hash TEXT PRIMARY KEY, user TEXT NOT NULL)");
        db->exec(
            "CREATE TABLE IF NOT EXISTS devices (user TEXT NOT NULL, device_id TEXT NOT NULL, "
            "device TEXT NOT NULL, PRIMARY KEY (user, device_id))");
        load(*db, s.state<SignInState>(), s.state<AccountState>());
    } catch (const SQLite::Exception&) {
        return false;
    }
    // Bound values only: ids and names come from clients.
    s.state<SignInState>().keep = [db](const QByteArray& tokenHash, const QJsonObject& user) {
        try {
            // The token hash is the key: the same token overwrites its row, while a second token
            // of one user adds another.
            SQLite::Statement q(*db, "INSERT OR REPLACE INTO users (token_hash, user) VALUES (?, ?)");
            q.bind(1, tokenHash.toStdString());
            q.bind(2, compact(user));
            q.exec();
        } catch (const SQLite::Exception& e) {
            qWarning("local service: a sign-in was not kept: %s", e.what());
        }
    };
    s.state<AccountState>().keep = [db](const QString& user, const QString& deviceId,
                                        const QJsonObject& device) {
        try {
            // An empty object means removal, which is what forget passes for each device it drops.
            if (device.isEmpty()) {
                SQLite::Statement q(*db, "DELETE FROM devices WHERE user = ? AND device_id = ?");
                q.bind(1, user.toStdString());
                q.bind(2, deviceId.toStdString());
                q.exec();
                return;
            }
            SQLite::Statement q(*db,
                                "INSERT OR REPLACE INTO devices (user, device_id, device) VALUES (?, ?, ?)");
            q.bind(1, user.toStdString());
            q.bind(2, deviceId.toStdString());
            q.bind(3, compact(device));
            q.exec();
        } catch (const SQLite::Exception& e) {
            qWarning("local service: a device was not kept: %s", e.what());
        }
    };
    return true;
}

}  // namespace vorlen::local
