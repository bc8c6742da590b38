#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <QFile>
#include <QRandomGenerator>

#include <SQLiteCpp/Exception.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <optional>

#include "local_service/local_service.h"
#include "local_service/routes/account_persistence.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/data_file.h"
#include "local_service/routes/server_defaults.h"
#include "local_service/routes/sign_in_state.h"
#include "local_service/routes/state_persistence.h"
#include "local_service/routes/transfer_state.h"

namespace {

// The whole file, or nothing with the line that says which one could not be read.
std::optional<QByteArray> readKeyFile(const QString& path) {
    QFile key(path);
    // A failed open is reported here, so callers only have to return their exit code.
    if (!key.open(QIODevice::ReadOnly)) {
        QTextStream(stderr) << "cannot read " << path << Qt::endl;
        return std::nullopt;
    }
    // An empty file still counts as read and gives an empty array; callers see nothing only when
    // the open failed.
    return key.readAll();
}

// Whether `pem` holds a public key that can seal for its owner.
bool isPublicKey(const QByteArray& pem) {
    // The BIO reads the bytes of pem in place without copying them, so pem has to outlive it. Both
    // handles free themselves on return.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())),
                                                  &BIO_free);
    // A null BIO skips the parse and counts as no key. The parser accepts only a public key block,
    // so a PEM file with a private key gives null as well. The null arguments mean no key object
    // to reuse and no password prompt.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    return key != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vorlen_local_service"));
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port on 127.0.0.1 (0: any free one)."),
                                        QStringLiteral("port"), QStringLiteral("8888"));
    parser.addOption(portOption);
    const QCommandLineOption smsCodeOption(QStringLiteral("sms-code"),
                                           QStringLiteral("The code every SMS request issues (manual runs)."),
                                           QStringLiteral("code"));
    parser.addOption(smsCodeOption);
    const QCommandLineOption keyOption(
        QStringLiteral("server-private-key"),
        QStringLiteral("PEM file of the key that opens the captcha parameter."), QStringLiteral("file"));
    parser.addOption(keyOption);
    const QCommandLineOption clientKeyOption(
        QStringLiteral("client-public-key"),
        QStringLiteral("PEM file of the client's public key: it seals the storage credentials and the "
                       "safety box key the program opens with its private half."),
        QStringLiteral("file"));
    parser.addOption(clientKeyOption);
    const QCommandLineOption dataOption(
        QStringLiteral("data"),
        QStringLiteral(
            "SQLite file that keeps the users, their sign-ins, devices, notes, folders, tags, safety box "
            "keys, stored objects, themes, profiles, hot words, dialogues and import tasks across restarts."),
        QStringLiteral("file"));
    parser.addOption(dataOption);
    const QCommandLineOption openControlOption(
        QStringLiteral("open-control"),
        QStringLiteral(
            "Serve the /__control/ routes to any caller (tests); else only with the secret printed at "
            "start."));
    parser.addOption(openControlOption);
    // Ends the process itself for the help option and for unknown options, so the code below only
    // sees arguments that parsed.
    parser.process(app);

    vorlen::local::LocalService service;
    // The states belong to the service and are used by reference: what is written here is what the
    // route handlers read later.
    auto& signIn = service.state<vorlen::local::SignInState>();
    signIn.fixedSmsCode = parser.value(smsCodeOption);
    if (parser.isSet(keyOption)) {
        const std::optional<QByteArray> pem = readKeyFile(parser.value(keyOption));
        if (!pem) {
            return 1;
        }
        signIn.privateKeyPem = *pem;
    }
    if (parser.isSet(clientKeyOption)) {
        const std::optional<QByteArray> pem = readKeyFile(parser.value(clientKeyOption));
        if (!pem) {
            return 1;
        }
        // Checked at start, so that a file of the wrong kind stops the program here instead of
        // surfacing when something is first sealed with it.
        if (!isPublicKey(*pem)) {
            QTextStream(stderr) << "cannot read " << parser.value(clientKeyOption)
                                << ": it holds no PEM public key" << Qt::endl;
            return 1;
        }
        service.state<vorlen::local::TransferState>().clientPublicKeyPem = *pem;
    }
    // A server keeps what its clients send and answers with its own data.
    vorlen::local::answerAsTheServer(service);
    auto& notes = service.state<vorlen::local::CoherentState>();
    if (parser.isSet(dataOption)) {
        const QString data = parser.value(dataOption);
        // Declared outside the try block so that the connection stays held while the calls below
        // open the same path. Later writes don't depend on this handle: the account callbacks hold
        // their own.
        std::shared_ptr<SQLite::Database> file;
        try {
            // The one connection every kind of kept state shares.
            file = vorlen::local::openDataFile(data);
        } catch (const SQLite::Exception& e) {
            QTextStream(stderr) << "cannot open the data file " << data << ": " << e.what() << Qt::endl;
            return 1;
        }
        // The calls run in this order and stop at the first one that returns false. They give no
        // reason, unlike the exception above, so the message names only the file.
        if (!notes.persistTo(data) || !vorlen::local::keepAccountsIn(service, data) ||
            !vorlen::local::keepStatesIn(service, data)) {
            QTextStream(stderr) << "cannot open the data file " << data << Qt::endl;
            return 1;
        }
        QTextStream(stdout) << "notes, sign-ins, devices, folders, tags, safety box keys, stored objects and "
                               "the users' other data kept in "
                            << notes.dataFile() << Qt::endl;
    }
    QTextStream out(stdout);
    if (!parser.isSet(openControlOption)) {
        // The request log holds sign-in tokens and note text: only the one who started us reads it.
        QByteArray secret(16, Qt::Uninitialized);
        // The operating system's generator fills the 16 bytes one by one; as hex they become 32
        // printable digits that fit in a header.
        QRandomGenerator::system()->generate(secret.begin(), secret.end());
        secret = secret.toHex();
        // Set before the port opens, so that no request is served while the control routes still
        // lack their secret.
        service.setControlSecret(secret);
        out << "control routes need the header " << vorlen::local::LocalService::kControlSecretHeader << ": "
            << secret << Qt::endl;
    }
    const quint16 port = service.listen(static_cast<quint16>(parser.value(portOption).toUInt()));
    // listen returns the port it got, and 0 means that it got none. With port 0 asked for, the
    // line printed below is where the caller learns which free port was chosen.
    if (port == 0) {
        QTextStream(stderr) << "cannot listen on 127.0.0.1:" << parser.value(portOption) << Qt::endl;
        return 1;
    }
    out << "listening on 127.0.0.1:" << port << Qt::endl;
    return app.exec();
}
