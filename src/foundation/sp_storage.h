#pragma once

#include <QJsonValue>
#include <QString>

namespace vorlen {

class KeyValueStore;

/// Typed keys of the key-value store for newer features. A key may carry a per-user or
/// per-item suffix (the "variable key").
enum class SPStorage {
    aIDeepThinking,
    aIScopeWholeNetwork,
    aIScopeWholeNote,
    isShareShowAudio,
    userSharePageSaveUrlVL,
    recordThemeSortWay,
    recordThemePullTime,
    recordThemeSymbolCache,
    bookRecordSortWay,
};

namespace sp_storage {

/// The bare key text of `key`.
[[nodiscard]] QString keyText(SPStorage key);
/// The key text followed by the text form of `variableKey`; an absent (null) variable key gives
/// the four letters "null", as the stored settings have it.
[[nodiscard]] QString composedKey(SPStorage key, const QJsonValue& variableKey = {});

/// Reads the composed key, `defaultValue` when absent or null.
[[nodiscard]] QJsonValue get(KeyValueStore& store, SPStorage key, const QJsonValue& defaultValue,
                             const QJsonValue& variableKey = {});
void put(KeyValueStore& store, SPStorage key, const QJsonValue& value, const QJsonValue& variableKey = {});
/// Reads the bare key text, without any suffix; null when absent.
[[nodiscard]] QJsonValue obtain(KeyValueStore& store, SPStorage key);

/// The same on the process's store (AppStorageUtil).
[[nodiscard]] QJsonValue get(SPStorage key, const QJsonValue& defaultValue,
                             const QJsonValue& variableKey = {});
void put(SPStorage key, const QJsonValue& value, const QJsonValue& variableKey = {});
[[nodiscard]] QJsonValue obtain(SPStorage key);

}  // namespace sp_storage

}  // namespace vorlen
