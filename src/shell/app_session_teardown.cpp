/*
 * Carries out the sign-out's steps by passing each to the process-wide object that holds the state
 * in question. Nothing is stored here and no step calls another, so their order is up to the
 * caller.
 */
#include "shell/app_session_teardown.h"

#include "account/user_portrait_logic.h"
#include "detail/mind_map_image_export.h"
#include "discovery/book_helpers.h"
#include "foundation/config/user_config_manager.h"
#include "sync/socket_servers.h"
#include "transfer/oss_token_manager.h"

namespace vorlen {

void AppSessionTeardown::clearStorageCredentials() {
    OssTokenManager::instance().clear();
}

void AppSessionTeardown::cancelMindMapExports() {
    detail::MindMapImageExportCoordinator::instance().cancelAll();
}

void AppSessionTeardown::forgetUserConfig() {
    UserConfigManager::instance().clearCache();
}

void AppSessionTeardown::forgetBookCovers() {
    discovery::BookHelpers::forgetCachedBookCovers();
}

void AppSessionTeardown::resetQuestionnaireShown() {
    // Assigns through the reference the call returns, so the shared flag itself changes.
    UserPortraitLogic::shownInRun() = false;
}

void AppSessionTeardown::closeSockets() {
    // The sync socket, the stream socket and the notification client: none may outlive the user.
    SocketServers::closeForSignOut();
}

}  // namespace vorlen
