// Two real programs of one user and the local service, each its own process: sign-in through
// the page with the SMS code, a note written on one device shows on the other, an edit travels
// back, and the service and the first program are restarted without losing the sign-in.
// The programs run offscreen; the probe preloaded into each reports the windows' texts and gives
// them key and mouse input.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "support/test_support.h"

namespace {

using vorlen::test::waitUntil;

// Generous: eight engineers build on this machine while the suite runs.
constexpr int kWaitMs = 60000;
const QString kPhone = QStringLiteral("13812345678");
const QString kSmsCode = QStringLiteral("2468");

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A throwaway key pair for the captcha: the program seals with the public half.
void writeKeys(const QString& privatePath, const QString& publicPath) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> priv(BIO_new(BIO_s_mem()), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> pub(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    PEM_write_bio_PUBKEY(pub.get(), key.get());
    char* data = nullptr;
    long size = BIO_get_mem_data(priv.get(), &data);
    writeFile(privatePath, QByteArray(data, int(size)));
    size = BIO_get_mem_data(pub.get(), &data);
    writeFile(publicPath, QByteArray(data, int(size)));
}

/// The local service program over its data file.
class Service {
public:
    Service(QString dir) : _dir(std::move(dir)) {}
    ~Service() { stop(); }

    [[nodiscard]] bool start(quint16 port) {
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QStringLiteral(VORLEN_LOCAL_SERVICE_PATH),
                       {QStringLiteral("--port"), QString::number(port), QStringLiteral("--sms-code"),
                        kSmsCode, QStringLiteral("--server-private-key"),
                        _dir + QStringLiteral("/private.pem"), QStringLiteral("--data"), dataFile()});
        static const QRegularExpression listening(QStringLiteral("listening on 127.0.0.1:(\\d+)"));
        return waitUntil(
            [&] {
                _port = quint16(listening.match(QString::fromUtf8(_process.peek(4096))).captured(1).toUInt());
                return _port != 0;
            },
            kWaitMs);
    }
    void stop() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(10000);
        }
    }
    [[nodiscard]] quint16 port() const { return _port; }
    [[nodiscard]] QString dataFile() const { return _dir + QStringLiteral("/service.sqlite"); }
    /// The notes the service keeps in its file, by their text.
    [[nodiscard]] QStringList keptNotes() const {
        QStringList texts;
        try {
            SQLite::Database db(dataFile().toStdString(), SQLite::OPEN_READONLY);
            db.setBusyTimeout(5000);
            SQLite::Statement q(db, "SELECT note FROM notes");
            while (q.executeStep()) {
                const QJsonObject note =
                    QJsonDocument::fromJson(QByteArray::fromStdString(q.getColumn(0).getString())).object();
                texts << QString::fromUtf8(QJsonDocument(note.value("content").toArray()).toJson());
            }
        } catch (const SQLite::Exception&) {
            // Not written yet.
        }
        return texts;
    }
    [[nodiscard]] bool keeps(const QString& text) const {
        const QStringList notes = keptNotes();
        return std::any_of(notes.begin(), notes.end(), [&](const QString& n) { return n.contains(text); });
    }

private:
    QString _dir;
    QProcess _process;
    quint16 _port = 0;
};

/// One `vorlen_desktop` with a HOME and runtime folder of its own (so another device), probed.
class Program {
public:
    Program(const QString& root, const QString& environments, const QString& publicKey) : _root(root) {
        QDir().mkpath(root + QStringLiteral("/home"));
        QDir().mkpath(root + QStringLiteral("/run"));
        QFile::setPermissions(root + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/home/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/home/.cache"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VORLEN_ENV"), QStringLiteral("test"));
        env.insert(QStringLiteral("VORLEN_ENVIRONMENTS"), environments);
        env.insert(QStringLiteral("VORLEN_SERVER_PUBLIC_KEY_FILE"), publicKey);
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VORLEN_E2E_PROBE_PATH));
        env.insert(QStringLiteral("VORLEN_E2E_PROBE"), probePath());
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.setStandardOutputFile(QProcess::nullDevice());
    }
    ~Program() { stop(); }

    void start() {
        _probe.reset();
        _process.start(QStringLiteral(VORLEN_DESKTOP_PATH), {});
    }
    /// Closes the program as the system does at log-out, else kills it.
    void stop() {
        _probe.reset();
        if (_process.state() == QProcess::NotRunning) {
            return;
        }
        _process.terminate();
        if (!_process.waitForFinished(10000)) {
            _process.kill();
            _process.waitForFinished(10000);
        }
    }

    /// One question to the probe; an empty object when the program does not answer.
    QJsonObject ask(const QJsonObject& question) {
        if (!_probe || _probe->state() != QLocalSocket::ConnectedState) {
            _probe = std::make_unique<QLocalSocket>();
            _probe->connectToServer(probePath());
            if (!_probe->waitForConnected(2000)) {
                return {};
            }
        }
        _probe->write(QJsonDocument(question).toJson(QJsonDocument::Compact) + '\n');
        while (!_probe->canReadLine()) {
            if (!_probe->waitForReadyRead(kWaitMs)) {
                return {};
            }
        }
        return QJsonDocument::fromJson(_probe->readLine()).object();
    }
    bool visible(const QString& object) {
        return ask({{"op", "visible"}, {"object", object}}).value("value").toBool();
    }
    bool act(const QJsonObject& question) { return ask(question).value("ok").toBool(); }
    [[nodiscard]] QStringList cards() {
        QStringList texts;
        for (const QJsonValue& v : ask({{"op", "cards"}}).value("value").toArray()) {
            texts << v.toString();
        }
        return texts;
    }
    bool shows(const QString& text) {
        const QStringList shown = cards();
        return std::any_of(shown.begin(), shown.end(), [&](const QString& t) { return t.contains(text); });
    }

    /// Signs in on the page: phone, the code asked for and the one the service sends.
    void signIn() {
        ASSERT_TRUE(waitUntil([&] { return visible("loginPage"); }, kWaitMs)) << "the sign-in page";
        if (!visible("phoneField")) {
            ASSERT_TRUE(act({{"op", "click"}, {"object", "methodButton"}, {"toolTip", "手机号登录"}}));
        }
        ASSERT_TRUE(waitUntil([&] { return visible("phoneField"); }, kWaitMs)) << "sign-in by phone";
        ASSERT_TRUE(act({{"op", "type"}, {"object", "phoneField"}, {"text", kPhone}}));
        ASSERT_TRUE(act({{"op", "click"}, {"object", "sendCodeButton"}}));
        // The button counts down once the service has issued the code.
        ASSERT_TRUE(waitUntil(
            [&] {
                return ask({{"op", "text"}, {"object", "sendCodeButton"}})
                    .value("value")
                    .toString()
                    .contains(QRegularExpression(QStringLiteral("\\d")));
            },
            kWaitMs));
        ASSERT_TRUE(act({{"op", "type"}, {"object", "codeField"}, {"text", kSmsCode}}));
        ASSERT_TRUE(act({{"op", "click"}, {"object", "submitButton"}}));
        ASSERT_TRUE(waitUntil([&] { return visible("composerInput"); }, kWaitMs)) << "the notes page";
    }

    /// Opens the inline edit of the top card, types `more` at its end and saves.
    void edit(const QString& more) {
        ASSERT_TRUE(act({{"op", "edit"}, {"index", 0}}));
        ASSERT_TRUE(waitUntil(
            [&] {
                return ask({{"op", "editPanelOpen"}}).value("value").toBool();
            },
            kWaitMs));
        ASSERT_TRUE(act({{"op", "editPanel"}, {"append", more}}));
    }

