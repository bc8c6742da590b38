/*
 * Links the main program with windows that run as separate processes, over a local socket carrying
 * length-prefixed JSON frames. `WindowHub` starts each process with a server path and a one-time
 * token in its environment; `WindowHubClient` in the child reads both, connects and sends "hello"
 * as its first frame. Once proven, the socket carries calls, operations and requests, and the hub
 * relays calls between windows. `listen` must succeed before `createWindow`. A window's state
 * lives in `_windows` until `forget` removes it, and unanswered requests wait in `_pending`.
 */
#include "shell/window_hub.h"

#include "foundation/local_log.h"
#include "platform/single_instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>
#include <QtEndian>

#include <memory>

namespace vorlen {

namespace {

// The client half writes this key out as a literal, so both must change together.
const QString kOp = QStringLiteral("op");

// A random 32-byte token as hex, from the system's secure generator.
QByteArray newToken() {
    QByteArray bytes(32, '\0');
    // `fillRange` counts in 32-bit words: 32 bytes are 8 of them. The hex text is then 64
    // characters long.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes.toHex();
}

// Compares without stopping at the first difference, so timing tells nothing about the token.
bool sameToken(const QByteArray& a, const QByteArray& b) {
    // Two empty tokens do not match, so an entry without a token cannot be claimed by a "hello"
    // that leaves it out. Leaving early on a different size reveals only the length, which is the
    // same for every token.
    if (a.size() != b.size() || a.isEmpty()) {
        return false;
    }
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

}  // namespace

// Writes a 4-byte big-endian body length followed by compact JSON. {"op":"arguments"} is 18 bytes,
// so its frame is 22 bytes and starts with 00 00 00 12 in hex. The length counts the body without
// the header.
QByteArray WindowFrameReader::encode(const QJsonObject& message) {
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(body.size()), frame.data());
    return frame + body;
}

// Socket reads do not respect frame borders, so bytes collect in `_buffer` and a call may return
// no frame, one or several. After a failure the position in the stream is lost and frames already
// parsed in the same call are not returned; callers must drop the connection, as both users here
// do.
Result<QList<QJsonObject>> WindowFrameReader::append(const QByteArray& bytes) {
    _buffer += bytes;
    QList<QJsonObject> frames;
    while (_buffer.size() >= 4) {
        const quint32 length = qFromBigEndian<quint32>(_buffer.constData());
        // Checked as soon as the header is in, so an oversized announcement is refused without
        // collecting its body first.
        if (length > kMaxFrameBytes) {
            _buffer.clear();
            return Result<QList<QJsonObject>>::failure(ErrorCode::kTooLarge,
                                                       QStringLiteral("frame too large"));
        }
        // The body is still incomplete: with a length of 18 and 10 bytes buffered, 22 are needed.
        // The header stays in the buffer and is read again on the next call.
        if (_buffer.size() < 4 + static_cast<qsizetype>(length)) {
            break;
        }
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(_buffer.mid(4, length), &error);
        _buffer.remove(0, 4 + static_cast<qsizetype>(length));
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            _buffer.clear();
            return Result<QList<QJsonObject>>::failure(ErrorCode::kBadAnswer,
                                                       QStringLiteral("frame not an object"));
        }
        frames << doc.object();
    }
    return Result<QList<QJsonObject>>::success(std::move(frames));
}

WindowHub::WindowHub(Config config, QObject* parent) : QObject(parent), _config(std::move(config)) {}

WindowHub::~WindowHub() {
    for (auto it = _windows.begin(); it != _windows.end(); ++it) {
        if (it->process && it->process->state() != QProcess::NotRunning) {
            it->process->kill();
            it->process->waitForFinished(1000);
        }
    }
}

Result<void> WindowHub::listen() {
    if (!SingleInstance::makePrivateFolder(_config.folder)) {
        return Result<void>::failure(ErrorCode::kFile, QStringLiteral("the window folder is not private"));
    }
    // Process id plus eight random hex digits keep the names of several running programs, or
    // several hubs in one, apart.
    _serverPath = _config.folder + QStringLiteral("/windows-") +
                  QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') +
                  QString::fromLatin1(newToken().left(8));
    // On Unix a socket file left by a crashed process would make `listen` fail, so it is removed
    // first.
    QLocalServer::removeServer(_serverPath);
    _server = new QLocalServer(this);
    // Takes effect only when set before `listen`, which creates the socket with these access
    // rights.
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(_serverPath)) {
        return Result<void>::failure(ErrorCode::kFile, _server->errorString());
    }
    connect(_server, &QLocalServer::newConnection, this, &WindowHub::accept);
    return Result<void>::success();
}

