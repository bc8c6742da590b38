#pragma once

#include "foundation/enums.h"
#include "models/content_item.h"
#include "models/highlight.h"
#include "models/media.h"
#include "models/model_enums.h"
#include "models/note_content_skin.h"
#include "models/polish_request_model.h"
#include "models/read_result.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

namespace vorlen {

/// One note (a block): its persistent data, the bookkeeping of the offline-first store and the
/// state of the card that shows it. Built with the defaults below, by `fromJson` (table rows,
/// server pulls, sync pushes) or by the model creator. A plain value: copies never share lists.
struct ContentBean final {
    std::optional<qint64> autoId;
    std::optional<QString> id;
    std::optional<QString> userId;
    std::optional<ContentList> content;
    std::optional<qint64> is_pinned = 0;
    std::optional<qint64> create_time;  // seconds
    std::optional<qint64> update_time;  // seconds
    std::optional<QString> unique_id;
    std::optional<QString> type;  // block-type name
    std::optional<QStringList> tags;
    std::optional<QJsonObject> attr;
    std::optional<MediaList> attachment;
    UploadStatusType isUploadSuccess = UploadStatusType::uploadSuccess;
    std::optional<qint64> isDownloadSuccess = 0;  // -1 marks a failed download
    std::optional<qint64> status = 1;             // 1 normal, 2 recycle bin, -1 deleted
    std::optional<qint64> is_collect = 0;
    std::optional<qint64> is_todo = 0;
    NoteArchiveStatus archiveStatus = NoteArchiveStatus::NOT_ARCHIVE;
    std::optional<qint64> is_toBottom = 0;
    std::optional<qint64> file_duration;
    std::optional<qint64> size = 0;
    std::optional<QString> searchStr;
    std::optional<bool> hovering = false;
    bool isPlay = false;
    std::optional<bool> isEdit = false;
    std::optional<double> progress = 0.0;
    std::optional<BlockActiveType> noteStatus = BlockActiveType::unthing;
    std::optional<TransTexting> isTranslationText = TransTexting::unTransText;
    QList<QJsonObject> quotes;
    std::optional<QList<QJsonObject>> blockQuotes;
    bool isHide = false;
    std::optional<QString> voiceConvertText;
    std::optional<qint64> numberOfWords;
    std::optional<QJsonObject> highlight;  // a `Highlight` in its JSON form
    bool isOverflow = false;
    std::optional<qint64> polish_status;  // 1 under way, 2 complete, 3 failed
    std::optional<QString> parentId;
    QList<ContentBean> appendRecords;
    std::optional<qint64> folderId;
    std::optional<qint64> bookId;
    std::optional<qint64> isVault;
    std::optional<QString> secretContent;
    std::optional<QString> secretAttachment;
    std::optional<QString> nonce;
    std::optional<qint64> convertTodoStatus;
    std::optional<qint64> soundType;
    std::optional<qint64> summaryStatus;
    std::optional<qint64> collectSummaryType;
    std::optional<QString> title;
    std::optional<qint64> shareParseStatus;
    std::optional<qint64> encipherStatus;
    qint64 isTop = 0;
    std::optional<qint64> share_parse_task_status;
    std::optional<CardSummaryStatus> cardSummaryStatus;
    std::optional<NoteContentSkin> skin;
    std::optional<qint64> fileSummaryStatus;

    /// Reads any note map: table rows (content, attachments, attributes and skin as JSON text),
    /// server data (numbers as numbers or decimal text) and maps of `toJson`. Broken content,
    /// attachments, attributes or skin are logged and left absent; a strict key of another
    /// kind fails the whole read.
    [[nodiscard]] static ReadResult<ContentBean> fromJson(const QJsonObject& json);
    /// The server form (sync socket, logs, a note inside a larger structure).
    [[nodiscard]] QJsonObject toJson() const;
    /// The note-table row. Recomputes and stores `searchStr` from the content (not for a vault
    /// note). "auto_id" is `autoId` when given, else the note's own when `isUseCurAutoId`.
    [[nodiscard]] QJsonObject toDBJson(std::optional<qint64> autoId = std::nullopt,
                                       bool isUseCurAutoId = false);

    struct CopyArgs {
        std::optional<QList<ContentBean>> appendRecords;
        std::optional<MediaList> attachment;
        std::optional<ContentList> content;
        std::optional<qint64> create_time;
        std::optional<QString> id;
        std::optional<bool> isEdit;
        std::optional<qint64> numberOfWords;
        std::optional<QString> searchStr;
        std::optional<qint64> status;
        std::optional<QStringList> tags;
        std::optional<QString> type;
        std::optional<qint64> update_time;
        std::optional<QString> userId;
    };
    /// A copy with the given fields replaced (absent arguments keep the value); the copy
    /// carries no `polish_status`.
    [[nodiscard]] ContentBean copyWith(const CopyArgs& args = {}) const;

    [[nodiscard]] bool isSummaryCompleted() const;
    /// No content, or no text operation with anything but line feeds.
    [[nodiscard]] bool isContentEmpty() const;
    /// Characters of the note without white space (vault notes: of the plain inserts).
    [[nodiscard]] qint64 textCount() const;
    [[nodiscard]] bool isAppendNote() const { return parentId && !parentId->isEmpty(); }
    [[nodiscard]] ParseLinkStatus parseLinkStatus() const {
        return parseLinkStatusFromValue(share_parse_task_status);
    }
    /// True when "attr" says the AI polish succeeded.
    [[nodiscard]] bool attrSaysPolishSuccess() const;
    /// The search highlight as its model.
    [[nodiscard]] std::optional<Highlight> highlightModel() const;
    /// The polish state from `polish_status`, else from the "isPolishSuccess" attribute.
    [[nodiscard]] PolishStateEnum polishStatus() const {
        return polish::stateFor(polish_status, attrSaysPolishSuccess());
    }
    [[nodiscard]] QList<ContentBean> normalAppendRecords() const;
    [[nodiscard]] QList<ContentBean> templateAppendRecords() const;
    /// "yyyy-MM-dd HH:mm:ss 星期N" in local time.
    [[nodiscard]] QString getCreateTime() const;
    /// "yyyy-MM-dd HH:mm" in local time.
    [[nodiscard]] QString getCreateTimeYMDHM() const;
    [[nodiscard]] QString getUpdateTime() const;

    bool operator==(const ContentBean&) const = default;
};

using ContentBeanList = QList<ContentBean>;

}  // namespace vorlen
