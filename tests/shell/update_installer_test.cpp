/*
 * Runs the update download against a local HTTP service and checks what reaches the disk, the
 * launcher, the event bus and the user. The fixture serves an installer body and a signature from
 * a key pair made for the test, hands the public key to the installer under test, and records the
 * launch and the quit instead of performing them. Each test changes one part of this chain: the
 * signature, the key, the download itself, the address or the user's folder. Errors and progress
 * come back over the shared event bus, so the listeners last just as long as one test.
 */
#include "shell/update_installer.h"
#include "foundation/event_names.h"
#include "foundation/http/dio_manager.h"
#include "local_service/routes/sys_version_state.h"
#include "platform/installer_launcher.h"
#include "support/local_service_fixture.h"
#include "support/recording_toast_notifier.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// The installer is started by the operating system; here the start is only recorded.
struct RecordingLauncher final : platform::InstallerLauncher {
    // Reports success each time. The count tells a missing start from a repeated one, and the last
    // program and arguments stay for comparison.
    bool startDetached(const QString& p, const QStringList& a) override {
        program = p;
        arguments = a;
        ++starts;
        return true;
    }
    QString program;
    QStringList arguments;
    int starts = 0;
};

/// A throwaway Ed25519 publisher: its public key as PEM and signatures with its private key.
class Publisher {
public:
    Publisher() : _key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
    ~Publisher() { EVP_PKEY_free(_key); }
    QByteArray publicPem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, _key);
        char* data = nullptr;
        // Gives a pointer into memory that the BIO owns, so the bytes are copied into the
        // QByteArray before BIO_free.
        const long n = BIO_get_mem_data(bio, &data);
        QByteArray pem(data, int(n));
        BIO_free(bio);
        return pem;
    }
    QByteArray sign(const QByteArray& message) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        size_t size = 0;
        // Ed25519 hashes internally, so no digest is named and the whole message goes in with one
        // EVP_DigestSign call; it cannot be fed in pieces.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, _key);
        // With a null output this call only reports the signature length, 64 bytes for Ed25519.
        // The second call fills a buffer of that length.
        EVP_DigestSign(ctx, nullptr, &size, reinterpret_cast<const unsigned char*>(message.constData()),
                       size_t(message.size()));
        QByteArray sig(qsizetype(size), '\0');
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
        EVP_MD_CTX_free(ctx);
        return sig;
    }

private:
    // Owned from constructor to destructor. The PEM and the signatures both come from it, so they
    // match each other.
    EVP_PKEY* _key;
};

class UpdateInstallerTest : public test::LocalServiceTest {
protected:
    // The service has to run first, because the client is built from its base address, and the
    // installer in turn gets a pointer to that client.
    void SetUp() override {
        LocalServiceTest::SetUp();
        client = std::make_unique<DioManager>(service->baseUrl() + QStringLiteral("/"));
        UpdateInstallerDeps deps;
        deps.client = client.get();
        deps.homePath = home.filePath("tavo/u1");
        deps.launcher = &launcher;
        deps.publisherKey = [this]() -> std::optional<QByteArray> { return publisher.publicPem(); };
        deps.quit = [this] { ++quits; };
        // A fixed number, so that the /PARENT_PID switch can be compared exactly.
        deps.processId = 4242;
        installer = std::make_unique<UpdateInstaller>(deps);
        errors = onEvent(bus::updatapError, nullptr, [this] { ++errorEvents; });
        progress =
            eventBus().on(bus::sysUpdata.key(), [this](const QVariant& v) { fractions << v.toDouble(); });
    }
    // Both listeners capture this and sit on the shared bus, so they are removed by their ids
    // before the members go. The installer keeps pointers to the client and the launcher and is
    // dropped while both still exist.
    void TearDown() override {
        eventBus().off(bus::updatapError.key(), errors);
        eventBus().off(bus::sysUpdata.key(), progress);
        installer.reset();
        LocalServiceTest::TearDown();
    }
    QString url() const { return service->baseUrl() + QStringLiteral("/download/Vorlen.exe"); }
    local::SysVersionState& state() { return service->state<local::SysVersionState>(); }
    // The homePath given in SetUp, followed by the updata folder and the file name.
    QString installerPath() const { return home.filePath("tavo/u1/updata/Vorlen.exe"); }

    QTemporaryDir home;
    Publisher publisher;
    RecordingLauncher launcher;
    std::unique_ptr<DioManager> client;
    std::unique_ptr<UpdateInstaller> installer;
    test::RecordingToastNotifier toasts;
    int quits = 0;
    int errorEvents = 0;
    QList<double> fractions;
    EventBus::ListenerId errors = 0;
    EventBus::ListenerId progress = 0;
};

}  // namespace