private:
    [[nodiscard]] QString probePath() const { return _root + QStringLiteral("/probe.sock"); }

    QString _root;
    QProcess _process;
    std::unique_ptr<QLocalSocket> _probe;
};

TEST(TwoDevices, ANoteAndItsEditTravelBetweenTwoProgramsAndTheSignInOutlivesRestarts) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    writeKeys(root + QStringLiteral("/private.pem"), root + QStringLiteral("/public.pem"));
    auto service = std::make_unique<Service>(root);
    ASSERT_TRUE(service->start(0));
    const quint16 port = service->port();
    const QString http = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const QString ws = QStringLiteral("ws://127.0.0.1:%1").arg(port);
    const QString environments = root + QStringLiteral("/environments.json");
    writeFile(environments,
              QJsonDocument(QJsonObject{{"test", QJsonObject{{"baseHost", http + "/"},
                                                             {"serverHost", http},
                                                             {"socketHost", ws + "/ws"},
                                                             {"threeWebHost", http + "/"},
                                                             {"streamingHost", ws + "/stream/ws"}}}})
                  .toJson());
    const QString key = root + QStringLiteral("/public.pem");

    Program a(root + QStringLiteral("/a"), environments, key);
    a.start();
    ASSERT_NO_FATAL_FAILURE(a.signIn());
    const QString text = QStringLiteral("明天上午十点评审");
    ASSERT_TRUE(a.act({{"op", "type"}, {"object", "composerInput"}, {"text", text}}));
    ASSERT_TRUE(a.act({{"op", "click"}, {"object", "sendButton"}}));
    ASSERT_TRUE(waitUntil([&] { return a.shows(text); }, kWaitMs)) << a.cards().join('|').toStdString();
    ASSERT_TRUE(waitUntil([&] { return service->keeps(text); }, kWaitMs)) << "the note reached the service";

    Program b(root + QStringLiteral("/b"), environments, key);
    b.start();
    ASSERT_NO_FATAL_FAILURE(b.signIn());
    ASSERT_TRUE(waitUntil([&] { return b.shows(text); }, kWaitMs)) << b.cards().join('|').toStdString();

    // B edits the note in its card; A shows the edit.
    const QString more = QStringLiteral("，带上原型");
    ASSERT_NO_FATAL_FAILURE(b.edit(more));
    ASSERT_TRUE(waitUntil([&] { return service->keeps(more); }, kWaitMs)) << "the edit reached the service";
    EXPECT_TRUE(waitUntil([&] { return a.shows(text + more); }, kWaitMs))
        << a.cards().join('|').toStdString();

    // The service and A restart: A is still signed in and shows the edited note.
    service->stop();
    ASSERT_TRUE(service->start(port));
    a.stop();
    a.start();
    ASSERT_TRUE(waitUntil([&] { return a.visible("composerInput"); }, kWaitMs)) << "still signed in";
    EXPECT_FALSE(a.visible("phoneField"));
    EXPECT_TRUE(waitUntil([&] { return a.shows(text + more); }, kWaitMs))
        << a.cards().join('|').toStdString();
    // The restarted service still takes both stored tokens: B's next edit reaches A's socket.
    const QString again = QStringLiteral("，三楼");
    ASSERT_NO_FATAL_FAILURE(b.edit(again));
    ASSERT_TRUE(waitUntil([&] { return service->keeps(again); }, kWaitMs)) << "B's token was refused";
    EXPECT_TRUE(waitUntil([&] { return a.shows(text + more + again); }, kWaitMs))
        << a.cards().join('|').toStdString();
    EXPECT_FALSE(a.visible("phoneField")) << "the restarted service refused A's stored token";
}

}  // namespace
