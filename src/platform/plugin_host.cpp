/*
 * Brings plug-ins up and takes them down again through a table of C functions. load() turns a bare
 * file name into an absolute path, resolves the export and passes it to registerPlugin(), which
 * stores a Registrar and calls the plug-in with the C struct inside it. The plug-in calls back
 * into the static entries, which get to the C++ side through host_data. Path and given name share
 * one key space, so a repeated registration ends early as a success. On teardown the messenger is
 * still alive, because it is a child that ~QObject deletes later.
 */
#include "platform/plugin_host.h"

#include "platform/plugin_messenger.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <algorithm>
#include <set>
#include <string>

namespace vorlen::platform {

struct PluginHost::Registrar {
    // Plug-ins get the address of this member, and its host_data points back to the enclosing
    // Registrar, so a Registrar must stay at one address for its whole life.
    VorlenPluginRegistrar abi{};
    PluginHost* host = nullptr;
    QString name;
    // Channels on which this plug-in set a handler and did not remove it; the host's destructor
    // clears them from the messenger.
    std::set<std::string> channels;
    VorlenDestructionCallback onDestroyed = nullptr;
    void* onDestroyedData = nullptr;
};

PluginHost::PluginHost(const QString& applicationDir, QObject* parent)
    : QObject(parent),
      _applicationDir(QDir(applicationDir).absolutePath()),
      _messenger(new PluginMessenger(this)) {}

PluginHost::~PluginHost() {
    // Last registered first, as the plug-ins came up in order.
    for (auto it = _registrars.rbegin(); it != _registrars.rend(); ++it) {
        Registrar& registrar = **it;
        // The callback runs while its registrar and the messenger still work, so a plug-in may
        // remove its own handlers here; the loop below then drops what is left.
        if (registrar.onDestroyed != nullptr)
            registrar.onDestroyed(registrar.onDestroyedData);
        for (const auto& channel : registrar.channels)
            _messenger->setMessageHandler(channel, nullptr, nullptr);
        registrar.channels.clear();
    }
    _registrars.clear();
}

const VorlenPluginHostApi* PluginHost::hostApi() {
    // One table serves all hosts. It holds no host pointer, so an entry learns its host from the
    // handle it is given.
    static const VorlenPluginHostApi api{
        sizeof(VorlenPluginHostApi), VORLEN_PLUGIN_API_VERSION, &PluginHost::setMessageHandlerEntry,
        &PluginMessenger::sendReplyEntry, &PluginHost::setDestructionCallbackEntry};
    return &api;
}

void PluginHost::setMessageHandlerEntry(VorlenPluginRegistrar* handle, const char* channel,
                                        VorlenMessageHandler handler, void* userData) {
    if (handle == nullptr || channel == nullptr)
        return;
    auto* registrar = static_cast<Registrar*>(handle->host_data);
    const std::string name(channel);
    registrar->host->_messenger->setMessageHandler(name, handler, userData);
    // Mirrors what the messenger now holds: a null handler removed the channel there, so its name
    // goes here too. Setting a channel twice keeps one name.
    if (handler != nullptr) {
        registrar->channels.insert(name);
    } else {
        registrar->channels.erase(name);
    }
}

void PluginHost::setDestructionCallbackEntry(VorlenPluginRegistrar* handle,
                                             VorlenDestructionCallback callback, void* userData) {
    if (handle == nullptr)
        return;
    auto* registrar = static_cast<Registrar*>(handle->host_data);
    // Only the latest callback is kept; a null one cancels the earlier.
    registrar->onDestroyed = callback;
    registrar->onDestroyedData = userData;
}

bool PluginHost::isRegistered(const QString& name) const {
    return std::any_of(_registrars.begin(), _registrars.end(),
                       [&](const auto& r) { return r->name == name; });
}

PluginLoadResult PluginHost::registerPlugin(const QString& name,
                                            VorlenPluginRegisterFunction registerFunction) {
    if (registerFunction == nullptr)
        return {QStringLiteral("no registration function for %1").arg(name)};
    // An empty result means success, so a second registration reports ok without calling the
    // plug-in again.
    if (isRegistered(name))
        return {};
    auto registrar = std::make_unique<Registrar>();
    registrar->abi = VorlenPluginRegistrar{sizeof(VorlenPluginRegistrar), VORLEN_PLUGIN_API_VERSION,
                                           hostApi(), registrar.get()};
    registrar->host = this;
    registrar->name = name;
    Registrar* raw = registrar.get();
    // Stored before the plug-in is called, so isRegistered() is already true during the call. The
    // vector may grow later without moving the Registrar, since it holds pointers; raw is taken
    // first because the move empties the unique_ptr.
    _registrars.push_back(std::move(registrar));
    registerFunction(&raw->abi);
    return {};
}

PluginLoadResult PluginHost::load(const QString& fileName, const QByteArray& exportName) {
    // A bare name only: a separator or a dot-dot part could lead out of the application folder.
    const bool bare = !fileName.isEmpty() && fileName != QLatin1String(".") &&
                      fileName != QLatin1String("..") && !fileName.contains(QLatin1Char('/')) &&
                      !fileName.contains(QLatin1Char('\\'));
    if (!bare)
        return {QStringLiteral("not a bare library file name: %1").arg(fileName)};
    const QFileInfo file(QDir(_applicationDir).filePath(fileName));
    if (!file.isFile())
        return {QStringLiteral("no library %1 in %2").arg(fileName, _applicationDir)};
    const QString path = file.absoluteFilePath();
    // Uses the same absolute path that registerPlugin() stores as the name, so a known library is
    // neither loaded nor resolved again.
    if (isRegistered(path))
        return {};

    auto library = std::make_unique<QLibrary>(path);
    if (!library->load())
        return {QStringLiteral("cannot load %1: %2").arg(path, library->errorString())};
    auto registerFunction =
        reinterpret_cast<VorlenPluginRegisterFunction>(library->resolve(exportName.constData()));
    if (registerFunction == nullptr) {
        const QString error =
            QStringLiteral("%1 has no export %2").arg(path, QString::fromLatin1(exportName));
        // Unloaded by hand, because destroying a QLibrary leaves its library loaded.
        library->unload();
        return {error};
    }
    _libraries.push_back(std::move(library));
    return registerPlugin(path, registerFunction);
}

// For "nabrix_plugin" this gives "nabrix_plugin.dll" on Windows and "libnabrix_plugin.so"
// elsewhere.
QString PluginHost::libraryFileName(const QString& baseName) {
#ifdef Q_OS_WIN
    return baseName + QStringLiteral(".dll");
#else
    return QStringLiteral("lib") + baseName + QStringLiteral(".so");
#endif
}

}  // namespace vorlen::platform
