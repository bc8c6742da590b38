/*
 * Connects a fresh note store, a local HTTP service and the shared API client, so that tests can
 * run the offline re-send over real requests and then inspect both ends. Setup starts the service
 * first, because the client needs its address, then installs the feedback, the session and default
 * re-send settings. Rows go in through waiting(), answers are scripted through served(), and the
 * outcome is read back through row(). The settings are static and outlive a test, so teardown
 * undoes them before the objects they refer to are destroyed.
 */
#pragma once

#include <QStringList>

#include "db/offline/offline_data.h"
#include "foundation/app_storage_util.h"
#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/loading_feedback.h"
#include "foundation/user_session.h"
#include "local_service/local_service.h"
#include "local_service/routes/note_service_state.h"
#include "store_fixture.h"
#include "support/local_service_fixture.h"

namespace vorlen::test {

class QuietFeedback final : public LoadingFeedback {
public:
    // Keeps the text instead of displaying it, so a failing request needs no user interface.
    void showError(const QString& text) override { shown << text; }
    void dismiss() override {}
    QStringList shown;
};

// The token and user id are tied to the test data: the rows belong to "u1", and tests look up the
// service's user by "tok-1". A change here has to be made there as well.
class SignedIn final : public UserSession {
public:
    QString token() const override { return QStringLiteral("tok-1"); }
    std::optional<QJsonObject> userInfo() const override {
        return QJsonObject{{"user_id_number", 1}, {"user_id", "u1"}};
    }
    QCoro::Task<> exitLogin() override { co_return; }
};

/// The note store, the local service (one port per host role) and the shared API client
/// pointed at its base port; the offline re-send posts through its default poster.
class OfflineServiceTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        AppStorageUtil::init();
        service = std::make_unique<local::LocalService>();
        // A result of 0 counts as failure. The ports must be open before the hosts and the base
        // address are read from the service below.
        ASSERT_NE(service->listenRoles(), 0);
        Environment::instance().setHosts(AppEnvironment::test, roleHosts(*service));
        Environment::instance().setCurrent(AppEnvironment::test);
        pointClientAt(service->baseUrl());
        LoadingFeedback::setInstance(&feedback);
        UserSession::setInstance(&session);
        db::OfflineData::setPoster({});  // the default: the shared API client
        db::OfflineData::setVaultSealer({});
        db::OfflineData::setFollowUp({});
        db::OfflineData::setSafetyBoxOpen(false);
        // The sink captures this fixture, so it has to be cleared in TearDown(); a record arriving
        // later would otherwise write into a destroyed list.
        db::OfflineData::setRecordSink([this](const QString& m, const QString& t, const QString& c) {
            records.append(m + "|" + t + "|" + c);
        });
    }
    void TearDown() override {
        db::OfflineData::setRecordSink({});
        db::OfflineData::setSafetyBoxOpen(false);
        db::OfflineData::setVaultSealer({});
        db::OfflineData::setFollowUp({});
        // The feedback and the session are members of this fixture, registered by address, so the
        // registrations must end before the fixture does.
        LoadingFeedback::setInstance(nullptr);
        UserSession::setInstance(nullptr);
        service.reset();
        AppStorageUtil::close();
        StoreTest::TearDown();
    }
    static void pointClientAt(const QString& base) {
        DioManager::getInstance().setBaseUrl(base + QStringLiteral("/"));
        DioManager::getInstance().setTimeouts(2000, 1000);
    }
    // Inserts a new, unsent note. The one time given is stored twice, as text in create_time and
    // as a number in update_time, so the note starts out unedited.
    void waiting(const QString& uid, qint64 created, const QString& attachment = "[]") {
        ASSERT_TRUE(store()
                        .insertNote("TABLE_NOTE_LIST",
                                    db::RowMap{{"id", uid},
                                               {"unique_id", uid},
                                               {"userId", "u1"},
                                               {"type", "1"},
                                               {"status", 1},
                                               {"content", R"([{"insert":"very private text\n"}])"},
                                               {"searchStr", "very private text"},
                                               {"isUploadSuccess", "0"},
                                               {"noteStatus", 1},
                                               {"create_time", QString::number(created)},
                                               {"update_time", created},
                                               {"attachment", attachment},
                                               {"is_archive", 0}})
                        .ok());
    }
    db::RowMap row(const QString& uid) {
        // Takes the first result unchecked: the note must exist and the query must succeed, so
        // this cannot be used to test that a row is gone.
        return store().select("SELECT * FROM TABLE_NOTE_LIST WHERE unique_id = ?", {uid})->first();
    }
    local::NoteServiceState& served() { return service->state<local::NoteServiceState>(); }
    void expectNoTextInRecords() {
        for (const QString& r : records) {
            EXPECT_FALSE(r.contains("private")) << r.toStdString();
        }
    }

    std::unique_ptr<local::LocalService> service;
    QuietFeedback feedback;
    SignedIn session;
    QStringList records;
};

}  // namespace vorlen::test