// Registers the window and builds the environment for its process without starting it. The entry
// must exist before the child connects, because "hello" is checked against the token stored here.
// The token travels in the environment, not in the command line.
WindowHub::Prepared WindowHub::prepareWindow(const QJsonObject& arguments) {
    Prepared prepared;
    prepared.id = _nextId++;
    Window& window = _windows[prepared.id];
    window.token = newToken();
    window.arguments = arguments;
    prepared.environment = QProcessEnvironment::systemEnvironment();
    prepared.environment.insert(kServerEnv, _serverPath);
    prepared.environment.insert(kTokenEnv, QString::fromLatin1(window.token));
    return prepared;
}

// Returns the id without waiting for the child to start or connect. `windowConnected` reports a
// proven connection; a failed start shows up as `windowRemoved`.
Result<qint64> WindowHub::createWindow(const QJsonObject& arguments) {
    if (!_server) {
        return Result<qint64>::failure(ErrorCode::kInvalid,
                                       QStringLiteral("the window hub is not listening"));
    }
    const Prepared prepared = prepareWindow(arguments);
    // Only `windowType` goes on the command line; the child fetches the full arguments over the
    // socket with an "arguments" frame.
    QJsonObject small;
    if (arguments.contains(QStringLiteral("windowType"))) {
        small.insert(QStringLiteral("windowType"), arguments.value(QStringLiteral("windowType")));
    }
    auto* process = new QProcess(this);
    process->setProcessEnvironment(prepared.environment);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    const qint64 id = prepared.id;
    _windows[id].process = process;
    connect(process, &QProcess::finished, this, [this, id]() { forget(id); });
    // A process that failed to start never emits `finished`, so the entry has to be dropped here.
    // After a crash `finished` does follow, and other errors are left alone.
    connect(process, &QProcess::errorOccurred, this, [this, id, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            LogUtils::w(QStringLiteral("sub-window failed to start: ") + QString::number(id));
            process->deleteLater();
            forget(id);
        }
    });
    // For window 3 with `windowType` 1 the child sees: multi_window 3 {"windowType":1}.
    process->start(_config.program, {QStringLiteral("multi_window"), QString::number(id),
                                     QString::fromUtf8(QJsonDocument(small).toJson(QJsonDocument::Compact))});
    return Result<qint64>::success(id);
}

