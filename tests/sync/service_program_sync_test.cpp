// The program's own folder and tag clients against the service program as scripts/run.sh starts
// it: what they send is kept, so the pulls that replace the local folders and reconcile the tags
// after every connection give them back instead of taking them away, also after a restart of
// the service.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

#include "db/folder_fixture.h"
#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "foundation/user_session.h"
#include "support/test_support.h"
#include "sync/handlers/folder_initializer.h"
#include "sync/handlers/folder_send_sync.h"
#include "sync/handlers/tag_offline_sync.h"
#include "sync/handlers/tag_rows.h"
#include "sync/handlers/tag_send_sync.h"
#include "sync/handlers/tag_sync_util.h"
#include "sync/socket_manager_util.h"

using namespace vorlen;

namespace {

// The sign-in the requests carry: the same token as the sync connection, one user.
class SignedIn final : public UserSession {
public:
    QString token() const override { return QStringLiteral("token-ok"); }
    std::optional<QJsonObject> userInfo() const override { return std::nullopt; }
    QCoro::Task<> exitLogin() override { co_return; }
};

}  // namespace

// Each test talks to a real child process whose database file lies in the fixture's temporary
// folder. start() and stop() can therefore run several times within one test while the stored data
// carries over from one process to the next.
class ServiceProgramSync : public test::FolderStoreTest {
protected:
    void SetUp() override {
        FolderStoreTest::SetUp();
        UserSession::setInstance(&session);
        start();
    }
    void TearDown() override {
        stop();
        // The installed pointer refers to a member of this fixture, so it has to be cleared before
        // the fixture is destroyed.
        UserSession::setInstance(nullptr);
        FolderStoreTest::TearDown();
    }
    // A failed ASSERT in here leaves only this helper, and the calling test goes on. The clients
    // are built anew at every start because they are bound to the port of one particular process.
    void start() {
        const QString binary = QCoreApplication::applicationDirPath() +
                               QStringLiteral("/../tools/local_service/vorlen_local_service");
        ASSERT_TRUE(QFileInfo::exists(binary)) << "build the vorlen_local_service target first";
        program = std::make_unique<QProcess>();
        // Port 0 lets the system pick a free port, so a restarted program may listen on a
        // different one. The data path stays the same, which is what makes a restart see the
        // earlier rows.
        program->start(binary, {"--port", "0", "--data", dir.path() + "/service.sqlite"});
        QString port;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                // peek() leaves the output in the buffer, so each poll searches the text from its
                // beginning and a line that arrived in pieces can still match later.
                port = QRegularExpression(QStringLiteral("listening on 127.0.0.1:(\\d+)"))
                           .match(QString::fromUtf8(program->peek(8192)))
                           .captured(1);
                return !port.isEmpty();
            },
            30000));
        Environment::instance().setHosts(AppEnvironment::test, EnvironmentHosts::loopback(port.toUShort()));
        Environment::instance().setCurrent(AppEnvironment::test);
        socket = std::make_unique<SocketManagerUtil>();
        socket->init("dev-1", QStringLiteral("ws://127.0.0.1:") + port + "/ws",
                     [] { return QStringLiteral("token-ok"); });
        ASSERT_TRUE(
            test::waitUntil([&] { return socket->status() == SocketStatus::socketStatusConnected; }, 30000));
        dio = std::make_unique<DioManager>(QStringLiteral("http://127.0.0.1:") + port + "/");
    }
    // The clients go before the process they are connected to. kill() gives the program no chance
    // to save anything on its way out, so what a later start() reads must already have been
    // written. The null check covers a start() that gave up before it created the process.
    void stop() {
        socket.reset();
        dio.reset();
        if (program) {
            program->kill();
            program->waitForFinished(5000);
        }
    }
    std::optional<TagList> tag(const QString& name) {
        const auto rows = tag_rows::byName(name, "u1");
        return rows.isEmpty() ? std::nullopt : std::optional<TagList>(rows.first());
    }
    // Runs the folder pull and then the tag pull against the current socket and dio, with new sync
    // objects each time because stop() destroys the clients they use. The counter shows that the
    // tag pull reported its end exactly once.
    void pullBoth() {
        FolderInitializer folders(*dio, helper(), [] { return true; });
        ASSERT_TRUE(test::runTask(folders.initFolders()));
        TagSendSync send(*socket);
        TagOfflineSync replay(send);
        TagSyncUtil tags(*dio, replay, [] { return true; });
        int done = 0;
        test::runTask(tags.initTagList(1, [&] { ++done; }));
        ASSERT_EQ(done, 1);
    }

    SignedIn session;
    // Declared before program, so it is destroyed after it and the folder outlives the process
    // that writes into it.
    QTemporaryDir dir;
    std::unique_ptr<QProcess> program;
    std::unique_ptr<SocketManagerUtil> socket;
    std::unique_ptr<DioManager> dio;
};

TEST_F(ServiceProgramSync, SentFoldersAndTagsComeBackFromThePullsAlsoAfterARestart) {
    // This client and the tag client below take the socket that exists now. stop() in the loop
    // destroys that socket, so both are used only before it.
    FolderSendSync folders(*socket);
    const auto created = test::runTask(folders.createFolderSend(1, "Work", 0, "folder-work"));
    ASSERT_EQ(created.response.code, 200);
    const qint64 id = created.data.value("id").toInteger();
    ASSERT_GT(id, 0);
    ASSERT_EQ(test::runTask(folders.renameFolderSend("Projects", "folder-work")).response.code, 200);

    TagList pinned;
    pinned.name = QStringLiteral("plans");
    pinned.userId = QStringLiteral("u1");
    pinned.is_pinned = 1;
    pinned.create_time = 7;
    // Zero means no answer yet. An answer without a code is turned into -9, so the wait ends and
    // the check for 200 fails with a value that tells the cases apart.
    int answered = 0;
    TagSendSync tags(*socket);
    tags.addTagSend(pinned,
                    [&](const TagList&, const SendResponseModel& r) { answered = r.code.value_or(-9); });
    ASSERT_TRUE(test::waitUntil([&] { return answered != 0; }, 15000));
    ASSERT_EQ(answered, 200);

    // A row the server never had goes with the pulls; the sent ones come back.
    auto stale = db::FoldersCompanion::insert(QStringLiteral("folder-stale"), QStringLiteral("stale"));
    // The row belongs to the user whose folders are read below. If a pull left it in place, the
    // query would return two rows instead of one.
    stale.userId = 1;
    dao().createFolder(stale);
    // Run 0 pulls from the process that received the sends, and run 1 pulls from a new process
    // that has only the database file.
    for (int run = 0; run < 2; ++run) {
        pullBoth();
        const auto rows = dao().getAllFolders(1);
        ASSERT_EQ(rows.size(), 1) << "run " << run;
        EXPECT_EQ(rows.first().name, "Projects");
        // The id is compared with the one from the create answer, so a folder made anew under the
        // same name would not pass.
        EXPECT_EQ(rows.first().id, id);
        ASSERT_TRUE(tag("plans")) << "run " << run;
        EXPECT_EQ(tag("plans")->is_pinned, 1);
        stop();
        start();
    }
}
