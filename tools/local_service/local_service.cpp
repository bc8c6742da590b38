#include "local_service/local_service.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <utility>

namespace vorlen::local {
namespace {

// A function-local static, because registrars are static objects themselves and may be constructed
// before a namespace-scope list would be.
std::vector<std::function<void(LocalService&)>>& registry() {
    static std::vector<std::function<void(LocalService&)>> installs;
    return installs;
}

// The spelling has to equal the upper-case method that route() stores, as dispatch() compares the
// two. Methods outside the list share "OTHER".
QString methodName(QHttpServerRequest::Method m) {
    switch (m) {
        case QHttpServerRequest::Method::Get:
            return QStringLiteral("GET");
        case QHttpServerRequest::Method::Put:
            return QStringLiteral("PUT");
        case QHttpServerRequest::Method::Delete:
            return QStringLiteral("DELETE");
        case QHttpServerRequest::Method::Post:
            return QStringLiteral("POST");
        case QHttpServerRequest::Method::Head:
            return QStringLiteral("HEAD");
        case QHttpServerRequest::Method::Options:
            return QStringLiteral("OPTIONS");
        case QHttpServerRequest::Method::Patch:
            return QStringLiteral("PATCH");
        default:
            return QStringLiteral("OTHER");
    }
}

bool isWebSocketUpgrade(const QHttpServerRequest& r) {
    return r.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
}

// The round trips of "/__control/round-trip", waiting for the delayed answers still to go out.
struct RoundTrips {
    // Answers wrapped by openAnswer() that have not run yet, held ones included. Parked responders
    // are not counted, as they would block a round trip for good.
    int openAnswers = 0;
    std::vector<Responder> waiting;
    // True while the zero timer is pending, so that several calls in one pass start only one
    // timer.
    bool queued = false;
};

// Called when a round trip arrives and after each open answer has run. With two answers open, the
// first to finish lowers the count to 1 and this returns at once; the second lowers it to 0 and
// starts the timer.
void answerRoundTripsWhenQuiet(LocalService& service) {
    RoundTrips& trips = service.state<RoundTrips>();
    if (trips.waiting.empty() || trips.openAnswers > 0 || trips.queued) {
        return;
    }
    // One more pass of the event loop first, so that requests and socket frames whose bytes
    // already wait on a connection are taken in before the round trip is answered.
    trips.queued = true;
    QTimer::singleShot(0, &service, [&service]() {
        RoundTrips& now = service.state<RoundTrips>();
        // Cleared before the check below, so that an answer opened during the extra pass can start
        // a new timer when it finishes.
        now.queued = false;
        if (now.openAnswers > 0) {
            return;  // answered once that one is
        }
        for (const Responder& responder : std::exchange(now.waiting, {})) {
            responder->write(Reply::ok().body, "application/json");
        }
    });
}

// Counts a delayed answer as open until `answer` has run.
std::function<void()> openAnswer(LocalService& service, std::function<void()> answer) {
    // Counted here rather than when the timer fires, so the answer is open from the moment it is
    // put off. The returned function has to run exactly once to keep the count right.
    ++service.state<RoundTrips>().openAnswers;
    return [&service, answer = std::move(answer)]() {
        answer();
        // Lowered only after the answer has run, so a waiting round trip cannot overtake it.
        --service.state<RoundTrips>().openAnswers;
        answerRoundTripsWhenQuiet(service);
    };
}

}  // namespace

// Reaches only services constructed afterwards, since the list is read in the LocalService
// constructor.
RouteRegistrar::RouteRegistrar(std::function<void(LocalService&)> install) {
    registry().push_back(std::move(install));
}

// "/v1//a/" gives "v1" and "a", so doubled or trailing slashes still find a route. Behaviours,
// gates and sockets are looked up by the whole path string instead and do not get this leniency.
QStringList splitPath(const QString& path) {
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// The first match wins when a name is repeated. An absent header and an empty one both give an
// empty value; hasHeader() tells them apart.
QByteArray Request::header(const QByteArray& name) const {
    for (const auto& [k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0) {
            return v;
        }
    }
    return {};
}

bool Request::hasHeader(const QByteArray& name) const {
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

QJsonObject Request::jsonBody() const {
    return QJsonDocument::fromJson(body).object();
}

QString Request::queryValue(const QString& key) const {
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

// `code` goes into the body and `status` onto the HTTP status line, independently: envelope(404)
// alone is still sent as HTTP 200. The text is written under both "msg" and "message".
Reply Reply::envelope(int code, const QJsonValue& data, const QString& msg, int status) {
    QJsonObject o{{"code", code}, {"msg", msg}, {"message", msg}, {"data", data}};
    Reply r;
    r.status = status;
    r.body = QJsonDocument(o).toJson(QJsonDocument::Compact);
    return r;
}

Reply Reply::raw(int status, const QByteArray& body, const QByteArray& contentType) {
    Reply r;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    return r;
}

// One listening server, either the single-port one without a role or one of the per-role ones,
// which stamps its role on each request. It turns Qt's request into a Request and leaves routing
// to the owner, which it reaches through a raw pointer and which therefore has to outlive it.
class HttpServer final : public QAbstractHttpServer {
public:
    explicit HttpServer(LocalService* owner, std::optional<Role> role = std::nullopt)
        : _owner(owner), _role(role) {
        connect(this, &QAbstractHttpServer::newWebSocketConnection, owner,
                [this]() { _owner->acceptWebSocket(this); });
    }

protected:
    bool handleRequest(const QHttpServerRequest& r, QTcpSocket* socket) override {
        Request req;
        req.method = methodName(r.method());
        req.path = r.url().path(QUrl::FullyEncoded);
        req.query = r.query();
        req.rawQuery = r.url().query(QUrl::FullyEncoded);
        req.headers = r.headers();
        req.body = r.body();
        req.role = _role;
        // Upgrades never go through dispatch(), so the role check and the logging of refusals are
        // done here. An opening that is let through is logged later, in acceptWebSocket().
        if (isWebSocketUpgrade(r) && !_owner->servedOn(req.path, _role)) {
            _owner->logRequest(req);
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->flush();
            return false;
        }
        if (isWebSocketUpgrade(r)) {
            const SocketGate gate = _owner->_socketGates.value(req.path);
            if (const std::optional<int> refusal = gate ? gate(req) : std::nullopt) {
                // Answer the opening with a plain status; returning false closes the connection.
                _owner->logRequest(req);
                socket->write("HTTP/1.1 " + QByteArray::number(*refusal) +
                              " Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->flush();
                return false;
            }
            // The built-in WebSocket server takes the socket over; write nothing here. An opening
            // it refuses never comes back, so only the latest few are kept.
            constexpr size_t kMaxPendingUpgrades = 64;
            // With 64 openings waiting, the oldest at the front makes room for the new one.
            if (_owner->_pendingUpgrades.size() >= kMaxPendingUpgrades) {
                _owner->_pendingUpgrades.erase(_owner->_pendingUpgrades.begin());
            }
            _owner->_pendingUpgrades.push_back(req);
            return true;
        }
        return _owner->dispatch(req, std::make_shared<QHttpServerResponder>(makeResponder(r, socket)));
    }

    // Reached when dispatch() finds no route. Only the envelope's body is used, so the 404 status
    // has to be passed separately.
    void missingHandler(const QHttpServerRequest& r, QTcpSocket* socket) override {
        makeResponder(r, socket).write(Reply::envelope(404, QJsonValue(), QStringLiteral("not found")).body,
                                       "application/json", QHttpServerResponder::StatusCode::NotFound);
    }

private:
    friend class LocalService;
    LocalService* _owner;
    std::optional<Role> _role;
};

LocalService::LocalService(QObject* parent) : QObject(parent), _server(std::make_unique<HttpServer>(this)) {
    // Control routes go in first: dispatch() takes the first match, so an installed pattern of the
    // same shape cannot shadow them.
    installControlRoutes();
    for (const auto& install : registry()) {
        install(*this);
    }
}

LocalService::~LocalService() {
    // Responders kept for waiting round trips and parked answers are dropped while the servers and
    // their connections still exist; the servers go after them.
    state<RoundTrips>().waiting.clear();
    _parked.clear();
    _roleServers.clear();
    _server.reset();
}

quint16 LocalService::listen(quint16 port) {
    _port = _server->listen(QHostAddress::LocalHost, port);
    return _port;
}

quint16 LocalService::listenRoles() {
    return listenRoles({0, 0, 0, 0});
}

// `ports` is indexed by Role, so its order is base, api, web, stream. The base port also becomes
// `_port`, which keeps port() and baseUrl() without a role usable.
quint16 LocalService::listenRoles(const std::array<quint16, 4>& ports) {
    for (const Role role : {Role::base, Role::api, Role::web, Role::stream}) {
        auto server = std::make_unique<HttpServer>(this, role);
        const quint16 port = server->listen(QHostAddress::LocalHost, ports[static_cast<size_t>(role)]);
        if (port == 0) {
            return 0;
        }
        _rolePorts[static_cast<size_t>(role)] = port;
        _roleServers.push_back(std::move(server));
    }
    _port = _rolePorts[static_cast<size_t>(Role::base)];
    return _port;
}

quint16 LocalService::port(Role role) const {
    const quint16 own = _rolePorts[static_cast<size_t>(role)];
    // After listen() the role entries are all 0, so each role resolves to the one shared port.
    return own != 0 ? own : _port;
}

QString LocalService::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(_port);
}

QString LocalService::wsBaseUrl() const {
    return QStringLiteral("ws://127.0.0.1:%1").arg(_port);
}

QString LocalService::baseUrl(Role role) const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port(role));
}

QString LocalService::wsBaseUrl(Role role) const {
    return QStringLiteral("ws://127.0.0.1:%1").arg(port(role));
}

void LocalService::onlyOn(const QString& pattern, QList<Role> roles) {
    _roleLimits.emplace_back(splitPath(pattern), std::move(roles));
}

// The first limit that fits decides, so a literal pattern has to be added before a placeholder one
// of the same length. With "/v1/files/{id}" limited to web, "/v1/files/7" is served on web and
// refused on base, while "/v1/files" has fewer segments and falls to the default at the end.
bool LocalService::servedOn(const QString& path, std::optional<Role> role) const {
    if (!role || path.startsWith(QLatin1String("/__control/"))) {
        return true;
    }
    const QStringList segments = splitPath(path);
    for (const auto& [pattern, roles] : _roleLimits) {
        if (pattern.size() != segments.size()) {
            continue;
        }
        bool match = true;
        for (int i = 0; i < segments.size() && match; ++i) {
            const QString& want = pattern.at(i);
            match = (want.startsWith(QLatin1Char('{')) && want.endsWith(QLatin1Char('}'))) ||
                    want == segments.at(i);
        }
        if (match) {
            return roles.contains(*role);
        }
    }
    // Everything else is the REST API and its sockets, on either of the client's API hosts.
    return *role == Role::base || *role == Role::api;
}

// Routes are tried in the order they were added. If "/v1/notes/{id}" comes before
// "/v1/notes/recent" for the same method, it takes requests for both. A route holds either a
// handler or a stream handler, and dispatch() tells them apart by which one is set.
void LocalService::route(const QString& method, const QString& pattern, Handler handler) {
    _routes.push_back(Route{method.toUpper(), splitPath(pattern), std::move(handler), {}});
}

void LocalService::streamRoute(const QString& method, const QString& pattern, StreamHandler handler) {
    _routes.push_back(Route{method.toUpper(), splitPath(pattern), {}, std::move(handler)});
}

void LocalService::webSocketGate(const QString& path, SocketGate gate) {
    // One gate per path; a later one replaces the earlier.
    _socketGates.insert(path, std::move(gate));
}

void LocalService::webSocket(const QString& path, SocketHandler handler) {
    // A later registration of a path replaces the earlier one (a test's own peer over a built-in one).
    std::erase_if(_socketRoutes, [&path](const SocketRoute& r) { return r.path == path; });
    _socketRoutes.push_back(SocketRoute{path, std::move(handler)});
}

void LocalService::setBehaviour(const QString& pattern, const Behaviour& behaviour) {
    _behaviours.insert(pattern, behaviour);
}

void LocalService::clearBehaviours() {
    _behaviours.clear();
}

void LocalService::releaseHeld() {
    // The list is emptied before the first answer runs, so an answer held meanwhile waits for the
    // next release.
    for (const std::function<void()>& answer : std::exchange(_held, {})) {
        answer();
    }
}

// Returns copies, which stay valid when the log is trimmed or cleared, unlike the reference from
// requests(). The path is compared in its percent-encoded form.
std::vector<Request> LocalService::requestsTo(const QString& path) const {
    std::vector<Request> out;
    for (const Request& r : _requests) {
        if (r.path == path) {
            out.push_back(r);
        }
    }
    return out;
}

// The exact path is tried before "*", and only the entry found is used up. Patterns with "{x}"
// segments have no special meaning here.
std::optional<Behaviour> LocalService::takeBehaviour(const QString& path) {
    for (const QString& key : {path, QStringLiteral("*")}) {
        auto it = _behaviours.find(key);
        if (it == _behaviours.end()) {
            continue;
        }
        Behaviour b = it.value();
        // With `times` 2 the first request leaves 1 and the second reaches 0 and removes the
        // entry, after the copy was taken. Values of 0 or below never run out.
        if (it->times > 0 && --it->times == 0) {
            _behaviours.erase(it);
        }
        return b;
    }
    return std::nullopt;
}

// Returns false only when no route matches, which leads to missingHandler(); in the other cases
// the responder has been answered, handed on or stored.
bool LocalService::dispatch(const Request& incoming, Responder responder) {
    Request request = incoming;
    const QStringList segments = splitPath(request.path);
    const Route* match = nullptr;
    for (const Route& route : _routes) {
        if (route.method != request.method || route.segments.size() != segments.size()) {
            continue;
        }
        QHash<QString, QString> params;
        bool ok = true;
        for (int i = 0; i < segments.size() && ok; ++i) {
            const QString& want = route.segments.at(i);
            // Splitting happens on the encoded path and decoding only afterwards, so for "{id}"
            // the segment "a%2Fb" stays one segment and arrives as "a/b" under the key "id".
            // Literal segments are compared while still encoded.
            if (want.startsWith(QLatin1Char('{')) && want.endsWith(QLatin1Char('}'))) {
                params.insert(want.mid(1, want.size() - 2),
                              QUrl::fromPercentEncoding(segments.at(i).toUtf8()));
            } else if (want != segments.at(i)) {
                ok = false;
            }
        }
        if (ok) {
            match = &route;
            request.params = params;
            break;
        }
    }
    const bool control = request.path.startsWith(QLatin1String("/__control/"));
    // Control requests stay out of the log and the signal, so reading the log does not add to it.
    if (!control) {
        logRequest(request);
        Q_EMIT requestReceived(request.method, request.path);
    }
    if (!match) {
        return false;
    }
    if (control && !controlAllowed(request)) {
        // The same envelope text as for an unknown path, so the reply does not say that a secret
        // is wanted.
        send(std::move(responder), Reply::envelope(404, QJsonValue(), QStringLiteral("not found"), 404),
             std::nullopt);
        return true;
    }
    if (!servedOn(request.path, request.role)) {
        send(std::move(responder),
             Reply::envelope(404, QJsonValue(), QStringLiteral("not served on this host"), 404),
             std::nullopt);
        return true;
    }
    // Taken only after the checks above, so a refused request does not use up `times`. Control
    // routes are exempt; otherwise a "*" switch could keep its own reset from being answered.
    const std::optional<Behaviour> behaviour = control ? std::nullopt : takeBehaviour(request.path);
    if (behaviour && behaviour->never) {
        // The handler does not run in this case, so the request changes nothing. Storing the
        // responder keeps it alive without an answer.
        _parked.push_back(std::move(responder));
        return true;
    }
    if (match->stream) {
        // Copied because a delayed call runs after this function has returned, when `match` may no
        // longer point at the route if more were added. For a stream the delay postpones the
        // handler itself, and of the switches only `never` and `delayMs` have an effect.
        const StreamHandler stream = match->stream;
        if (behaviour && behaviour->delayMs > 0) {
            QTimer::singleShot(behaviour->delayMs, this, openAnswer(*this, [stream, request, responder]() {
                                   stream(request, responder);
                               }));
        } else {
            stream(request, std::move(responder));
        }
        changed();
        return true;
    }
    if (behaviour && behaviour->reset) {
        // The write happens; its answer is lost with the connection.
        (void)match->handler(request);
        changed();
        if (QTcpSocket* socket = responder->socket()) {
            socket->abort();
        }
        _parked.push_back(std::move(responder));
        return true;
    }
    // Runs at once even if the answer is delayed or held, so later requests already see its
    // effects while this answer is still outstanding.
    const Reply reply = match->handler(request);
    if (!control) {
        changed();
    }
    send(std::move(responder), reply, behaviour);
    return true;
}

// Overrides build on each other in this order. An envelope code replaces the whole reply,
// including the handler's headers and status; a status then changes only the status line, so code
// 500 with status 503 sends an envelope of 500 under HTTP 503. A raw body sets "text/plain", which
// an explicit content type can still replace.
void LocalService::send(Responder responder, const Reply& reply, const std::optional<Behaviour>& behaviour) {
    Reply out = reply;
    if (behaviour) {
        if (behaviour->envelopeCode) {
            out = Reply::envelope(*behaviour->envelopeCode);
        }
        if (behaviour->status) {
            out.status = *behaviour->status;
        }
        if (behaviour->rawBody) {
            out.body = *behaviour->rawBody;
            out.contentType = "text/plain";
        }
        if (behaviour->contentType) {
            out.contentType = *behaviour->contentType;
        }
    }
    const bool stall = behaviour && behaviour->stallAfterHeaders;
    // A late answer finds the client gone when it gave up meanwhile: its connection is no more.
    const QPointer<QTcpSocket> connection = responder->socket();
    // Captures copies of the reply and the responder, as it may run long after send() has
    // returned.
    auto write = [this, responder, out, stall, connection]() {
        if (!connection || connection->state() != QAbstractSocket::ConnectedState) {
            return;
        }
        responder->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(out.status));
        responder->writeHeader("Content-Type", out.contentType);
        for (const auto& [k, v] : out.headers) {
            responder->writeHeader(k, v);
        }
        // Asked for when the answer goes out, so a delayed or held answer carries the headers of
        // that moment.
        for (const auto& [k, v] : commonHeaders()) {
            responder->writeHeader(k, v);
        }
        // A 40-byte body is announced as 41 bytes and none of it is sent, which leaves the client
        // waiting. The responder is parked to keep the exchange unfinished.
        if (stall) {
            // Promise a body that never comes.
            responder->writeHeader("Content-Length", QByteArray::number(out.body.size() + 1));
            _parked.push_back(responder);
            return;
        }
        responder->writeHeader("Content-Length", QByteArray::number(out.body.size()));
        responder->writeBody(out.body);
    };
    // `held` takes precedence, so a delay set along with it is ignored. Both ways count as open
    // answers and keep a round trip waiting; the direct write does not need counting.
    if (behaviour && behaviour->held) {
        _held.push_back(openAnswer(*this, write));
    } else if (behaviour && behaviour->delayMs > 0) {
        QTimer::singleShot(behaviour->delayMs, this, openAnswer(*this, write));
    } else {
        write();
    }
}

void LocalService::acceptWebSocket(HttpServer* server) {
    while (server->hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> owned = server->nextPendingWebSocketConnection();
        QWebSocket* socket = owned.release();
        // The service becomes the owner, so a socket still open at shutdown is deleted with it;
        // one that disconnects earlier is deleted through the connection made below.
        socket->setParent(this);
        const QString path = socket->requestUrl().path(QUrl::FullyEncoded);
        // The opening of this very socket: its handshake key is unique to it, the path is not.
        const QByteArray key = socket->request().rawHeader("Sec-WebSocket-Key");
        Request upgrade;
        for (auto it = _pendingUpgrades.begin(); it != _pendingUpgrades.end(); ++it) {
            if (it->path == path && it->header("Sec-WebSocket-Key") == key) {
                upgrade = *it;
                _pendingUpgrades.erase(it);
                break;
            }
        }
        // No stored opening fits, for example because it was pushed out of the pending list. The
        // request is then rebuilt from the socket's own handshake, with the role taken from the
        // server that accepted it.
        if (upgrade.path.isEmpty()) {
            upgrade.role = server->_role;
            upgrade.method = QStringLiteral("GET");
            upgrade.path = path;
            upgrade.query = QUrlQuery(socket->requestUrl());
            const QNetworkRequest nr = socket->request();
            for (const QByteArray& name : nr.rawHeaderList()) {
                upgrade.headers.append({name, nr.rawHeader(name)});
            }
        }
        logRequest(upgrade);
        const SocketRoute* match = nullptr;
        for (const SocketRoute& r : _socketRoutes) {
            if (r.path == path) {
                match = &r;
                break;
            }
        }
        // Connected before the close and the handler below, so that a disconnect caused by either
        // still deletes the socket.
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        if (!match) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("no such socket"));
            continue;
        }
        match->handler(socket, upgrade);
    }
}

