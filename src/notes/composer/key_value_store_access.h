#pragma once

#include "editor/key_value_access.h"

namespace vorlen {
class KeyValueStore;
}

namespace vorlen::notes {

/// The editor's view of the key-value store. Setting an undefined value removes the key.
class KeyValueStoreAccess final : public editor::KeyValueAccess {
public:
    explicit KeyValueStoreAccess(KeyValueStore& store) : _store(store) {}
    [[nodiscard]] QJsonValue value(const QString& key) const override;
    void setValue(const QString& key, const QJsonValue& value) override;

private:
    KeyValueStore& _store;
};

}  // namespace vorlen::notes
