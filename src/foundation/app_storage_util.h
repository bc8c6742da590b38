#pragma once

#include <QJsonValue>
#include <QString>

namespace vorlen {

class KeyValueStore;

/// The process's key-value store, reached the way the rest of the program does: init() once at
/// start, then get/put/remove/removeLike.
class AppStorageUtil final {
public:
    AppStorageUtil() = delete;

    /// Opens the store at the default path in the data folder. Called again it writes and closes
    /// the open store first and opens the file of the current data folder (tests, new HOME).
    static bool init();
    /// Writes pending changes and closes the store.
    static void close();
    /// The open store; opened on first use when init() was not called.
    [[nodiscard]] static KeyValueStore& store();

    [[nodiscard]] static QJsonValue get(const QString& key, const QJsonValue& defaultValue = {});
    static void put(const QString& key, const QJsonValue& value);
    static void remove(const QString& key);
    static void removeLike(const QString& text);
};

}  // namespace vorlen
