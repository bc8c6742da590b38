/*
 * Fetches the folder list over HTTP, decodes it and swaps it for the user's local rows.
 * initFolders() is the entry: it holds the busy flag and turns standard exceptions into false,
 * while pullAndStore() does the work. Network and decoding steps come before the transaction, so a
 * failure there returns with the rows untouched. Both coroutines keep a weak reference to _life
 * and test it after their await, because the object may be destroyed while the reply is pending.
 */
#include "sync/handlers/folder_initializer.h"

#include <QJsonArray>
#include <QUrlQuery>

#include "db/folder/folder_helper.h"
#include "db/proto/proto_codec.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/environment.h"
#include "foundation/event_bus.h"
#include "foundation/event_names.h"
#include "foundation/http/dio_manager.h"
#include "foundation/local_log.h"
#include "sync/handlers/folder_send_sync.h"

namespace vorlen {

namespace {

// The pull's envelope counts as a success with the API's success codes.
bool isSuccessCode(quint32 code) {
    return code == 200 || code == 100;
}

}  // namespace

FolderInitializer& FolderInitializer::instance() {
    // Built on the first call and shared after that. Other instances have their own busy flag, so
    // the limit of one pull holds per object.
    static FolderInitializer initializer(DioManager::getInstance(), db::FolderHelper::instance(),
                                         [] { return ConnectivityManager::getInstance().isConnected(); });
    return initializer;
}

FolderInitializer::FolderInitializer(DioManager& dio, db::FolderHelper& helper,
                                     std::function<bool()> reachable)
    : _dio(dio), _helper(helper), _reachable(std::move(reachable)) {}

QCoro::Task<bool> FolderInitializer::initFolders() {
    // A second caller gets false at once; it doesn't wait for the running pull or share its
    // result.
    if (_busy) {
        LogUtils::w(QStringLiteral("文件夹初始化正在进行，忽略本次请求"));
        co_return false;
    }
    _busy = true;
    const std::weak_ptr<int> life = _life;
    bool ok = false;
    try {
        ok = co_await pullAndStore();
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("初始化文件夹异常: ") + QString::fromUtf8(e.what()));
        ok = false;
    }
    // Tested before _busy is written: with the object gone, that write would hit freed memory.
    if (life.expired()) {
        co_return false;
    }
    _busy = false;
    co_return ok;
}

QCoro::Task<bool> FolderInitializer::pullAndStore() {
    if (!_reachable()) {
        LogUtils::e(QStringLiteral("网络不可用，跳过文件夹初始化"));
        co_return false;
    }
    const std::weak_ptr<int> life = _life;
    auto pulling = _dio.getProtobufBytes(
        Environment::instance().serverHost() + QStringLiteral("/v1/pull/folder"), QUrlQuery(),
        /*droppable=*/false);  // the catch-up after a reconnect pulls notes, not folders
    const auto body = co_await std::move(pulling);
    if (life.expired()) {
        // The page that owned this pull went meanwhile, and with it the store it wrote to.
        co_return false;
    }
    if (!body) {
        LogUtils::e(QStringLiteral("文件夹拉取失败：无响应"));
        co_return false;
    }
    // The reply is an envelope whose data field holds another serialized message, the FolderList,
    // so each layer is parsed and checked on its own.
    const auto response = db::ProtoCodec::fromBuffer<response::Response>(body->first);
    if (!response || !isSuccessCode(response->code())) {
        LogUtils::e(QStringLiteral("文件夹拉取失败：响应无法解析或返回错误码 %1")
                        .arg(response ? int(response->code()) : -1));
        co_return false;
    }
    const auto list =
        db::ProtoCodec::fromBuffer<folder::FolderList>(QByteArray::fromStdString(response->data()));
    if (!list) {
        LogUtils::e(QStringLiteral("文件夹拉取失败：文件夹列表无法解析"));
        co_return false;
    }
    LogUtils::i(QStringLiteral("服务器返回文件夹数据：%1条").arg(list->folder_size()));
    // An exception here goes to the catch in initFolders(), before any row is deleted.
    const qint64 user = db::FolderHelper::currentUserOrThrow();
    QList<QJsonObject> maps;
    maps.reserve(list->folder_size());
    for (const auto& f : list->folder()) {
        QJsonObject map = db::ProtoCodec::toJson(f);
        map.insert("userId", user);
        maps.append(map);
    }
    // An empty list is a valid answer and leaves the user with no folders. If one of three folders
    // is rejected, two are stored and the result is still true.
    const bool stored = _helper.transaction([&] {
        _helper.deleteAllUserFolders(user);
        if (maps.isEmpty()) {
            LogUtils::i(QStringLiteral("服务器没有文件夹数据"));
            return true;
        }
        // Row by row: one folder that cannot be stored is skipped, the others still land.
        int stored = 0;
        for (const QJsonObject& map : maps) {
            if (_helper.batchInsertFolders({map})) {
                ++stored;
            } else {
                LogUtils::e(QStringLiteral("文件夹数据无效，已跳过: id=%1 uniqueId_length=%2")
                                .arg(map.value("id").toVariant().toString())
                                .arg(map.value("uniqueId").toString().size()));
            }
        }
        LogUtils::i(QStringLiteral("文件夹数据初始化成功，共插入%1条记录").arg(stored));
        return true;
    });
    if (!stored) {
        co_return false;
    }
    // Reached just after a successful replacement; the event comes last, once the new rows are in
    // place.
    FolderSendSync::syncOfflineFolders(_reachable());
    emitEvent(bus::folderInitComplete);
    co_return true;
}

}  // namespace vorlen
