#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <vector>

class QHttpServerResponder;
class QWebSocket;

namespace vorlen::local {

class HttpServer;

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

/// The host roles of a deployment. With listenRoles() each role has a port of its own, so a
/// request the client sends to the wrong host fails instead of passing unnoticed.
enum class Role { base, api, web, stream };

/// One request as the service received it; kept in the request log for tests.
struct Request {
    QString method;  // "GET", "POST", ...
    QString path;    // "/v1/user/info"
    QUrlQuery query;
    QString rawQuery;  // the query string exactly as it arrived
    HeaderList headers;
    QByteArray body;
    QHash<QString, QString> params;  // values of {name} segments of the matched route
    std::optional<Role> role;        // the port it arrived on, when the service listens by role

    [[nodiscard]] QByteArray header(const QByteArray& name) const;  // case-insensitive
    [[nodiscard]] bool hasHeader(const QByteArray& name) const;
    [[nodiscard]] QJsonObject jsonBody() const;  // empty when the body is not an object
    [[nodiscard]] QString queryValue(const QString& key) const;
};

/// An answer. Handlers usually build it with envelope().
struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    HeaderList headers;

    /// {"code","msg","message","data"} as the server wraps every answer.
    static Reply envelope(int code, const QJsonValue& data = QJsonValue(),
                          const QString& msg = QStringLiteral("success"), int status = 200);
    static Reply ok(const QJsonValue& data = QJsonValue()) { return envelope(200, data); }
    static Reply raw(int status, const QByteArray& body, const QByteArray& contentType = "text/plain");
};

/// Test switches for a route (or for every route with the pattern "*").
struct Behaviour {
    int delayMs = 0;                    // answer after this long
    bool never = false;                 // accept the request and never answer
    bool stallAfterHeaders = false;     // send status and headers, then nothing more
    bool reset = false;                 // carry the request out, then drop the connection unanswered
    std::optional<int> status;          // replace the HTTP status
    std::optional<QByteArray> rawBody;  // replace the body (for example non-JSON text)
    std::optional<QByteArray> contentType;
    std::optional<int> envelopeCode;  // answer this envelope code with empty data
    int times = -1;                   // how many requests it applies to; -1 for all
    // Carry the request out at once and keep its answer back until `releaseHeld` (tests in the
    // same process): an answer that reaches the client only after its later writes.
    bool held = false;
};

/// A streaming or deferred answer: the handler keeps the responder for as long as it writes.
using Responder = std::shared_ptr<QHttpServerResponder>;
using Handler = std::function<Reply(const Request&)>;
using StreamHandler = std::function<void(const Request&, Responder)>;
using SocketHandler = std::function<void(QWebSocket* socket, const Request& upgrade)>;
/// Decides on an opening before the upgrade: an HTTP status refuses it, absent lets it through.
using SocketGate = std::function<std::optional<int>(const Request& upgrade)>;

class LocalService;

/// Feature route files register themselves once per process:
///   static const RouteRegistrar reg([](LocalService& s) { s.route("GET", "/v1/x", ...); });
struct RouteRegistrar {
    explicit RouteRegistrar(std::function<void(LocalService&)> install);
};

/// The server's stand-in on 127.0.0.1: REST under /v1/ with the response envelope, web
/// sockets on the same port, streaming answers, a request log and switches for tests.
class LocalService final : public QObject {
    Q_OBJECT

public:
    explicit LocalService(QObject* parent = nullptr);
    ~LocalService() override;

    /// Listens on 127.0.0.1 at `port` (0 picks a free one), every role on that one port.
    /// Returns the port, 0 on failure.
    quint16 listen(quint16 port = 0);
    /// Listens on a free 127.0.0.1 port per role. Routes answer on the base and API ports unless
    /// onlyOn() names their roles; a request on another role's port gets 404. Returns the base
    /// port, 0 on failure.
    quint16 listenRoles();
    /// The same on the given ports by role (0 picks a free one), as a restarted service takes
    /// the ports of the run before. Returns the base port, 0 on failure.
    quint16 listenRoles(const std::array<quint16, 4>& ports);
    /// The base port (the one port of listen()).
    [[nodiscard]] quint16 port() const { return _port; }
    [[nodiscard]] quint16 port(Role role) const;
    [[nodiscard]] QString baseUrl() const;    // "http://127.0.0.1:<port>"
    [[nodiscard]] QString wsBaseUrl() const;  // "ws://127.0.0.1:<port>"
    [[nodiscard]] QString baseUrl(Role role) const;
    [[nodiscard]] QString wsBaseUrl(Role role) const;

