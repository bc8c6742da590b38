#pragma once
// The signed-in window as the program composes it, for the benchmarks that drive it: a private
// home, the local service on 127.0.0.1, user "u1" over a store of generated notes, and the shell
// with the notes page started.
#include <QJsonObject>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

#include "account/user_info_manager.h"
#include "app/notes_page_wiring.h"
#include "bench_corpus.h"
#include "db/db_manager.h"
#include "foundation/app_storage_util.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/connectivity/reachability_checker.h"
#include "foundation/data_paths.h"
#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "local_service/local_service.h"
#include "shell/ui/app_shell.h"

namespace vorlen::bench {

/// This machine reaches only 127.0.0.1: the network is reported up.
class NetworkUp final : public ReachabilityChecker {
public:
    void start() override { Q_EMIT statusChanged(true); }
    void stop() override {}
    QCoro::Task<bool> hasConnection() override { co_return true; }
};

class ComposedWindow {
public:
    /// Where the service answers. By default on the UI thread, beside the window; a benchmark that
    /// times the UI thread's turns gives it a thread of its own, as a server's work is never on
    /// the program's UI thread.
    enum class ServiceOn { uiThread, ownThread };

    /// Signs "u1" in over `notes` generated notes and starts the shell; the caller sizes and shows
    /// the window. `serve` fills the service before the window asks it anything.
    void start(int notes, const std::function<void(local::LocalService&)>& serve = {},
               ServiceOn on = ServiceOn::uiThread) {
        home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", home->path().toUtf8());
        for (const char* xdg : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            qunsetenv(xdg);
        }
        quint16 port = 0;
        const auto makeService = [&] {
            service = std::make_unique<local::LocalService>();
            port = service->listen(0);
            if (serve) {
                serve(*service);
            }
        };
        if (on == ServiceOn::ownThread) {
            _serviceThread = std::make_unique<QThread>();
            _serviceThread->start();
            _serviceContext = std::make_unique<QObject>();
            _serviceContext->moveToThread(_serviceThread.get());
            QMetaObject::invokeMethod(_serviceContext.get(), makeService, Qt::BlockingQueuedConnection);
        } else {
            makeService();
        }
        Environment::instance().setHosts(AppEnvironment::test, EnvironmentHosts::loopback(port));
        Environment::instance().setCurrent(AppEnvironment::test);
        DioManager::getInstance().setBaseUrl(Environment::instance().baseHost());
        {
            db::DBManager store(DataPaths::dataDir(), nullptr);
            store.setEnvironment(QStringLiteral("test"));
            fillCorpus(*store.myDB(), "u1", notes);
            store.close();
        }
        AppStorageUtil::init();
        users = std::make_unique<UserInfoManager>();
        UserInfoManager::setInstance(users.get());
        users->saveUserInfo(UserInfo::fromJson(QJsonObject{{"user_id", "u1"},
                                                           {"id", 12},
                                                           {"username", QStringLiteral("小明")},
                                                           {"token", QStringLiteral("token-ok")}})
                                .value());
        shell = std::make_unique<AppShell>();
        shell->setTrayAvailable([] { return false; });
        shell->setQuitHandler([] {});
        installNotesPage(*shell);
        shell->start();
        ConnectivityManager::getInstance().initListen(&_network);
    }

    /// Ends it in the order the program does, while the application still stands.
    void stop() {
        shell.reset();
        ConnectivityManager::getInstance().initListen(nullptr);
        UserInfoManager::setInstance(nullptr);
        users.reset();
        AppStorageUtil::close();
        if (_serviceThread) {
            // Its sockets and server are destroyed on the thread they live on.
            QMetaObject::invokeMethod(
                _serviceContext.get(), [this] { service.reset(); }, Qt::BlockingQueuedConnection);
            _serviceThread->quit();
            _serviceThread->wait();
            _serviceContext.reset();
            _serviceThread.reset();
        }
        service.reset();
    }

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<local::LocalService> service;
    std::unique_ptr<UserInfoManager> users;
    std::unique_ptr<AppShell> shell;

private:
    NetworkUp _network;
    std::unique_ptr<QThread> _serviceThread;
    std::unique_ptr<QObject> _serviceContext;
};

}  // namespace vorlen::bench
