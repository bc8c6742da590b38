#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "foundation/http/vl_api.h"
#include "models/content_bean.h"
#include "models/note_skin_list.h"

namespace vorlen {
class DioManager;
class KeyValueStore;
namespace db {
class NoteHelper;
}
}  // namespace vorlen

namespace vorlen::controls {

/// The skin service's endpoints.
enum class NoteSkin { getSkinList };

/// "v1/skin/list", a GET without parameters.
[[nodiscard]] Endpoint endpoint(NoteSkin api);
/// "NoteSkin." and the value's name.
[[nodiscard]] QString toString(NoteSkin api);

/// What the backfill of existing notes' skins reads and writes.
struct SkinBackfillDeps {
    KeyValueStore* store = nullptr;
    db::NoteHelper* notes = nullptr;
    std::function<QString()> userId;
    /// Asks the notes page to reload (none when no page is registered).
    std::function<void()> refreshHostPage;
    DioManager* client = nullptr;  // null: the shared client
};

/// One backfill page: its notes and the total the server gave (unused beyond its type check).
struct SkinBackfillPage {
    QList<QJsonValue> list;
    std::optional<qint64> total;
};

/// The network side of skins: the skin list and the one-time copy of existing notes' skins.
class NoteSkinService final {
public:
    static constexpr qint64 kNoPullRecorded = 1711334255;
    static constexpr int kPageSize = 80;
    static constexpr int kMaxPages = 10000;

    /// The server's skins in order; empty for an error code; none when an element cannot be read
    /// or the request failed.
    static QCoro::Task<std::optional<QList<NoteSkinList>>> getNoteSkinList(DioManager* client = nullptr);
    /// Pages through the user's skinned notes and writes their skins into the note table, once
    /// per user; returns when done or given up (the flag then stays unset).
    static QCoro::Task<> getExistingNoteSkinList(qint64 lastPullTime, SkinBackfillDeps deps);

    /// The page list of an answer body: the body or its "data" when a list, else the "list" (or
    /// "data") of the body's "data" map; anything else is an empty page. A "total" beside the
    /// list that is not an integer is an error.
    [[nodiscard]] static Result<SkinBackfillPage> unwrapDataList(const QJsonValue& body);
    [[nodiscard]] static QString existingNoteSkinSyncStorageKey(const QString& userId);
    /// {"skin_id","mode"} in this key order, or none for a note without a skin.
    [[nodiscard]] static std::optional<QString> skinText(const ContentBean& note);
};

}  // namespace vorlen::controls
