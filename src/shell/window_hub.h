#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

#include "editor/media_hosts.h"
#include "foundation/result.h"

class QLocalServer;
class QLocalSocket;
class QProcess;

namespace vorlen {

/// The frames between windows: a 4-byte big-endian length, then that many bytes of one JSON
/// object. A frame longer than `kMaxFrameBytes` or not an object ends the connection.
class WindowFrameReader final {
public:
    static constexpr quint32 kMaxFrameBytes = 16u * 1024u * 1024u;

    [[nodiscard]] static QByteArray encode(const QJsonObject& message);

    /// Takes what arrived; the frames completed so far, or an error (then drop the connection).
    [[nodiscard]] Result<QList<QJsonObject>> append(const QByteArray& bytes);

private:
    QByteArray _buffer;
};

/// The main window's end of the window channel (the main window is window 0). It starts each
/// sub-window process with a fresh id (from 1, never reused) and a per-launch token in its
/// environment; a connection is heard only after it proved an id with that id's token.
class WindowHub final : public QObject, public editor::WindowCallSender {
    Q_OBJECT

public:
    static inline const QString kServerEnv = QStringLiteral("VORLEN_WINDOW_HUB");
    static inline const QString kTokenEnv = QStringLiteral("VORLEN_WINDOW_TOKEN");

    struct Config {
        /// A folder of this user only (made 0700); the server's socket lives in it.
        QString folder;
        /// The executable started for each sub-window.
        QString program;
        /// How long a sub-window may take to close before it is killed.
        int closeTimeoutMs = 3000;
    };

    explicit WindowHub(Config config, QObject* parent = nullptr);
    ~WindowHub() override;

    /// Starts the server; an error when the folder is not private or the socket cannot listen.
    Result<void> listen();

    /// A new window id with its token and arguments, not yet started: the environment a process
    /// needs to connect as that window.
    struct Prepared {
        qint64 id = 0;
        QProcessEnvironment environment;
    };
    [[nodiscard]] Prepared prepareWindow(const QJsonObject& arguments);
    /// Starts the program as a new sub-window: "multi_window", the id and {"windowType"} on the
    /// command line, the full arguments fetched over the channel.
    Result<qint64> createWindow(const QJsonObject& arguments);
    /// The ids of the sub-windows that are running or connected, ascending.
    [[nodiscard]] QList<qint64> getAllSubWindowIds() const;

    /// Calls `method` in window `windowId` with `argument`; dropped when it is not connected.
    bool call(qint64 windowId, const QString& method, const QString& argument, qint64 fromWindowId = 0);
    /// Sends a window operation ("frame", "centre", "title", "show", "hide", "resize", "close").
    bool operate(qint64 windowId, const QString& operation, const QJsonObject& params = {});

    /// Asks the window to close, waits up to the time-out, then kills it; `done` runs once it is
    /// gone (at once for an id already gone).
    void closeWindow(qint64 windowId, std::function<void()> done = {});

    /// Calls `method` in window `windowId` and hands its answer to `done`: the window's result, or
    /// nothing when the window is not connected, goes away or does not answer within the time-out.
    void callWithReply(qint64 windowId, const QString& method, const QString& argument,
                       std::function<void(std::optional<QJsonValue>)> done);
    /// The logical size of the screen window `windowId` is on, with the same failure rules.
    void getScreenSize(qint64 windowId, std::function<void(std::optional<QSize>)> done);

    // editor::WindowCallSender: a call from the main window.
    void send(int windowId, const QString& method, const QString& jsonText) override {
        call(windowId, method, jsonText, 0);
    }

Q_SIGNALS:
    /// A call from an authenticated sub-window to the main window.
    void callReceived(qint64 fromWindowId, const QString& method, const QString& argument);
    void windowRemoved(qint64 windowId);
    /// A sub-window proved itself and is heard from now on.
    void windowConnected(qint64 windowId);

private:
    struct Window {
        QByteArray token;
        QJsonObject arguments;
        QPointer<QProcess> process;
        QPointer<QLocalSocket> socket;
        std::vector<std::function<void()>> onGone;
        bool closing = false;
    };

    struct Pending {
        qint64 windowId = 0;
        std::function<void(std::optional<QJsonObject>)> done;
    };

    void accept();
    void onFrame(QLocalSocket* socket, const QJsonObject& frame);
    void forget(qint64 windowId);
    void write(QLocalSocket* socket, const QJsonObject& frame);
    /// Sends `frame` with a fresh request id; `done` gets the answer frame or nothing.
    void request(qint64 windowId, QJsonObject frame, std::function<void(std::optional<QJsonObject>)> done);
    void answer(qint64 requestId, qint64 fromWindowId, const QJsonObject& frame);

    Config _config;
    QHash<qint64, Pending> _pending;
    qint64 _nextRequest = 1;
    QLocalServer* _server = nullptr;
    QString _serverPath;
    qint64 _nextId = 1;
    QHash<qint64, Window> _windows;
};

/// A sub-window's end of the window channel, from the environment its hub started it with.
class WindowHubClient final : public QObject, public editor::WindowCallSender {
    Q_OBJECT

public:
    WindowHubClient(qint64 windowId, QProcessEnvironment environment, QObject* parent = nullptr);
    ~WindowHubClient() override;

    /// Connects and proves this window's id; an error when no hub is named or none answers.
    Result<void> connectToHub(int timeoutMs = 3000);
    /// Asks the hub for this window's arguments; they arrive with `argumentsReceived`.
    void requestArguments();
    /// What answers the main window's calls that wait for a result (null without one).
    void setCallHandler(
        std::function<QJsonValue(qint64 from, const QString& method, const QString& argument)> h) {
        _callHandler = std::move(h);
    }
    /// What answers "screenSize" (this window's screen, logical pixels).
    void setScreenSizeProvider(std::function<QSize()> provider) { _screenSize = std::move(provider); }
    [[nodiscard]] qint64 windowId() const { return _windowId; }
    /// Writes what was sent before the process ends.
    void flush(int timeoutMs = 1000);

    // editor::WindowCallSender
    void send(int windowId, const QString& method, const QString& jsonText) override;

Q_SIGNALS:
    void callReceived(qint64 fromWindowId, const QString& method, const QString& argument);
    void operationReceived(const QString& operation, const QJsonObject& params);
    void argumentsReceived(const QJsonObject& arguments);
    void disconnected();

private:
    void onFrame(const QJsonObject& frame);

    qint64 _windowId = 0;
    QProcessEnvironment _environment;
    QLocalSocket* _socket = nullptr;
    WindowFrameReader _reader;
    std::function<QJsonValue(qint64, const QString&, const QString&)> _callHandler;
    std::function<QSize()> _screenSize;
};

}  // namespace vorlen
