/*
 * Owns one window's database objects and gives access to the services shared by the whole process,
 * which it does not own. makeCurrent() publishes this object and its stores for code that reaches
 * them through static accessors, and the destructor withdraws them. When the environment switches,
 * the stores are closed but the objects stay, so references to them remain valid.
 */
#include "shell/app_services.h"

#include "db/db_manager.h"
#include "db/folder/folder_helper.h"
#include "db/note_store_reader.h"
#include "db/typed/vl_database.h"
#include "foundation/app_storage_util.h"
#include "foundation/clock.h"
#include "foundation/dialog_presenter.h"
#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "foundation/local_log.h"
#include "foundation/toast_notifier.h"
#include "sync/socket_manager_util.h"
#include "sync/socket_stream_manager_util.h"
#include "transfer/download_manager.h"
#include "transfer/upload_manager.h"

namespace vorlen {

namespace {

// Returns a reference to the pointer itself, so that makeCurrent() and the destructor can assign
// through it.
AppServices*& currentServices() {
    static AppServices* services = nullptr;
    return services;
}

}  // namespace

// Members are built in the order of their declaration: the folder and the environment come first
// because the stores need them, and the note store before the typed store and the reader, which
// refer to it. The environment is settled here, while a missing clock or presenter stays null and
// is looked up at each call.
AppServices::AppServices(AppServicesConfig config, QObject* parent)
    : QObject(parent),
      _dataFolder(std::move(config.dataFolder)),
      _environment(config.environment ? config.environment : &Environment::instance()),
      _clock(config.clock),
      _toasts(config.toasts),
      _dialogs(config.dialogs),
      _noteStore(std::make_unique<db::DBManager>(_dataFolder, _environment)),
      _typedStore(std::make_unique<db::VLDatabase>(*_noteStore)),
      _folderStore(std::make_unique<db::FolderHelper>(_dataFolder, *_environment)),
      _noteStoreReader(std::make_unique<db::NoteStoreReader>(*_noteStore)) {
    // The stores keep the file they opened until closed; a switch must not leave this window
    // writing the old deployment's notes.
    connect(_environment, &Environment::currentChanged, this,
            [this](AppEnvironment now, AppEnvironment before) {
                LogUtils::i(QStringLiteral("环境切换，重新打开数据库: %1 -> %2")
                                .arg(Environment::name(before), Environment::name(now)));
                closeStores();
            });
}

AppServices::~AppServices() {
    // If another object has been made current since, its pointers must stay. Otherwise they are
    // cleared before the stores close, so the accessors no longer lead to stores about to be
    // destroyed.
    if (currentServices() == this) {
        currentServices() = nullptr;
        db::FolderHelper::setCurrent(nullptr);
        db::VLDatabase::setCurrent(nullptr);
        db::DBManager::setCurrent(nullptr);
    }
    closeStores();
}

void AppServices::makeCurrent() {
    currentServices() = this;
    db::DBManager::setCurrent(_noteStore.get());
    db::VLDatabase::setCurrent(_typedStore.get());
    db::FolderHelper::setCurrent(_folderStore.get());
}

AppServices* AppServices::current() {
    return currentServices();
}

KeyValueStore& AppServices::keyValueStore() const {
    return AppStorageUtil::store();
}

DioManager& AppServices::apiClient() const {
    return DioManager::getInstance();
}

SocketManagerUtil& AppServices::syncSocket() const {
    return SocketManagerUtil::instance();
}

SocketStreamManagerUtil& AppServices::streamSocket() const {
    return SocketStreamManagerUtil::instance();
}

UploadManager& AppServices::uploads() const {
    return UploadManager::instance();
}

DownloadManager& AppServices::downloads() const {
    return DownloadManager::instance();
}

Clock& AppServices::clock() const {
    return _clock ? *_clock : Clock::instance();
}

ToastNotifier* AppServices::toasts() const {
    return _toasts ? _toasts : ToastNotifier::instance();
}

DialogPresenter* AppServices::dialogs() const {
    return _dialogs ? _dialogs : DialogPresenter::instance();
}

// The typed store works on the note store and has no close of its own here. Called on an
// environment switch and again from the destructor, so it can run more than once on the same
// stores.
void AppServices::closeStores() {
    _folderStore->database().close();
    _noteStore->close();
}

}  // namespace vorlen