    void route(const QString& method, const QString& pattern, Handler handler);
    void streamRoute(const QString& method, const QString& pattern, StreamHandler handler);
    void webSocket(const QString& path, SocketHandler handler);
    /// Lets `gate` refuse openings of the socket at `path` with an HTTP status.
    void webSocketGate(const QString& path, SocketGate gate);
    /// The roles whose ports serve the routes and sockets of `pattern` (any method).
    void onlyOn(const QString& pattern, QList<Role> roles);

    /// Headers added to every plain answer (for example "Date"); streaming routes add them themselves.
    void setCommonHeaders(std::function<HeaderList()> headers) { _commonHeaders = std::move(headers); }
    [[nodiscard]] HeaderList commonHeaders() const {
        return _commonHeaders ? _commonHeaders() : HeaderList();
    }

    void setBehaviour(const QString& pattern, const Behaviour& behaviour);
    void clearBehaviours();
    /// Sends the answers a `held` behaviour kept back, in the order their requests came.
    void releaseHeld();

    /// The request log keeps the newest this many; older ones are dropped.
    static constexpr size_t kMaxLoggedRequests = 20000;
    /// The header that carries the control secret.
    static constexpr const char* kControlSecretHeader = "x-vorlen-control";

    /// With a secret set, the "/__control/" routes answer 404 to a request whose
    /// `kControlSecretHeader` differs from it, so that in a manual run no other local process
    /// reads the log (tokens, note text) or changes answers. Empty: open, as in tests.
    void setControlSecret(const QByteArray& secret) { _controlSecret = secret; }

    [[nodiscard]] const std::vector<Request>& requests() const { return _requests; }
    /// Requests whose path equals `path`, oldest first.
    [[nodiscard]] std::vector<Request> requestsTo(const QString& path) const;
    void clearRequests() { _requests.clear(); }

    /// Per-feature state kept for the life of the service.
    template <class T>
    T& state() {
        auto& slot = _state[std::type_index(typeid(T))];
        if (!slot) {
            slot = std::make_shared<T>();
        }
        return *std::static_pointer_cast<T>(slot);
    }

    /// Runs `hook` after every handled request and socket frame, before its answer leaves (the
    /// service program writes what changed to its data file there).
    void setAfterChange(std::function<void()> hook) { _afterChange = std::move(hook); }
    /// Calls the hook of setAfterChange (the socket routes call it after each frame).
    void changed() {
        if (_afterChange) {
            _afterChange();
        }
    }

    /// Called by the HTTP server for every request.
    bool dispatch(const Request& request, Responder responder);
    void acceptWebSocket(HttpServer* server);
    /// Whether `path` is served on the port of `role` (always true on a single port).
    [[nodiscard]] bool servedOn(const QString& path, std::optional<Role> role) const;

Q_SIGNALS:
    void requestReceived(const QString& method, const QString& path);

private:
    friend class HttpServer;

    struct Route {
        QString method;
        QStringList segments;
        Handler handler;
        StreamHandler stream;
    };
    struct SocketRoute {
        QString path;
        SocketHandler handler;
    };

    std::optional<Behaviour> takeBehaviour(const QString& path);
    void send(Responder responder, const Reply& reply, const std::optional<Behaviour>& behaviour);
    void installControlRoutes();
    void logRequest(const Request& request);
    [[nodiscard]] bool controlAllowed(const Request& request) const;

    std::unique_ptr<HttpServer> _server;
    std::vector<std::unique_ptr<HttpServer>> _roleServers;
    std::array<quint16, 4> _rolePorts{};  // by Role; 0 on a single port
    std::vector<std::pair<QStringList, QList<Role>>> _roleLimits;
    quint16 _port = 0;
    std::vector<Route> _routes;
    std::vector<SocketRoute> _socketRoutes;
    QHash<QString, SocketGate> _socketGates;
    std::vector<Request> _requests;
    std::function<void()> _afterChange;
    std::vector<Request> _pendingUpgrades;
    QHash<QString, Behaviour> _behaviours;
    std::vector<Responder> _parked;  // answers that never come
    std::vector<std::function<void()>> _held;
    std::unordered_map<std::type_index, std::shared_ptr<void>> _state;
    std::function<HeaderList()> _commonHeaders;
    QByteArray _controlSecret;
};

/// Splits "/v1/a/b" into segments, ignoring empty ones; "{x}" segments match anything.
[[nodiscard]] QStringList splitPath(const QString& path);

}  // namespace vorlen::local