// Lists windows whose process is running or starting, or whose socket is set. An entry that has
// only been prepared is left out.
QList<qint64> WindowHub::getAllSubWindowIds() const {
    QList<qint64> ids;
    for (auto it = _windows.cbegin(); it != _windows.cend(); ++it) {
        const bool running = it->process && it->process->state() != QProcess::NotRunning;
        if (running || it->socket) {
            ids << it.key();
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

void WindowHub::write(QLocalSocket* socket, const QJsonObject& frame) {
    socket->write(WindowFrameReader::encode(frame));
}

// Sends a call without a `requestId`, which tells the client that no reply is wanted. True means
// the frame was handed to the socket, not that the window has handled it.
bool WindowHub::call(qint64 windowId, const QString& method, const QString& argument, qint64 fromWindowId) {
    const auto it = _windows.constFind(windowId);
    if (it == _windows.cend() || !it->socket) {
        return false;
    }
    write(it->socket,
          QJsonObject{{kOp, "call"}, {"from", fromWindowId}, {"method", method}, {"argument", argument}});
    return true;
}

bool WindowHub::operate(qint64 windowId, const QString& operation, const QJsonObject& params) {
    const auto it = _windows.constFind(windowId);
    if (it == _windows.cend() || !it->socket) {
        return false;
    }
    write(it->socket, QJsonObject{{kOp, operation}, {"params", params}});
    return true;
}

// `done` runs once the window has been forgotten, or at once when the id is unknown. The window is
// first asked to close and its process is killed if it outlives `closeTimeoutMs`.
void WindowHub::closeWindow(qint64 windowId, std::function<void()> done) {
    const auto it = _windows.find(windowId);
    if (it == _windows.end()) {
        if (done) {
            done();
        }
        return;
    }
    if (done) {
        it->onGone.push_back(std::move(done));
    }
    // A repeated close only adds its callback to the list; the first one has already sent the
    // frame and started the timer.
    if (it->closing) {
        return;
    }
    it->closing = true;
    // The result does not matter: a window that has not connected yet gets no frame, and the timer
    // below ends its process.
    operate(windowId, QStringLiteral("close"));
    if (!it->process) {
        // Not started by us (or already reaped): nothing to wait for beyond the connection.
        forget(windowId);
        return;
    }
    // The process may be deleted before the timer fires, when the window closes in time, so the
    // timer holds a guarded pointer.
    QPointer<QProcess> process = it->process;
    QTimer::singleShot(_config.closeTimeoutMs, this, [this, windowId, process]() {
        if (process && process->state() != QProcess::NotRunning) {
            LogUtils::w(QStringLiteral("sub-window did not close in time, killed: ") +
                        QString::number(windowId));
            // The entry is not dropped here: killing leads to `finished`, and that handler calls
            // `forget`.
            process->kill();
        } else {
            forget(windowId);
        }
    });
}

// Sends `frame` under a fresh `requestId` and keeps `done` in `_pending`. It gets the reply, or
// nothing when the window is not connected, is forgotten or takes longer than `closeTimeoutMs`.
// Whichever outcome comes first removes the entry, so `done` runs at most once.
void WindowHub::request(qint64 windowId, QJsonObject frame,
                        std::function<void(std::optional<QJsonObject>)> done) {
    const auto it = _windows.constFind(windowId);
    if (it == _windows.cend() || !it->socket) {
        done(std::nullopt);
        return;
    }
    const qint64 id = _nextRequest++;
    frame.insert(QStringLiteral("requestId"), id);
    _pending.insert(id, Pending{windowId, std::move(done)});
    write(it->socket, frame);
    QTimer::singleShot(_config.closeTimeoutMs, this, [this, id]() {
        if (const auto p = _pending.find(id); p != _pending.end()) {
            // The callback is moved out and its entry erased before it runs, because it may start
            // another request and change `_pending`.
            auto finish = std::move(p->done);
            _pending.erase(p);
            finish(std::nullopt);
        }
    });
}

// A reply that arrives after the timeout finds no entry and is dropped.
void WindowHub::answer(qint64 requestId, qint64 fromWindowId, const QJsonObject& frame) {
    const auto p = _pending.find(requestId);
    // Only the window that was asked may answer.
    if (p == _pending.end() || p->windowId != fromWindowId) {
        return;
    }
    auto finish = std::move(p->done);
    _pending.erase(p);
    finish(frame);
}

// A reply without a "result" key still counts as one: `done` then gets an undefined value, while
// an empty optional means that no reply came.
void WindowHub::callWithReply(qint64 windowId, const QString& method, const QString& argument,
                              std::function<void(std::optional<QJsonValue>)> done) {
    request(
        windowId, QJsonObject{{kOp, "call"}, {"from", 0}, {"method", method}, {"argument", argument}},
        [done = std::move(done)](std::optional<QJsonObject> frame) {
            done(frame ? std::optional<QJsonValue>(frame->value(QStringLiteral("result"))) : std::nullopt);
        });
}

// Missing numbers become -1 and turn into an empty optional. A client without a size provider
// sends -1 for both, so it ends the same way, while 1920 and 1080 pass as a size.
void WindowHub::getScreenSize(qint64 windowId, std::function<void(std::optional<QSize>)> done) {
    request(windowId, QJsonObject{{kOp, "screenSize"}},
            [done = std::move(done)](std::optional<QJsonObject> frame) {
                const int w = frame ? frame->value(QStringLiteral("width")).toInt(-1) : -1;
                const int h = frame ? frame->value(QStringLiteral("height")).toInt(-1) : -1;
                done(w >= 0 && h >= 0 ? std::optional<QSize>(QSize(w, h)) : std::nullopt);
            });
}

void WindowHub::forget(qint64 windowId) {
    const auto it = _windows.find(windowId);
    if (it == _windows.end()) {
        return;
    }
    // Requests to a window that is gone get no answer.
    for (auto p = _pending.begin(); p != _pending.end();) {
        if (p->windowId == windowId) {
            auto finish = std::move(p->done);
            p = _pending.erase(p);
            finish(std::nullopt);
        } else {
            ++p;
        }
    }
    // The entry leaves `_windows` before the socket is aborted, because aborting a connected
    // socket emits `disconnected` and that handler looks the id up again. Listeners and `onGone`
    // callbacks therefore also find the window already gone.
    Window window = std::move(*it);
    _windows.erase(it);
    if (window.socket) {
        window.socket->abort();
        window.socket->deleteLater();
    }
    if (window.process) {
        // Deleted later, not directly, since this can run inside the process's own `finished`
        // signal.
        window.process->deleteLater();
    }
    Q_EMIT windowRemoved(windowId);
    for (auto& done : window.onGone) {
        done();
    }
}

void WindowHub::accept() {
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        // One reader per connection keeps half-received frames of different windows apart; the
        // handler's capture keeps it alive.
        auto reader = std::make_shared<WindowFrameReader>();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, reader]() {
            const Result<QList<QJsonObject>> frames = reader->append(socket->readAll());
            if (!frames.ok()) {
                LogUtils::w(QStringLiteral("window channel dropped: ") + frames.error().message);
                socket->abort();
                return;
            }
            for (const QJsonObject& frame : frames.value()) {
                // Handling a frame can abort this socket, for example after a failed "hello". The
                // remaining frames of the same read are then skipped.
                if (socket->state() != QLocalSocket::ConnectedState) {
                    return;
                }
                onFrame(socket, frame);
            }
        });
    }
}

