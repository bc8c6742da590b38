/*
 * Connects pushed note changes to the signed-in user's data and to handlers installed at run time.
 * URL signing, the user record and the thumbnail lookup go straight to shared singletons, while
 * parsing and batch updates go through replaceable callbacks that may be unset.
 */
#include "shell/session_note_sync_services.h"

#include "account/user_info_manager.h"
#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "transfer/oss_token_manager.h"

namespace vorlen {

QCoro::Task<std::optional<QString>> SessionNoteSyncServices::signedUrl(const QString& path) {
    // Copied into the coroutine frame, because the referenced string may be gone once the
    // coroutine has suspended.
    const QString key = path;
    if (key.isEmpty()) {
        co_return std::nullopt;
    }
    co_return co_await OssTokenManager::instance().getOssUrl(key);
}

// An absent value leaves that field as it was, while a present but empty string is written.
// Returns false, saving nothing, when there is no user record.
bool SessionNoteSyncServices::updateUserInfo(const std::optional<QString>& avatar,
                                             const std::optional<QString>& name) {
    UserInfoManager& users = UserInfoManager::instance();
    std::optional<UserInfo> user = users.getUserInfo();
    if (!user) {
        return false;
    }
    if (avatar) {
        user->setAvatar(*avatar);
    }
    if (name) {
        user->setUsername(*name);
    }
    users.saveUserInfo(*user);
    return true;
}

QString SessionNoteSyncServices::getVideoThumbnail(const QString& uniqueId) {
    const auto rows = db::DBManager::instance().select(
        QStringLiteral(
            "SELECT videothumnnail FROM TABLE_SEARCH_VIDEOTHUMNNAIL WHERE userId = ? AND unique_id = ? "
            "LIMIT 1"),
        {db::DbCurrentUser::currentUserId(), uniqueId});
    // A failed query and a missing row both give an empty string.
    if (!rows || rows->isEmpty()) {
        return {};
    }
    return rows->first().value(QStringLiteral("videothumnnail")).toString();
}

QCoro::Task<std::optional<ContentBean>> SessionNoteSyncServices::syncParse(const QJsonObject& payload,
                                                                           qint64 pushTime) {
    if (!_syncParse) {
        co_return std::nullopt;
    }
    const SyncParseHandler handler = _syncParse;  // the handler may be replaced while it runs
    // Like the handler copy, this keeps the data alive across the await. Destroying a handler's
    // closure while its coroutine runs would invalidate its captures.
    const QJsonObject content = payload;
    auto applying = handler(content, pushTime);
    co_return co_await std::move(applying);
}

void SessionNoteSyncServices::batchSelectUpdate(const QStringList& uniqueIds, bool archived) {
    if (_batchSelectUpdate) {
        _batchSelectUpdate(uniqueIds, archived);
    }
}

}  // namespace vorlen
