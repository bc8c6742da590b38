#pragma once

#include <QJsonValue>
#include <QString>

namespace vorlen::editor {

/// The slice of the key-value store the editor uses (the foundation's store implements it).
class KeyValueAccess {
public:
    virtual ~KeyValueAccess() = default;
    /// The stored value, or undefined when the key is absent.
    [[nodiscard]] virtual QJsonValue value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QJsonValue& value) = 0;
};

}  // namespace vorlen::editor