// A socket starts unproven and may send only "hello"; the `windowId` property marks it as proven
// from then on. Later frames are answered, matched to a pending request, emitted or relayed
// according to `op`; an unknown `op` is ignored.
void WindowHub::onFrame(QLocalSocket* socket, const QJsonObject& frame) {
    const QString op = frame.value(kOp).toString();
    const QVariant proven = socket->property("windowId");
    if (!proven.isValid()) {
        // The first frame must prove a window: its id and that launch's token.
        const qint64 id = frame.value(QStringLiteral("id")).toInteger(-1);
        const auto it = _windows.find(id);
        // Each window accepts one channel: while its socket is set, a second "hello" is refused
        // even with the right token.
        if (op != QStringLiteral("hello") || it == _windows.end() || it->socket ||
            !sameToken(frame.value(QStringLiteral("token")).toString().toLatin1(), it->token)) {
            LogUtils::w(QStringLiteral("window channel: an unproven connection was dropped"));
            socket->abort();
            return;
        }
        it->socket = socket;
        socket->setProperty("windowId", id);
        connect(socket, &QLocalSocket::disconnected, this, [this, id]() {
            const auto w = _windows.find(id);
            // Without a process of its own, the lost connection is the only sign that the window
            // has ended. For a window started here, `finished` does the cleanup.
            if (w != _windows.end() && !w->process) {
                forget(id);
            }
        });
        Q_EMIT windowConnected(id);
        return;
    }
    // The sender is the id proven by the token, not something the frame states, so a window cannot
    // send under another's id.
    const qint64 sender = proven.toLongLong();
    if (op == QStringLiteral("arguments")) {
        write(socket, QJsonObject{{kOp, "arguments"}, {"arguments", _windows.value(sender).arguments}});
    } else if (op == QStringLiteral("reply") || op == QStringLiteral("screenSize")) {
        answer(frame.value(QStringLiteral("requestId")).toInteger(0), sender, frame);
    } else if (op == QStringLiteral("call")) {
        const qint64 to = frame.value(QStringLiteral("to")).toInteger(0);
        const QString method = frame.value(QStringLiteral("method")).toString();
        const QString argument = frame.value(QStringLiteral("argument")).toString();
        // 0, also the result of a missing "to", addresses the main program. Another number is
        // relayed: a call from window 2 to window 3 reaches 3 with "from" set to 2, and it is
        // dropped if 3 is not connected.
        if (to == 0) {
            Q_EMIT callReceived(sender, method, argument);
        } else {
            call(to, method, argument, sender);
        }
    }
}

WindowHubClient::WindowHubClient(qint64 windowId, QProcessEnvironment environment, QObject* parent)
    : QObject(parent), _windowId(windowId), _environment(std::move(environment)) {}

WindowHubClient::~WindowHubClient() = default;

