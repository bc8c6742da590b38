/*
 * Passes static calls on to one process-wide store held in a function static. A reference from
 * store() is valid until the next init() or close().
 */
#include "foundation/app_storage_util.h"

#include "foundation/key_value_store.h"
#include "platform/secret_protector.h"

#include <memory>

namespace vorlen {

namespace {

std::unique_ptr<KeyValueStore>& current() {
    static std::unique_ptr<KeyValueStore> store;
    return store;
}

}  // namespace

bool AppStorageUtil::init() {
    // Destroys the old store before the new one is constructed; assignment alone would have both
    // alive for a moment.
    current().reset();
    current() = std::make_unique<KeyValueStore>(KeyValueStore::defaultFilePath(),
                                                SecretProtector::create(KeyValueStore::defaultKeyFilePath()));
    return current()->open();
}

void AppStorageUtil::close() {
    current().reset();
}

KeyValueStore& AppStorageUtil::store() {
    if (!current()) {
        // Leaves a store in place whatever open() returns, so the dereference below holds, also
        // after close().
        init();
    }
    return *current();
}

QJsonValue AppStorageUtil::get(const QString& key, const QJsonValue& defaultValue) {
    return store().get(key, defaultValue);
}

void AppStorageUtil::put(const QString& key, const QJsonValue& value) {
    store().put(key, value);
}

void AppStorageUtil::remove(const QString& key) {
    store().remove(key);
}

void AppStorageUtil::removeLike(const QString& text) {
    store().removeLike(text);
}

}  // namespace vorlen
