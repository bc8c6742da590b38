#pragma once

#include "platform/plugin_api/vorlen_plugin_api.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QLibrary;

namespace vorlen::platform {

class PluginMessenger;

/// The outcome of loading or registering one plug-in; `error` is set when it failed.
struct PluginLoadResult {
    std::optional<QString> error;
    [[nodiscard]] bool ok() const { return !error.has_value(); }
};

/// Loads native plug-ins of one window and owns their registrars and the window's messenger.
/// Libraries come only from the application folder, by absolute path; no search path is used.
class PluginHost final : public QObject {
    Q_OBJECT
public:
    explicit PluginHost(const QString& applicationDir, QObject* parent = nullptr);
    /// Destroys every registrar (each plug-in's destruction callback runs once), then the handlers.
    ~PluginHost() override;

    /// Loads `fileName` (a bare file name inside the application folder), resolves `exportName`
    /// and calls it once with a new registrar. Loading the same library again does nothing.
    [[nodiscard]] PluginLoadResult load(const QString& fileName, const QByteArray& exportName);

    /// Registers a plug-in linked into the program under `name`; a name is registered once.
    [[nodiscard]] PluginLoadResult registerPlugin(const QString& name,
                                                  VorlenPluginRegisterFunction registerFunction);

    [[nodiscard]] PluginMessenger* messenger() const { return _messenger; }
    [[nodiscard]] QString applicationDir() const { return _applicationDir; }
    [[nodiscard]] bool isRegistered(const QString& name) const;

    /// "libNAME.so" here, "NAME.dll" on Windows.
    [[nodiscard]] static QString libraryFileName(const QString& baseName);

    /// The program's host over its own folder, created on first use with the program's plug-ins.
    static PluginHost& application();

private:
    struct Registrar;
    static void setMessageHandlerEntry(VorlenPluginRegistrar* registrar, const char* channel,
                                       VorlenMessageHandler handler, void* userData);
    static void setDestructionCallbackEntry(VorlenPluginRegistrar* registrar,
                                            VorlenDestructionCallback callback, void* userData);
    static const VorlenPluginHostApi* hostApi();

    QString _applicationDir;
    PluginMessenger* _messenger = nullptr;
    std::vector<std::unique_ptr<Registrar>> _registrars;
    std::vector<std::unique_ptr<QLibrary>> _libraries;  // never unloaded: plug-in code may still run
};

}  // namespace vorlen::platform