// Blocks for up to `timeoutMs` while connecting. Success means the "hello" was written, not that
// the hub accepted it; a refusal appears later as `disconnected`.
Result<void> WindowHubClient::connectToHub(int timeoutMs) {
    const QString server = _environment.value(WindowHub::kServerEnv);
    const QString token = _environment.value(WindowHub::kTokenEnv);
    if (server.isEmpty() || token.isEmpty()) {
        return Result<void>::failure(ErrorCode::kInvalid, QStringLiteral("no window hub named"));
    }
    _socket = new QLocalSocket(this);
    _socket->connectToServer(server);
    if (!_socket->waitForConnected(timeoutMs)) {
        return Result<void>::failure(ErrorCode::kTransport, _socket->errorString());
    }
    connect(_socket, &QLocalSocket::readyRead, this, [this]() {
        const Result<QList<QJsonObject>> frames = _reader.append(_socket->readAll());
        if (!frames.ok()) {
            _socket->abort();
            return;
        }
        for (const QJsonObject& frame : frames.value()) {
            onFrame(frame);
        }
    });
    connect(_socket, &QLocalSocket::disconnected, this, &WindowHubClient::disconnected);
    // Must be the first frame on the socket, as the hub drops a connection that opens with
    // anything else.
    _socket->write(
        WindowFrameReader::encode(QJsonObject{{"op", "hello"}, {"id", _windowId}, {"token", token}}));
    _socket->flush();
    return Result<void>::success();
}

// The answer arrives through `argumentsReceived`.
void WindowHubClient::requestArguments() {
    if (_socket) {
        _socket->write(WindowFrameReader::encode(QJsonObject{{"op", "arguments"}}));
    }
}

// Window id 0 reaches the main program. Without a connection the call is logged and dropped, not
// queued for later.
void WindowHubClient::send(int windowId, const QString& method, const QString& jsonText) {
    if (!_socket || _socket->state() != QLocalSocket::ConnectedState) {
        LogUtils::w(QStringLiteral("window call dropped: not connected"));
        return;
    }
    _socket->write(WindowFrameReader::encode(
        QJsonObject{{"op", "call"}, {"to", windowId}, {"method", method}, {"argument", jsonText}}));
}

void WindowHubClient::flush(int timeoutMs) {
    if (_socket && _socket->state() == QLocalSocket::ConnectedState) {
        _socket->flush();
        // A flush may write only part of the data, so the rest is waited for here, once and for at
        // most `timeoutMs`, without needing the event loop.
        if (_socket->bytesToWrite() > 0) {
            _socket->waitForBytesWritten(timeoutMs);
        }
    }
}

void WindowHubClient::onFrame(const QJsonObject& frame) {
    const QString op = frame.value(QStringLiteral("op")).toString();
    const QJsonValue requestId = frame.value(QStringLiteral("requestId"));
    // A `requestId` marks a call whose sender waits for a result, so this test comes before the
    // plain "call" below. Without a handler a null result is still sent back, which spares the hub
    // its timeout.
    if (op == QStringLiteral("call") && !requestId.isUndefined()) {
        const QJsonValue result = _callHandler
                                      ? _callHandler(frame.value(QStringLiteral("from")).toInteger(0),
                                                     frame.value(QStringLiteral("method")).toString(),
                                                     frame.value(QStringLiteral("argument")).toString())
                                      : QJsonValue();
        _socket->write(WindowFrameReader::encode(
            QJsonObject{{"op", "reply"}, {"requestId", requestId}, {"result", result}}));
    } else if (op == QStringLiteral("screenSize")) {
        const QSize size = _screenSize ? _screenSize() : QSize();
        _socket->write(WindowFrameReader::encode(QJsonObject{{"op", "screenSize"},
                                                             {"requestId", requestId},
                                                             {"width", size.width()},
                                                             {"height", size.height()}}));
    } else if (op == QStringLiteral("call")) {
        Q_EMIT callReceived(frame.value(QStringLiteral("from")).toInteger(0),
                            frame.value(QStringLiteral("method")).toString(),
                            frame.value(QStringLiteral("argument")).toString());
    } else if (op == QStringLiteral("arguments")) {
        Q_EMIT argumentsReceived(frame.value(QStringLiteral("arguments")).toObject());
    } else if (!op.isEmpty()) {
        // Any other named operation, such as "close", is passed on for the window to act on; a
        // frame without `op` is ignored.
        Q_EMIT operationReceived(op, frame.value(QStringLiteral("params")).toObject());
    }
}

}  // namespace vorlen
