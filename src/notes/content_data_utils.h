#pragma once

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "db/typed/note_helper.h"
#include "foundation/enums.h"
#include "models/content_bean.h"
#include "models/media.h"
#include "vl_block_list.pb.h"

namespace vorlen {
class DioManager;
}

namespace vorlen::notes {

/// The align time of a user who never pulled; it also marks the first pull.
inline constexpr qint64 kFirstPullAlignTime = 1711334255;
/// The note pull time while the store's one-time re-pull (set by the version 32 upgrade) holds.
inline constexpr qint64 kForcedNotePullTime = 1745683200;
/// The pull kinds the shared enumeration has no member for (the recycle bin, the safety box).
inline constexpr auto kRecyclePullKind = UploadMaxTimeType(4);
inline constexpr auto kSafetyBoxPullKind = UploadMaxTimeType(5);

/// How a pulled page is stored: the archive pull overwrites newer rows; the safety-box pull
/// writes no tag links; the stored notes of `leave` stay as they are (changed here since the
/// page was sent, `db::PullGuard`).
struct SaveFlags {
    bool isArchive = false;
    bool isSafetyBox = false;
    QSet<QString> leave;
};

/// Writes pulled server data into the local note store.
class ContentDataUtils final {
public:
    /// The batch of one pulled page: reads only the stored rows of the page's unique ids. A
    /// stored row that is newer than the pulled note stays as it is, with its relation rows.
    [[nodiscard]] static db::NoteBatch buildNoteBatch(
        const QList<vl_block_list::VlBlockList::VlBlockItem>& items, SaveFlags flags = {});
    /// Builds and writes the batch of one page in one transaction; true when it was committed
    /// or there was nothing to write.
    static bool saveBDNoteList(const QList<vl_block_list::VlBlockList::VlBlockItem>& items,
                               SaveFlags flags = {});

    /// The signed-in user's align time of `kind`: the first-pull time while the user has no
    /// note stored or none is stored for the kind; the forced note time while the store's
    /// re-pull holds.
    [[nodiscard]] static qint64 getLastUpdataTime(UploadMaxTimeType kind);
    /// Records the align time of `kind` for the signed-in user; false when it was not written.
    /// A note time ends the store's re-pull and becomes the user record's last update time.
    static bool setUpdateTime(UploadMaxTimeType kind, qint64 seconds);
    /// As setUpdateTime, written on the store's writer thread after the writes handed to it before
    /// (a pulled page's slices), so the UI thread never waits for the commit; the note time
    /// reaches the user record once the row is committed.
    static QCoro::Task<bool> storeUpdateTime(UploadMaxTimeType kind, qint64 seconds);

    /// Reloads the signed-in user's profile from "/v1/user/info", stores it (the token stays in
    /// protected storage) and emits "updataUserInfo"; a failure or another user's answer is only
    /// logged and leaves the stored profile unchanged.
    static QCoro::Task<> getUserInfo(DioManager& api);
    /// Quote rows of TABLE_NOTE_QUOTE from a pulled note's "block_quotes" (action 0, the title
    /// "引用内容>>"); an entry that quotes no note gives no row.
    [[nodiscard]] static QList<QJsonObject> quoteRows(const QList<QJsonObject>& quotes,
                                                      const QString& uniqueId, const QString& userId);
    /// Tag link rows of TABLE_BLOCK_TAG for a note.
    [[nodiscard]] static QList<QJsonObject> setNewTagTableList(const QStringList& tags,
                                                               const QString& uniqueId,
                                                               const QString& userId);
    /// Media rows of TABLE_NOTE_FILE for a note, in attachment order.
    [[nodiscard]] static QList<QJsonObject> updataFileNoteList(const QString& uniqueId,
                                                               const MediaList& media, const QString& userId);

    /// Marks the server search's terms in each result note and in each of its append records,
    /// every note by its own highlight; notes without one (not search results) stay as they are.
    /// In memory only; returns the same list.
    [[nodiscard]] static QList<ContentBean> applyServerHighlight(QList<ContentBean> notes);
    /// The terms of a result note's highlight: its search words, else the runs the server marked
    /// in its content fragments; empty for a note that is not a search result.
    [[nodiscard]] static QStringList serverHighlightTerms(const ContentBean& note);
};

}  // namespace vorlen::notes
