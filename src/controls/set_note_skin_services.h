#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "models/note_skin_list.h"
#include "models/share_template.h"

namespace vorlen {
class DioManager;
class KeyValueStore;
}  // namespace vorlen

namespace vorlen::controls {

/// Skin id text and skin JSON pairs in their order (a JSON object would sort its keys).
using SkinJsonMap = QList<QPair<QString, QJsonValue>>;
/// Skin id text and skin pairs in insertion order.
using SkinCache = QList<QPair<QString, NoteSkinList>>;

/// The window's skin cache: the skins by id with a change counter that note backgrounds
/// rebuild on, kept in the key-value store under "note_skin_cache". Until the first fetched list
/// arrives, look-ups are answered from the built-in skins.
class SetNoteSkinServices final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int skinCacheNotifier READ skinCacheNotifier NOTIFY skinCacheNotifierChanged)

public:
    static inline const QString kCacheKey = QStringLiteral("note_skin_cache");

    /// `staticHost` serves the built-in skins' pictures; `client` null means the shared client.
    SetNoteSkinServices(KeyValueStore& store, QString staticHost, DioManager* client = nullptr,
                        QObject* parent = nullptr);

    [[nodiscard]] int skinCacheNotifier() const { return _notifier; }
    [[nodiscard]] const SkinCache& skinCache() const { return _cache; }

    /// Starts `getNoteSkinList` without waiting for it.
    void init();
    /// Fetches the list and applies it when it is non-empty; a failed or empty fetch changes nothing.
    QCoro::Task<> getNoteSkinList();
    /// Applies the stored cache unless the memory cache already equals it.
    void getLocalCache();
    void setLocalCache(const SkinJsonMap& map);
    /// Replaces the cache by `map` only when it differs from the cache (deep equality).
    void refreshSkinData(const SkinJsonMap& map);

    /// The skin of an id text; an empty cache is first filled from the built-in skins.
    [[nodiscard]] std::optional<NoteSkinList> getSkinDataById(const QString& skinId);
    /// The cached skins in order; empty when nothing is cached (no built-in fill).
    [[nodiscard]] QList<NoteSkinList> getShareTemplateSkinList() const;

    [[nodiscard]] static ShareTemplateStyle skinToShareTemplateStyle(const NoteSkinList& skin);
    /// A map value read into skins: empty keys, non-object values and unreadable skins are skipped.
    [[nodiscard]] static SkinCache parseToSkinCache(const QJsonValue& value);
    [[nodiscard]] static SkinCache parseToSkinCache(const SkinJsonMap& map);
    [[nodiscard]] static QJsonObject skinCacheToJson(const SkinCache& cache);

Q_SIGNALS:
    void skinCacheNotifierChanged(int value);

private:
    void replaceCache(SkinCache cache);

    KeyValueStore& _store;
    QString _staticHost;
    DioManager* _client = nullptr;
    SkinCache _cache;
    int _notifier = 0;
};

}  // namespace vorlen::controls
