#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace vorlen {

class Clock;
class DialogPresenter;
class DioManager;
class DownloadManager;
class Environment;
class KeyValueStore;
class SocketManagerUtil;
class SocketStreamManagerUtil;
class ToastNotifier;
class UploadManager;

namespace db {
class DBManager;
class FolderHelper;
class NoteStoreReader;
class VLDatabase;
}  // namespace db

/// What the composition root builds the window's services from. Only the data folder is
/// required; every other entry left empty is the process's own service.
struct AppServicesConfig {
    /// The folder of the store files (the data folder "tavo" under HOME in the program).
    QString dataFolder;
    /// The run environment with its hosts; it picks the store files and the sockets' hosts.
    Environment* environment = nullptr;
    Clock* clock = nullptr;
    ToastNotifier* toasts = nullptr;
    DialogPresenter* dialogs = nullptr;
};

/// The services of one window: the note store, its typed view and the folder store over the
/// files of the data folder, named after the current run environment and reopened when the
/// environment switches, plus the key-value store, API client, sockets, transfers, clock and
/// presenters. A class takes what it uses from here through its constructor.
class AppServices final : public QObject {
    Q_OBJECT

public:
    explicit AppServices(AppServicesConfig config, QObject* parent = nullptr);
    ~AppServices() override;
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    /// Makes the inherited `instance()` accessors of the stores answer this object's stores.
    void makeCurrent();
    /// The services made current last, nullptr when none is.
    [[nodiscard]] static AppServices* current();

    [[nodiscard]] const QString& dataFolder() const { return _dataFolder; }
    [[nodiscard]] Environment& environment() const { return *_environment; }
    [[nodiscard]] db::DBManager& noteStore() const { return *_noteStore; }
    [[nodiscard]] db::VLDatabase& typedStore() const { return *_typedStore; }
    [[nodiscard]] db::FolderHelper& folderStore() const { return *_folderStore; }
    /// The note store's read-only connection for statements too slow for the UI thread.
    [[nodiscard]] db::NoteStoreReader& noteStoreReader() const { return *_noteStoreReader; }
    [[nodiscard]] KeyValueStore& keyValueStore() const;
    [[nodiscard]] DioManager& apiClient() const;
    [[nodiscard]] SocketManagerUtil& syncSocket() const;
    [[nodiscard]] SocketStreamManagerUtil& streamSocket() const;
    [[nodiscard]] UploadManager& uploads() const;
    [[nodiscard]] DownloadManager& downloads() const;
    /// The given clock and presenters, else the process's (read at each call: the window
    /// installs its presenters after the services are built).
    [[nodiscard]] Clock& clock() const;
    /// nullptr when no toast presenter is installed (toasts are then dropped).
    [[nodiscard]] ToastNotifier* toasts() const;
    [[nodiscard]] DialogPresenter* dialogs() const;

    /// Closes the three stores; the next statement opens the files of the current environment.
    void closeStores();

private:
    QString _dataFolder;
    Environment* _environment = nullptr;
    Clock* _clock = nullptr;
    ToastNotifier* _toasts = nullptr;
    DialogPresenter* _dialogs = nullptr;
    std::unique_ptr<db::DBManager> _noteStore;
    std::unique_ptr<db::VLDatabase> _typedStore;
    std::unique_ptr<db::FolderHelper> _folderStore;
    // After the store: it reads the store's file and stops before the store closes.
    std::unique_ptr<db::NoteStoreReader> _noteStoreReader;
};

}  // namespace vorlen
