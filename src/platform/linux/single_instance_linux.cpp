/*
 * Lets one program instance per user, or per data folder when one is given, hold a lock, and has
 * later starts hand their arguments to it over a local socket. The lock alone decides who is
 * first; the socket only carries the message. The holder listens in its runtime folder and leaves
 * the socket's path in a note beside the lock, so a start with another runtime folder but the same
 * data folder still finds it. A hand-over is one frame, a 4-byte big-endian length and then a JSON
 * array, which ensure writes and readHandOver takes in.
 */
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
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

namespace vorlen {

// Makes the folder if needed, then insists that it is a real directory owned by this user with
// mode 0700. lstat does not follow a link, so a symbolic link in its place is refused.
bool SingleInstance::makePrivateFolder(const QString& path) {
    if (!QDir().mkpath(path)) {
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        return false;
    }
    // Loose permissions on our own folder are tightened rather than refused: 0755 becomes 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        return false;
    }
    return true;
}

SingleInstance::SingleInstance(QString folder, QString dataFolder, QObject* parent)
    : QObject(parent),
      _folder(folder.isEmpty() ? userFolder() : std::move(folder)),
      _dataFolder(std::move(dataFolder)) {}

namespace {

constexpr qint64 kMaxSocketNoteBytes = 4096;

// Common stem of the lock and note files. The data folder takes precedence, so programs sharing it
// compete for one lock even when their runtime folders differ.
QString lockBase(const QString& runtime, const QString& data) {
    return (data.isEmpty() ? runtime : data) + QLatin1Char('/') + SingleInstance::kName;
}

// The holder's socket path beside the lock, written whole or not at all, readable by the user only.
void writeSocketNote(const QString& path, const QString& socketPath) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "single instance: cannot write the socket note";
        return;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QFile::encodeName(socketPath));
    if (!file.commit()) {
        qWarning() << "single instance: cannot write the socket note";
    }
}

}  // namespace

// Finds where the lock holder listens. Without a data folder, without a readable note, or when the
// note holds no absolute path, the answer is our own socket path.
QString SingleInstance::holderSocket(const QString& own) const {
    if (_dataFolder.isEmpty()) {
        return own;
    }
    QFile file(lockBase(_folder, _dataFolder) + QStringLiteral(".socket"));
    if (!file.open(QIODevice::ReadOnly)) {
        return own;
    }
    const QString path = QFile::decodeName(file.read(kMaxSocketNoteBytes)).trimmed();
    return QFileInfo(path).isAbsolute() ? path : own;
}

SingleInstance::~SingleInstance() = default;

// Falls back to a folder in the temporary directory when there is no usable runtime directory. The
// user id in its name keeps users apart there, for example vorlen-1000.
QString SingleInstance::userFolder() {
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QFileInfo(base).isDir()) {
        base = QDir::tempPath() + QStringLiteral("/vorlen-") + QString::number(::getuid());
        return base;
    }
    return base + QStringLiteral("/vorlen");
}

// Returns First when the lock was taken and HandedOver when the running instance was sent the
// arguments. Busy means that a data folder is held by an instance that does not answer.
SingleInstance::Outcome SingleInstance::ensure(const QStringList& arguments, int timeoutMs) {
    if (!makePrivateFolder(_folder)) {
        qWarning() << "single instance: the per-user folder is not private";
        return Outcome::Failed;
    }
    const QString socketPath = _folder + QLatin1Char('/') + kName;
    const QString base = lockBase(_folder, _dataFolder);
    if (!_dataFolder.isEmpty() && !QDir().mkpath(_dataFolder)) {
        qWarning() << "single instance: the data folder cannot be made";
        return Outcome::Failed;
    }
    // The lock is kept in a member because it must stay held as long as this object acts as the
    // first instance.
    _lock = std::make_unique<FileLock>(base + QStringLiteral(".lock"));
    if (_lock->tryLock()) {
        // Any socket file left is a killed holder's: the lock is ours, so nobody listens there.
        QLocalServer::removeServer(socketPath);
        _server = new QLocalServer(this);
        _server->setSocketOptions(QLocalServer::UserAccessOption);
        // Failing to listen does not change the outcome: the lock is held, so this is still the
        // first instance, but later starts cannot reach it.
        if (!_server->listen(socketPath)) {
            qWarning().noquote() << "single instance: cannot listen: " << _server->errorString();
            return Outcome::First;
        }
        connect(_server, &QLocalServer::newConnection, this, &SingleInstance::readHandOver);
        if (!_dataFolder.isEmpty()) {
            writeSocketNote(base + QStringLiteral(".socket"), socketPath);
        }
        return Outcome::First;
    }
    _lock.reset();

    QLocalSocket socket;
    QElapsedTimer timer;
    timer.start();
    // The holder may be between taking the lock and listening: retry until the time is up.
    while (true) {
        // The note is read again on every try, since the holder writes it only after it has begun
        // to listen.
        socket.connectToServer(holderSocket(socketPath));
        // The wait is kept at 1 ms or more because Qt takes -1 as no time limit. With a limit of
        // 2000 and 2300 ms elapsed, the difference of -300 becomes 1.
        if (socket.waitForConnected(qMax(1, timeoutMs - static_cast<int>(timer.elapsed())))) {
            break;
        }
        if (timer.elapsed() >= timeoutMs) {
            qWarning() << "single instance: the running instance does not answer";
            // With the data folder held, a second program must not share its stores.
            return _dataFolder.isEmpty() ? Outcome::Failed : Outcome::Busy;
        }
        ::usleep(50 * 1000);
    }
    QByteArray body = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    // Arguments too long for a frame are replaced by an empty array, so the hand-over still
    // reaches the holder.
    if (body.size() > kMaxHandOverBytes - 4) {
        body = QByteArrayLiteral("[]");
    }
    QByteArray frame(4, '\0');
    // The body ["a"] has 5 bytes, so the header is 00 00 00 05 and the frame is 9 bytes long.
    qToBigEndian<quint32>(static_cast<quint32>(body.size()), frame.data());
    frame += body;
    socket.write(frame);
    socket.flush();
    const int left = qMax(1, timeoutMs - static_cast<int>(timer.elapsed()));
    // The wait also returns false when flush has already sent everything, so only bytes still
    // queued count as a failure.
    if (!socket.waitForBytesWritten(left) && socket.bytesToWrite() > 0) {
        return Outcome::Failed;
    }
    socket.disconnectFromServer();
    return Outcome::HandedOver;
}

void SingleInstance::readHandOver() {
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        // The guard turns null once the socket is deleted, so the lambda below never touches a
        // dead one.
        QPointer<QLocalSocket> guard(socket);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard]() {
            if (!guard) {
                return;
            }
            if (guard->bytesAvailable() < 4) {
                return;
            }
            // A frame may arrive in pieces. Peeking leaves the header in the buffer, so an
            // incomplete frame is simply examined afresh at the next readyRead.
            QByteArray head = guard->peek(4);
            const quint32 length = qFromBigEndian<quint32>(head.constData());
            if (length > kMaxHandOverBytes) {
                guard->abort();
                return;
            }
            // The sum is made in 64 bits. A length of 5 needs 9 bytes available before anything is
            // consumed.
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
