#pragma once

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>

#include <functional>
#include <memory>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "foundation/environment.h"
#include "support/services_fixture.h"
#include "support/test_support.h"

namespace vorlen::test {

/// A fresh HOME and the window's services over its data folder (the current services while the
/// test runs), the user "u1" (numeric 1) signed in, and every announced change recorded.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = std::make_unique<TempHome>();
        services =
            std::make_unique<ServicesFixture>(AppEnvironment::test, home->path() + QStringLiteral("/tavo"));
        services->services.makeCurrent();
        auto& m = services->services.noteStore();
        m.setChangeListener([this](const db::DbChange& c) { changes.append(c); });
        m.setNewStoreHook({});
        db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>(QStringLiteral("u1"), 1));
    }
    void TearDown() override {
        services.reset();
        db::DbCurrentUser::install(nullptr);
        home.reset();
    }

    /// The file the program opens: the run environment's file name in the data folder.
    [[nodiscard]] QString storePath() const {
        return home->path() + QStringLiteral("/tavo/") +
               db::DBManager::fileNameForEnvironment(Environment::name(services->environment.current()));
    }
    /// Writes a store from an SQL fixture of tests/data/ before the first open.
    void seedFromFixture(const QString& name) {
        QDir().mkpath(home->path() + QStringLiteral("/tavo"));
        QFile f(dataFile(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        SQLite::Database raw(storePath().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        raw.exec(f.readAll().toStdString());
    }
    db::DBManager& store() {
        auto& m = db::DBManager::instance();
        EXPECT_NE(m.myDB(), nullptr) << m.lastOpenError().toStdString();
        return m;
    }
    /// The virtual machine steps the store's connection runs in `fn`, its triggers' included: a
    /// count of the work done that does not depend on the machine's load.
    qint64 storeSteps(const std::function<void()>& fn) {
        constexpr int kEvery = 50;
        qint64 ticks = 0;
        sqlite3* handle = store().myDB()->getHandle();
        sqlite3_progress_handler(
            handle, kEvery,
            [](void* p) {
                ++*static_cast<qint64*>(p);
                return 0;
            },
            &ticks);
        fn();
        sqlite3_progress_handler(handle, 0, nullptr, nullptr);
        return ticks * kEvery;
    }
    int userVersion() {
        auto rows = store().select(QStringLiteral("PRAGMA user_version"));
        return rows && !rows->isEmpty() ? rows->first().entries().first().second.toInt() : -1;
    }
    QStringList columnsOf(const QString& table) {
        QStringList out;
        for (const auto& r :
             store().select(QStringLiteral("PRAGMA table_info(%1)").arg(table)).value_or(db::Rows{})) {
            out.append(r.value(QStringLiteral("name")).toString());
        }
        return out;
    }
    QStringList objects(const QString& type) {
        QStringList out;
        for (const auto& r :
             store()
                 .select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = ? AND name NOT "
                                        "LIKE 'sqlite_%' ORDER BY name"),
                         {type})
                 .value_or(db::Rows{})) {
            out.append(r.value(QStringLiteral("name")).toString());
        }
        return out;
    }

    std::unique_ptr<TempHome> home;
    std::unique_ptr<ServicesFixture> services;
    QList<db::DbChange> changes;
};

}  // namespace vorlen::test
