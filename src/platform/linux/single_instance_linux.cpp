#include "platform/single_instance.h"

#include "platform/file_lock.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

namespace vorlen {

bool SingleInstance::makePrivateFolder(const QString& path) {
    if (!QDir().mkpath(path)) {
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        return false;
    }
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        return false;
    }
    return true;
}

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), _folder(folder.isEmpty() ? userFolder() : std::move(folder)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::userFolder() {
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QFileInfo(base).isDir()) {
        base = QDir::tempPath() + QStringLiteral("/vorlen-") + QString::number(::getuid());
        return base;
    }
    return base + QStringLiteral("/vorlen");
}

SingleInstance::Outcome SingleInstance::ensure(const QStringList& arguments, int timeoutMs) {
    if (!makePrivateFolder(_folder)) {
        qWarning() << "single instance: the per-user folder is not private";
        return Outcome::Failed;
    }
    const QString socketPath = _folder + QLatin1Char('/') + kName;
    _lock = std::make_unique<FileLock>(socketPath + QStringLiteral(".lock"));
    if (_lock->tryLock()) {
        // Any socket file left is a killed holder's: the lock is ours, so nobody listens there.
        QLocalServer::removeServer(socketPath);
        _server = new QLocalServer(this);
        _server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!_server->listen(socketPath)) {
            qWarning().noquote() << "single instance: cannot listen: " << _server->errorString();
            return Outcome::First;
        }
        connect(_server, &QLocalServer::newConnection, this, &SingleInstance::readHandOver);
        return Outcome::First;
    }
    _lock.reset();

    QLocalSocket socket;
    QElapsedTimer timer;
    timer.start();
    // The holder may be between taking the lock and listening: retry until the time is up.
    while (true) {
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(qMax(1, timeoutMs - static_cast<int>(timer.elapsed())))) {
            break;
        }
        if (timer.elapsed() >= timeoutMs) {
            qWarning() << "single instance: the running instance does not answer";
            return Outcome::Failed;
        }
        ::usleep(50 * 1000);
    }
    QByteArray body = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    if (body.size() > kMaxHandOverBytes - 4) {
        body = QByteArrayLiteral("[]");
    }
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(body.size()), frame.data());
    frame += body;
    socket.write(frame);
    socket.flush();
    const int left = qMax(1, timeoutMs - static_cast<int>(timer.elapsed()));
    if (!socket.waitForBytesWritten(left) && socket.bytesToWrite() > 0) {
        return Outcome::Failed;
    }
    socket.disconnectFromServer();
    return Outcome::HandedOver;
}

void SingleInstance::readHandOver() {
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        QPointer<QLocalSocket> guard(socket);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard]() {
            if (!guard) {
                return;
            }
            if (guard->bytesAvailable() < 4) {
                return;
            }
            QByteArray head = guard->peek(4);
            const quint32 length = qFromBigEndian<quint32>(head.constData());
            if (length > kMaxHandOverBytes) {
                guard->abort();
                return;
            }
            if (guard->bytesAvailable() < 4 + static_cast<qint64>(length)) {
                return;
            }
            guard->read(4);
            // The arguments are read and dropped: a later start only raises this window.
            guard->read(length);
            guard->disconnectFromServer();
            Q_EMIT handedOver();
        });
    }
}

}  // namespace vorlen
