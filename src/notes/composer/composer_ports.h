#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "foundation/result.h"
#include "models/content_bean.h"
#include "notes/tasks/auto_summary_task.h"

namespace vorlen::notes {

/// Renders the first frame of a video into an image file under the user's data folder (the
/// media blocks own the renderer). The path of the image, or a failure with the reason.
class VideoFrameExtractor {
public:
    virtual ~VideoFrameExtractor() = default;
    /// `folder` is the name of the folder under the data folder that receives the image.
    virtual QCoro::Task<Result<QString>> extractFirstFrame(QString videoPath, QString folder) = 0;
};

/// The background AI work that a new media-only note may start (the note utilities own it).
class AutoSummaryTasks {
public:
    virtual ~AutoSummaryTasks() = default;
    /// Whether the note is summarised automatically, or the first-time guide is due.
    [[nodiscard]] virtual AutoSummaryCheckResult checkShouldTriggerAutoSummary(
        const ContentBean& note) const = 0;
    /// The guide is shown: the rule never asks for it again.
    virtual void markGuideDialogShown() = 0;
    /// Stores the task record of a note; a failure is only logged by the caller.
    virtual Result<void> recordTask(const QStringList& fileIds, const QString& uniqueId,
                                    AutoSummaryTaskType type) = 0;
    /// Starts the text extraction of a picture note's images.
    virtual void startImageOcr(const QString& uniqueId, const QStringList& fileIds) = 0;
    /// Starts the video or audio summary of a note (its attachment list holds only `media`).
    virtual void startVideoSummary(const ContentBean& note, const Media& media) = 0;
};

/// The one-time guide that offers the automatic-summary setting; true when the user accepted.
class AutoSummaryGuide {
public:
    virtual ~AutoSummaryGuide() = default;
    virtual QCoro::Task<bool> ask() = 0;
    /// Opens the settings page with the switch highlighted.
    virtual void openSettings() = 0;
};

/// The safety box's list of notes (the safety box owns it): shows a note, decrypted.
class SafetyBoxNoteList {
public:
    virtual ~SafetyBoxNoteList() = default;
    virtual void updateNoteItem(const ContentBean& note, bool replace) = 0;
};

/// The link collection dialog (sharing and link collection own it): a web or video link the
/// server turns into a note, created on `createTime`'s day when given.
class LinkCollectionDialog {
public:
    virtual ~LinkCollectionDialog() = default;
    virtual void showLinkDialog(std::optional<qint64> createTime,
                                std::function<void(const ContentBean&)> saveNoteCall) = 0;
};

/// Raw 16 kHz mono PCM to MP3 (the voice feature owns the recorder, the composer only
/// converts a picked recording). Runs off the UI thread; gives the MP3 path.
class PcmMp3Encoder {
public:
    enum class Status { success, failed, cancelled };
    struct Outcome {
        Status status = Status::failed;
        QString mp3Path;
    };
    virtual ~PcmMp3Encoder() = default;
    virtual QCoro::Task<Outcome> encodeFile(QString pcmPath, std::function<bool()> cancelled,
                                            std::function<void(double)> progress) = 0;
};

}  // namespace vorlen::notes
