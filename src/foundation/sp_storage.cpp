/*
 * Gives each setting a fixed key text and reads or writes its value under that text in a
 * KeyValueStore. Both get and put build the key with composedKey, so a value is found again only
 * with the variable key it was written with, while obtain looks up the bare text. The overloads
 * without a store run the same code on AppStorageUtil::store().
 */
#include "foundation/sp_storage.h"

#include "foundation/app_storage_util.h"
#include "foundation/json_util.h"
#include "foundation/key_value_store.h"

namespace vorlen::sp_storage {

// Values are stored under these texts, so changing one cuts off what was saved under it. They
// follow no common spelling and can't be derived from the enumerator names.
QString keyText(SPStorage key) {
    switch (key) {
        case SPStorage::aIDeepThinking:
            return QStringLiteral("aIAssistantDeepThinking");
        case SPStorage::aIScopeWholeNetwork:
            return QStringLiteral("ai_assistant_scope_whole_network");
        case SPStorage::aIScopeWholeNote:
            return QStringLiteral("ai_assistant_scope_whole_note");
        case SPStorage::isShareShowAudio:
            return QStringLiteral("is_share_show_audio");
        case SPStorage::userSharePageSaveUrlVL:
            return QStringLiteral("USER_SHARE_PAGE_SAVE_URL_VL");
        case SPStorage::recordThemeSortWay:
            return QStringLiteral("theme_record_list_sort_way");
        case SPStorage::recordThemePullTime:
            return QStringLiteral("theme_record_pull_data_time");
        case SPStorage::recordThemeSymbolCache:
            return QStringLiteral("theme_record_symbol_cache_list");
        case SPStorage::bookRecordSortWay:
            return QStringLiteral("book_list_sort_way");
    }
    // Reached only by a value outside the enumerators; composedKey would then consist of the
    // suffix alone.
    return {};
}

QString composedKey(SPStorage key, const QJsonValue& variableKey) {
    // No separator goes between the parts: isShareShowAudio without a variable key becomes
    // "is_share_show_audionull". An undefined value counts as null here.
    const QString suffix = variableKey.isNull() || variableKey.isUndefined() ? QStringLiteral("null")
                                                                             : json::textForm(variableKey);
    return keyText(key) + suffix;
}

QJsonValue get(KeyValueStore& store, SPStorage key, const QJsonValue& defaultValue,
               const QJsonValue& variableKey) {
    return store.get(composedKey(key, variableKey), defaultValue);
}

void put(KeyValueStore& store, SPStorage key, const QJsonValue& value, const QJsonValue& variableKey) {
    store.put(composedKey(key, variableKey), value);
}

QJsonValue obtain(KeyValueStore& store, SPStorage key) {
    return store.get(keyText(key));
}

QJsonValue get(SPStorage key, const QJsonValue& defaultValue, const QJsonValue& variableKey) {
    return get(AppStorageUtil::store(), key, defaultValue, variableKey);
}

void put(SPStorage key, const QJsonValue& value, const QJsonValue& variableKey) {
    put(AppStorageUtil::store(), key, value, variableKey);
}

QJsonValue obtain(SPStorage key) {
    return obtain(AppStorageUtil::store(), key);
}

}  // namespace vorlen::sp_storage
