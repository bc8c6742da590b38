#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <array>
#include <optional>

namespace vorlen {

/// The server deployments, in this order (the position is the value).
enum class AppEnvironment { test = 0, dev = 1, pre = 2, release = 3 };

/// The hosts of one deployment.
struct EnvironmentHosts {
    QString baseHost;       ///< base URL of the HTTP client: scheme, host, trailing "/"
    QString serverHost;     ///< API host: scheme and host, no trailing "/"
    QString socketHost;     ///< sync socket URL, path "/ws"
    QString threeWebHost;   ///< host of in-app web pages, trailing "/"
    QString streamingHost;  ///< speech stream socket URL ("/stream/ws" on the local service)
    /// Origin of object storage uploads ("<origin>/<bucket>/<key>"); empty: the real storage
    /// form, "https://<bucket>.<endpoint>/<key>". A loopback `test` defaults to the local
    /// service's "/oss".
    QString storageHost;

    /// Every role served by the local service on 127.0.0.1:`port` (http and ws).
    [[nodiscard]] static EnvironmentHosts loopback(quint16 port);
    bool operator==(const EnvironmentHosts&) const = default;
};

/// The run environment of this process and the host values of every environment. Hosts are
/// configuration: `environments.json` beside the program or the file named by
/// VORLEN_ENVIRONMENTS; `test` defaults to the local service on 127.0.0.1:8888. A host that is
/// not on the loopback address must be https (wss for sockets); others are refused and logged.
/// The starting environment is chosen at build time and may be overridden with VORLEN_ENV.
class Environment final : public QObject {
    Q_OBJECT

public:
    enum class Role { base, server, socket, threeWeb, streaming, storage };

    /// The process's environment, configured from the process (file and variables) on first use.
    static Environment& instance();

    /// Defaults only (the loopback `test` hosts), starting in `initial`.
    explicit Environment(AppEnvironment initial = AppEnvironment::test, QObject* parent = nullptr);

    [[nodiscard]] static const std::array<AppEnvironment, 4>& all();
    [[nodiscard]] static QString name(AppEnvironment env);
    [[nodiscard]] static std::optional<AppEnvironment> fromName(const QString& name);
    /// The environment this program was built for.
    [[nodiscard]] static AppEnvironment buildDefault();

    /// Reads the configuration file (if present) and VORLEN_ENV.
    void configureFromProcess();
    /// Applies a configuration file: {"test"|"dev"|"pre"|"release": {"baseHost": …, …}}.
    /// False when the file exists but cannot be read or parsed (nothing changes then).
    bool loadConfigFile(const QString& path);
    void loadConfig(const QJsonObject& config);
    /// Replaces the hosts of `env`; refused values are left empty and logged.
    void setHosts(AppEnvironment env, const EnvironmentHosts& hosts);

    [[nodiscard]] AppEnvironment current() const { return _current; }
    /// The hosts of `env`; `test` takes the web and stream hosts of `dev` unless it has its own.
    [[nodiscard]] EnvironmentHosts hosts(AppEnvironment env) const;
    [[nodiscard]] EnvironmentHosts currentHosts() const { return hosts(_current); }
    [[nodiscard]] QString baseHost() const { return currentHosts().baseHost; }
    [[nodiscard]] QString serverHost() const { return currentHosts().serverHost; }
    [[nodiscard]] QString socketHost() const { return currentHosts().socketHost; }
    [[nodiscard]] QString threeWebHost() const { return currentHosts().threeWebHost; }
    [[nodiscard]] QString streamingHost() const { return currentHosts().streamingHost; }
    [[nodiscard]] QString storageHost() const { return currentHosts().storageHost; }

    /// Start-up choice of the environment (any environment).
    void setCurrent(AppEnvironment env);
    /// Run-time switch (the server's review domain): only to an environment whose base, API and
    /// socket hosts are configured and all https/wss. False (and logged) otherwise. Listeners of
    /// currentChanged close and reopen their stores and sockets.
    bool switchTo(AppEnvironment env);
    /// Whether every required host of `env` is configured and https/wss.
    [[nodiscard]] bool isSecure(AppEnvironment env) const;

    /// The normalised host for `role`, or absent when the value is refused.
    [[nodiscard]] static std::optional<QString> validatedHost(Role role, const QString& value);

Q_SIGNALS:
    void currentChanged(vorlen::AppEnvironment now, vorlen::AppEnvironment before);

private:
    [[nodiscard]] const EnvironmentHosts& raw(AppEnvironment env) const {
        return _hosts[static_cast<size_t>(env)];
    }

    std::array<EnvironmentHosts, 4> _hosts;
    AppEnvironment _current;
};

}  // namespace vorlen
