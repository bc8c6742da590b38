#pragma once

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "foundation/enums.h"
#include "models/content_bean.h"
#include "transfer/note_upload_poster.h"

namespace vorlen {

/// What posting a note after its upload hands to the features above the transfer layer. The
/// poster has stored the note's state columns before a hook runs; the defaults do nothing.
class NotePostHooks {
public:
    virtual ~NotePostHooks() = default;
    /// The composer's list refresh.
    virtual void refreshContentList(ContentBean& note, UploadStatusType state);
    /// The safety-box list's update of a vault note.
    virtual void updateSafetyBoxNote(ContentBean& note);
    /// Starts the transcription of an uploaded recording file.
    virtual void startFileVoiceParse(const ContentBean&, const Media&) {}

    struct SummaryCheck {
        bool askFirst = false;
        bool due = false;
        QString taskType;
        QStringList attachmentIds;
    };
    virtual SummaryCheck checkAutoSummary(const ContentBean&) { return {}; }
    /// Stores (or finds) the summary task; false when none was made.
    virtual bool createSummaryTask(const QStringList&, const QString&, const QString&) { return false; }
    /// Asks the server to parse the attachment.
    virtual void startAiTask(const ContentBean&, const Media&) {}
};

/// Posts a note whose queued upload completed: the attachment of the task gets its object key
/// and signed URL, the body goes to "newNote" (or, sealed under one fresh nonce, to
/// "newSafetyBoxNote"), and the note's upload state follows the answer. A poster held by a
/// shared pointer lives until its posts are answered, even when it is replaced meanwhile.
class DefaultNoteUploadPoster final : public NoteUploadPoster,
                                      public std::enable_shared_from_this<DefaultNoteUploadPoster> {
public:
    explicit DefaultNoteUploadPoster(std::shared_ptr<NotePostHooks> hooks = {});
    void postAfterUpload(const UploadTask& task) override;
    /// The same, completing when the answer has been handled (tests).
    QCoro::Task<> post(const UploadTask& task);

    /// The body of a note post, keys in ascending order; nothing for a vault note without a key.
    [[nodiscard]] static std::optional<QJsonObject> bodyOf(ContentBean& note);

private:
    void afterSuccess(ContentBean& note, std::optional<qint64> sentUpdateTime);
    void triggerAutoSummaryIfNeeded(const ContentBean& note);

    std::shared_ptr<NotePostHooks> _hooks;
};

}  // namespace vorlen