void LocalService::logRequest(const Request& request) {
    // Trimmed in batches, so that a long manual run holds a bounded log at little cost.
    if (_requests.size() >= kMaxLoggedRequests + kMaxLoggedRequests / 4) {
        _requests.erase(_requests.begin(), _requests.end() - qsizetype(kMaxLoggedRequests) + 1);
    }
    _requests.push_back(request);
}

// An empty secret leaves the control routes open. Otherwise `diff` collects the differing bits of
// each byte pair and stays 0 only if all bytes agree.
bool LocalService::controlAllowed(const Request& request) const {
    if (_controlSecret.isEmpty()) {
        return true;
    }
    const QByteArray given = request.header(kControlSecretHeader);
    // Compared in full whatever the first difference, as a secret should be.
    if (given.size() != _controlSecret.size()) {
        return false;
    }
    unsigned char diff = 0;
    for (qsizetype i = 0; i < given.size(); ++i) {
        diff |= uchar(given[i]) ^ uchar(_controlSecret[i]);
    }
    return diff == 0;
}

void LocalService::installControlRoutes() {
    // For a service running as a child process: read the request log, set switches.
    route("GET", "/__control/requests", [this](const Request&) {
        QJsonArray list;
        for (const Request& r : _requests) {
            QJsonObject headers;
            for (const auto& [k, v] : r.headers) {
                // Names are lower-cased so that readers need not know the client's spelling. When
                // a header is repeated, the last value stays in the object.
                headers.insert(QString::fromLatin1(k).toLower(), QString::fromUtf8(v));
            }
            // A role of -1 marks a request that came in on the single port.
            list.append(QJsonObject{{"role", r.role ? static_cast<int>(*r.role) : -1},
                                    {"method", r.method},
                                    {"path", r.path},
                                    {"query", r.query.toString(QUrl::FullyEncoded)},
                                    {"headers", headers},
                                    {"body", QString::fromUtf8(r.body)}});
        }
        return Reply::ok(list);
    });
    // Fields left out keep their neutral values, and a missing path means "*". For example
    // {"path":"/v1/x","status":503,"times":1} turns the next answer for "/v1/x" into a 503 and
    // then disappears.
    route("POST", "/__control/behaviour", [this](const Request& r) {
        const QJsonObject o = r.jsonBody();
        Behaviour b;
        b.delayMs = o.value("delayMs").toInt();
        b.never = o.value("never").toBool();
        b.stallAfterHeaders = o.value("stallAfterHeaders").toBool();
        b.reset = o.value("reset").toBool();
        if (o.contains("status")) {
            b.status = o.value("status").toInt();
        }
        if (o.contains("rawBody")) {
            b.rawBody = o.value("rawBody").toString().toUtf8();
        }
        if (o.contains("envelopeCode")) {
            b.envelopeCode = o.value("envelopeCode").toInt();
        }
        b.times = o.value("times").toInt(-1);
        setBehaviour(o.value("path").toString(QStringLiteral("*")), b);
        return Reply::ok();
    });
    // Answered only once every request taken in before it has been answered (delayed answers
    // included; the never-answered ones excluded): a test's proof that nothing is in flight.
    streamRoute("GET", "/__control/round-trip", [this](const Request&, Responder responder) {
        // Stored before the check, which returns early on an empty list. Even with nothing open,
        // the answer comes from the timer and not from this call.
        state<RoundTrips>().waiting.push_back(std::move(responder));
        answerRoundTripsWhenQuiet(*this);
    });
    route("POST", "/__control/reset", [this](const Request&) {
        // Clears switches and the log only. Answers already held or parked and the per-feature
        // state stay as they are.
        clearBehaviours();
        clearRequests();
        return Reply::ok();
    });
}

}  // namespace vorlen::local
