/*
 * Resolves which server URLs each of the four deployments uses and which deployment the process is
 * running in. Values reach the per-environment table through setHosts(), which checks and
 * normalises each one. Reads go through hosts(), which fills the gaps of `test` in a copy and
 * leaves the table as it was configured. At start-up configureFromProcess() loads the hosts first
 * and picks the environment second; later changes go through switchTo(), which demands secure
 * hosts before it hands over to setCurrent() and its signal.
 */
#include "foundation/environment.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QUrl>

#include "foundation/local_log.h"

#ifndef VORLEN_BUILD_ENV
#define VORLEN_BUILD_ENV "test"
#endif

namespace vorlen {

namespace {

constexpr quint16 kLocalServicePort = 8888;

bool isLoopbackHost(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isSocketRole(Environment::Role role) {
    return role == Environment::Role::socket || role == Environment::Role::streaming;
}

QString roleName(Environment::Role role) {
    switch (role) {
        case Environment::Role::base:
            return QStringLiteral("baseHost");
        case Environment::Role::server:
            return QStringLiteral("serverHost");
        case Environment::Role::socket:
            return QStringLiteral("socketHost");
        case Environment::Role::threeWeb:
            return QStringLiteral("threeWebHost");
        case Environment::Role::streaming:
            return QStringLiteral("streamingHost");
        case Environment::Role::storage:
            return QStringLiteral("storageHost");
    }
    return {};
}

// An empty value means "not configured" and passes silently; only a value that was given and
// refused is logged. Both end as an empty string, so readers need to test for just one unset
// state.
QString validatedOrEmpty(Environment::Role role, const QString& value, AppEnvironment env) {
    if (value.isEmpty()) {
        return {};
    }
    if (auto host = Environment::validatedHost(role, value)) {
        return *host;
    }
    LogUtils::w(QStringLiteral("Environment: refused %1 of %2 (%3): non-loopback hosts must be https/wss")
                    .arg(roleName(role), Environment::name(env), value));
    return {};
}

}  // namespace

// The slashes follow the normal form validatedHost() produces: base and web end in "/", the server
// does not. The sixth field, storageHost, is left empty here, and hosts() derives it from
// serverHost for `test`.
EnvironmentHosts EnvironmentHosts::loopback(quint16 port) {
    const QString http = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const QString ws = QStringLiteral("ws://127.0.0.1:%1").arg(port);
    return EnvironmentHosts{http + QLatin1Char('/'), http, ws + QStringLiteral("/ws"),
                            http + QLatin1Char('/'), ws + QStringLiteral("/stream/ws")};
}

// Built once, on the first call, and never deleted, so references stay valid until the process
// ends. Configuration runs inside the initialiser of the static, so nothing called from
// configureFromProcess() may call instance() again.
Environment& Environment::instance() {
    static Environment* env = [] {
        auto* created = new Environment(buildDefault());
        created->configureFromProcess();
        return created;
    }();
    return *env;
}

Environment::Environment(AppEnvironment initial, QObject* parent) : QObject(parent), _current(initial) {
    // The web and stream hosts of test stay unset: hosts() lends those of dev, else loopback.
    EnvironmentHosts& test = _hosts[static_cast<size_t>(AppEnvironment::test)];
    test = EnvironmentHosts::loopback(kLocalServicePort);
    test.threeWebHost.clear();
    test.streamingHost.clear();
}

const std::array<AppEnvironment, 4>& Environment::all() {
    static const std::array<AppEnvironment, 4> order{AppEnvironment::test, AppEnvironment::dev,
                                                     AppEnvironment::pre, AppEnvironment::release};
    return order;
}

QString Environment::name(AppEnvironment env) {
    switch (env) {
        case AppEnvironment::test:
            return QStringLiteral("test");
        case AppEnvironment::dev:
            return QStringLiteral("dev");
        case AppEnvironment::pre:
            return QStringLiteral("pre");
        case AppEnvironment::release:
            return QStringLiteral("release");
    }
    return {};
}

// Surrounding blanks and letter case are ignored, so " Dev " gives dev. An empty or unknown name
// gives nullopt, and each caller chooses its own fallback.
std::optional<AppEnvironment> Environment::fromName(const QString& name) {
    for (AppEnvironment env : all()) {
        if (Environment::name(env) == name.trimmed().toLower()) {
            return env;
        }
    }
    return std::nullopt;
}

AppEnvironment Environment::buildDefault() {
    return fromName(QStringLiteral(VORLEN_BUILD_ENV)).value_or(AppEnvironment::test);
}

// Checks one value and returns its normal form. The port and path are kept, but credentials, a
// query or a fragment cause refusal, since callers append paths to these strings.
std::optional<QString> Environment::validatedHost(Role role, const QString& value) {
    const QUrl url(value.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() ||
        url.hasFragment()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    const bool loopback = isLoopbackHost(url.host());
    const QString secure = isSocketRole(role) ? QStringLiteral("wss") : QStringLiteral("https");
    const QString plain = isSocketRole(role) ? QStringLiteral("ws") : QStringLiteral("http");
    if (scheme != secure && !(loopback && scheme == plain)) {
        return std::nullopt;
    }
    QString text = url.toString(QUrl::FullyEncoded);
    switch (role) {
        case Role::base:
        case Role::threeWeb:
            return text.endsWith(QLatin1Char('/')) ? text : text + QLatin1Char('/');
        case Role::server:
        case Role::storage:
            // A path ending in "/api//" becomes "/api". The loop cannot reach the slashes after
            // the scheme, because an empty host was refused above.
            while (text.endsWith(QLatin1Char('/'))) {
                text.chop(1);
            }
            return text;
        case Role::socket:
        case Role::streaming:
            return text;
    }
    return std::nullopt;
}

// Overwrites all six values, each checked on its own: one refused host ends up empty, replacing
// what was there, while the others are still stored. No signal is sent, so listeners of
// currentChanged do not hear of new hosts.
void Environment::setHosts(AppEnvironment env, const EnvironmentHosts& hosts) {
    EnvironmentHosts& target = _hosts[static_cast<size_t>(env)];
    target.baseHost = validatedOrEmpty(Role::base, hosts.baseHost, env);
    target.serverHost = validatedOrEmpty(Role::server, hosts.serverHost, env);
    target.socketHost = validatedOrEmpty(Role::socket, hosts.socketHost, env);
    target.threeWebHost = validatedOrEmpty(Role::threeWeb, hosts.threeWebHost, env);
    target.streamingHost = validatedOrEmpty(Role::streaming, hosts.streamingHost, env);
    target.storageHost = validatedOrEmpty(Role::storage, hosts.storageHost, env);
}

// Starts from the stored values, not from hosts(), so that addresses `test` merely borrows from
// `dev` are not written into it as its own. Environments that are absent or not objects are
// skipped.
void Environment::loadConfig(const QJsonObject& config) {
    for (AppEnvironment env : all()) {
        const QJsonValue entry = config.value(name(env));
        if (!entry.isObject()) {
            continue;
        }
        const QJsonObject o = entry.toObject();
        // Roles the file leaves out keep their current (default) values.
        EnvironmentHosts hosts = raw(env);
        // Only a string replaces the current value; a number or null leaves it alone. An empty
        // string does count and clears the host.
        const auto take = [&o](const char* key, QString& field) {
            if (o.value(QLatin1String(key)).isString()) {
                field = o.value(QLatin1String(key)).toString();
            }
        };
        take("baseHost", hosts.baseHost);
        take("serverHost", hosts.serverHost);
        take("socketHost", hosts.socketHost);
        take("threeWebHost", hosts.threeWebHost);
        take("streamingHost", hosts.streamingHost);
        take("storageHost", hosts.storageHost);
        setHosts(env, hosts);
    }
}

bool Environment::loadConfigFile(const QString& path) {
    QFile file(path);
    // The file is optional, so a missing one is a success and the defaults stay in force.
    if (!file.exists()) {
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        LogUtils::e(QStringLiteral("Environment: cannot read ") + path);
        return false;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // Covers both a parse error, which yields a null document, and valid JSON whose top level is
    // something else, such as an array.
    if (!doc.isObject()) {
        LogUtils::e(
            QStringLiteral("Environment: %1 is not a JSON object (%2)").arg(path, error.errorString()));
        return false;
    }
    loadConfig(doc.object());
    return true;
}

void Environment::configureFromProcess() {
    QString path = qEnvironmentVariable("VORLEN_ENVIRONMENTS");
    // The default path needs the application object. If this runs before one exists and
    // VORLEN_ENVIRONMENTS is unset, no file is read.
    if (path.isEmpty() && QCoreApplication::instance() != nullptr) {
        path = QCoreApplication::applicationDirPath() + QStringLiteral("/environments.json");
    }
    if (!path.isEmpty()) {
        loadConfigFile(path);
    }
    // Comes after the hosts are loaded, so a listener of currentChanged already finds the
    // configured values. setCurrent() is used because switchTo() would refuse the plain http and
    // ws defaults of `test`.
    const QString requested = qEnvironmentVariable("VORLEN_ENV");
    if (!requested.isEmpty()) {
        if (auto env = fromName(requested)) {
            setCurrent(*env);
        } else {
            LogUtils::w(QStringLiteral("Environment: unknown VORLEN_ENV \"%1\", staying in %2")
                            .arg(requested, name(_current)));
        }
    }
    if (currentHosts().serverHost.isEmpty()) {
        LogUtils::w(QStringLiteral("Environment: no hosts configured for ") + name(_current));
    }
}

// Borrowing happens at each read, so a later change to the hosts of `dev` shows up in `test` at
// once, and the order in which the two are configured does not matter.
EnvironmentHosts Environment::hosts(AppEnvironment env) const {
    EnvironmentHosts result = raw(env);
    if (env == AppEnvironment::test) {
        const EnvironmentHosts& dev = raw(AppEnvironment::dev);
        const EnvironmentHosts local = EnvironmentHosts::loopback(kLocalServicePort);
        if (result.threeWebHost.isEmpty()) {
            result.threeWebHost = dev.threeWebHost.isEmpty() ? local.threeWebHost : dev.threeWebHost;
        }
        if (result.streamingHost.isEmpty()) {
            result.streamingHost = dev.streamingHost.isEmpty() ? local.streamingHost : dev.streamingHost;
        }
        // The local service keeps uploads under "/oss" of its own host.
        if (result.storageHost.isEmpty() && !result.serverHost.isEmpty() &&
            isLoopbackHost(QUrl(result.serverHost).host())) {
            // serverHost is kept without a trailing "/", so port 8888 gives an origin ending in
            // ":8888/oss" with a single slash.
            result.storageHost = result.serverHost + QStringLiteral("/oss");
        }
    }
    return result;
}

void Environment::setCurrent(AppEnvironment env) {
    if (env == _current) {
        return;
    }
    const AppEnvironment before = _current;
    // Stored before the signal, so that slots calling current() or currentHosts() see the new
    // environment; the old one travels as the second argument.
    _current = env;
    Q_EMIT currentChanged(env, before);
}

// Only the base, server and socket hosts count; web, stream and storage hosts may be empty or
// plain. The loopback defaults of `test` therefore give false.
bool Environment::isSecure(AppEnvironment env) const {
    const EnvironmentHosts h = hosts(env);
    const auto secure = [](const QString& url, const char* scheme) {
        return !url.isEmpty() && QUrl(url).scheme().toLower() == QLatin1String(scheme);
    };
    return secure(h.baseHost, "https") && secure(h.serverHost, "https") && secure(h.socketHost, "wss");
}

bool Environment::switchTo(AppEnvironment env) {
    // Asking for the current environment succeeds without the host check and without a signal.
    if (env == _current) {
        return true;
    }
    if (!isSecure(env)) {
        LogUtils::w(QStringLiteral("Environment: refused switch to %1: hosts missing or not https/wss")
                        .arg(name(env)));
        return false;
    }
    setCurrent(env);
    return true;
}

}  // namespace vorlen
