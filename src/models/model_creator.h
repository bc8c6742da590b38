#pragma once

#include "foundation/rule_bean.h"
#include "models/catch_user_info.h"
#include "models/content_bean.h"
#include "models/media.h"
#include "models/search_note_item.h"
#include "models/tag_list.h"
#include "models/video_thumbnail.h"

#include <QJsonArray>

namespace vorlen {

/// Factories of new models for the signed-in user, with the shared rules for identifiers
/// (a fresh ULID followed by the user's namespace) and times (seconds on the process clock).
class ModelCreator final {
public:
    /// A new identifier: canonical ULID + namespace (the bare ULID with nobody signed in).
    [[nodiscard]] static QString newId();

    /// A new note from the editor's raw operations, split by `rules`, placed in the selected
    /// folder or the open book. Fails only when the selected folder's id is not an integer.
    [[nodiscard]] static ReadResult<ContentBean> createContentModel(
        const QJsonArray& operations, const QList<RuleBean>& rules,
        std::optional<qint64> createTime = std::nullopt, std::optional<QString> type = std::nullopt);
    /// The upload entry of an attachment; its time is the creation text or now.
    [[nodiscard]] static UpdateMedia CreateUpMedia(const Media& media);
    /// A new attachment from a web address (only the address is set) or a local path.
    [[nodiscard]] static Media CreateMedia(const QString& pathOrUrl,
                                           std::optional<qint64> action = std::nullopt);
    /// A new tag of the current user with the given pending change code.
    [[nodiscard]] static TagList createTagModel(const QString& name, qint64 action);
    /// A new pull-time record of the signed-in user: the note and tag pull times as given, an
    /// empty safety-box time, no archive or recycle-bin time.
    [[nodiscard]] static CatchUserInfo createCatchUserInfo(const QString& noteTime, const QString& tagTime);
    /// The thumbnail record of a video note for the current user.
    [[nodiscard]] static VideoThumbnail createVideoThumbnail(const QString& uniqueId,
                                                             const QString& thumbnail);
    /// A search-history entry of the current user, timed now in milliseconds (decimal text).
    [[nodiscard]] static SearchNoteItem createSearchNoteItem(const QString& text);
};

}  // namespace vorlen