TEST_F(UpdateInstallerTest, ASignedInstallerStartsWithItsSwitchesAndTheProgramQuits) {
    const QByteArray body(300 * 1024, 'x');
    state().installer = body;
    state().signature = publisher.sign(body);
    test::runTask(installer->downloadUpdate(url()));

    ASSERT_EQ(launcher.starts, 1);
    EXPECT_EQ(launcher.program, installerPath());
    // The log path is expected with the separators of the platform, so the comparison text is
    // converted in the same way.
    const QString log = QDir::toNativeSeparators(home.filePath("tavo/u1/updata/vorlen-update.log"));
    EXPECT_EQ(launcher.arguments,
              QStringList({"/PARENT_PID=4242", "/CLOSEAPPLICATIONS", "/NORESTARTAPPLICATIONS",
                           "/LOGCLOSEAPPLICATIONS", "/LOG=" + log}));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(errorEvents, 0);
    ASSERT_FALSE(fractions.isEmpty());
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    // A total that Qt does not know is reported as -1, and a fraction computed from it would be
    // negative.
    for (double f : fractions) {
        EXPECT_GE(f, 0.0);
    }
    QFile written(installerPath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), body);
    EXPECT_FALSE(QFile::exists(installerPath() + ".part"));
}

TEST_F(UpdateInstallerTest, AnInstallerWithoutAValidSignatureIsNeverStarted) {
    const QByteArray body("the installer");
    struct Case {
        const char* name;
        QByteArray signature;
    };
    // Its signature over the right bytes is well formed, so this case fails on the key alone.
    Publisher stranger;
    const Case cases[] = {
        {"no signature file", QByteArray()},
        {"signature of other bytes", publisher.sign("other bytes")},
        {"signature by another key", stranger.sign(body)},
        {"garbage", QByteArray("not a signature")},
    };
    for (const Case& c : cases) {
        state().installer = body;
        state().signature = c.signature;
        // The counter runs on through the cases, so each one is measured from its own start:
        // exactly one more error event.
        const int before = errorEvents;
        test::runTask(installer->downloadUpdate(url()));
        EXPECT_EQ(launcher.starts, 0) << c.name;
        EXPECT_EQ(quits, 0) << c.name;
        EXPECT_EQ(errorEvents, before + 1) << c.name;
    }
}

// The signature is correct, but publisherKey is left unset, so there is nothing to check it
// against. The fixture's listener still counts the error, since the event travels over the shared
// bus and not through one installer.
TEST_F(UpdateInstallerTest, WithoutAConfiguredPublisherKeyNothingIsStarted) {
    UpdateInstallerDeps deps;
    deps.client = client.get();
    deps.homePath = home.filePath("tavo/u2");
    deps.launcher = &launcher;
    deps.quit = [this] { ++quits; };
    UpdateInstaller unkeyed(deps);
    state().installer = "bytes";
    state().signature = publisher.sign("bytes");
    test::runTask(unkeyed.downloadUpdate(url()));
    EXPECT_EQ(launcher.starts, 0);
    EXPECT_EQ(errorEvents, 1);
}

TEST_F(UpdateInstallerTest, AFailedDownloadToastsAndKeepsTheEarlierFile) {
    // The test creates the folder and the file itself, at the path where a finished download would
    // be placed.
    QDir().mkpath(QFileInfo(installerPath()).absolutePath());
    QFile earlier(installerPath());
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    state().installer.clear();  // 404
    test::runTask(installer->downloadUpdate(url()));
    ASSERT_FALSE(toasts.calls.empty());
    EXPECT_TRUE(toasts.calls.back().contains("下载失败，请重试"));
    EXPECT_EQ(launcher.starts, 0);
    EXPECT_EQ(errorEvents, 0);  // the progress dialog stays
    // Read back to show that the failed download neither truncated nor replaced the file.
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "earlier");
}

TEST_F(UpdateInstallerTest, OnlyHttpsOrLoopbackAddressesAreDownloaded) {
    struct Case {
        const char* url;
        bool allowed;
    };
    // Plain http passes for the loopback hosts only, with or without a port. The last row has no
    // scheme and is refused like the foreign schemes.
    const Case cases[] = {{"https://dl.example.com/Vorlen.exe", true},
                          {"http://dl.example.com/Vorlen.exe", false},
                          {"http://127.0.0.1:9/Vorlen.exe", true},
                          {"http://localhost/Vorlen.exe", true},
                          {"ftp://dl.example.com/Vorlen.exe", false},
                          {"file:///tmp/Vorlen.exe", false},
                          {"Vorlen.exe", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateInstaller::isAllowedDownloadUrl(QString::fromLatin1(c.url)), c.allowed) << c.url;
    }
    test::runTask(installer->downloadUpdate("http://dl.example.com/Vorlen.exe"));
    test::runTask(installer->downloadUpdate(QString()));
    // One toast for the refused address and one for the null address.
    ASSERT_EQ(toasts.calls.size(), 2u);
    EXPECT_TRUE(toasts.calls[0].contains("更新失败，请联系我们"));
    EXPECT_TRUE(toasts.calls[1].contains("更新失败，请联系我们"));
    EXPECT_TRUE(service->requestsTo("/download/Vorlen.exe").empty());
}

TEST_F(UpdateInstallerTest, TwoUsersDownloadIntoTheirOwnFolders) {
    // Only homePath is set: finding the save path needs no client, launcher or key. The call also
    // creates the folder, as the last check shows.
    UpdateInstallerDeps deps;
    deps.homePath = home.filePath("tavo/u2");
    EXPECT_EQ(UpdateInstaller(deps).getFileSavePath().value(), home.filePath("tavo/u2/updata/Vorlen.exe"));
    EXPECT_EQ(installer->getFileSavePath().value(), installerPath());
    EXPECT_TRUE(QDir(home.filePath("tavo/u2/updata")).exists());
}
