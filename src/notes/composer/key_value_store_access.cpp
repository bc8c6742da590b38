/*
 * Adapts a key-value store to the editor's interface; an absent key reads as Undefined, the same
 * value that removes a key when written, so a stored null stays distinct from absence.
 */
#include "notes/composer/key_value_store_access.h"

#include "foundation/key_value_store.h"

namespace vorlen::notes {

QJsonValue KeyValueStoreAccess::value(const QString& key) const {
    if (!_store.contains(key)) {
        return QJsonValue(QJsonValue::Undefined);
    }
    return _store.get(key);
}

void KeyValueStoreAccess::setValue(const QString& key, const QJsonValue& value) {
    if (value.isUndefined()) {
        _store.remove(key);
        return;
    }
    _store.put(key, value);
}

}  // namespace vorlen::notes
