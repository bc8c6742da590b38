/*
 * Keeps one process-wide provider pointer without owning it. The static getters look through it on
 * every call and give an empty text while none is installed, so remove a provider with
 * setInstance(nullptr) before destroying it.
 */
#include "models/current_user_provider.h"

namespace vorlen {

namespace {
CurrentUserProvider* g_provider = nullptr;
}  // namespace

CurrentUserProvider* CurrentUserProvider::instance() {
    return g_provider;
}

void CurrentUserProvider::setInstance(CurrentUserProvider* provider) {
    g_provider = provider;
}

QString CurrentUserProvider::currentUserId() {
    return g_provider ? g_provider->userId() : QString();
}

QString CurrentUserProvider::currentNameSpace() {
    return g_provider ? g_provider->nameSpace() : QString();
}

QString CurrentUserProvider::currentStoredUserId() {
    return g_provider ? g_provider->storedUserId() : QString();
}

}  // namespace vorlen
