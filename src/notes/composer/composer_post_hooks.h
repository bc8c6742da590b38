#pragma once

#include <QPointer>

#include "transfer/default_note_upload_poster.h"

namespace vorlen::notes {

class AiParseManager;
class AutoSummaryTaskHelper;
class ContentBottomController;

/// What the upload queue's poster reports to the home composer: a queued video's or file's
/// outcome reaches the note's card through `refreshContentList`; a posted recording file or a
/// media-only note starts its transcription or automatic summary through the window's trackers.
class ComposerPostHooks final : public NotePostHooks {
public:
    explicit ComposerPostHooks(ContentBottomController* home, AutoSummaryTaskHelper* summaries = nullptr,
                               AiParseManager* parses = nullptr)
        : _home(home), _summaries(summaries), _parses(parses) {}
    void refreshContentList(ContentBean& note, UploadStatusType state) override;
    void startFileVoiceParse(const ContentBean& note, const Media& media) override;
    SummaryCheck checkAutoSummary(const ContentBean& note) override;
    bool createSummaryTask(const QStringList& fileIds, const QString& uniqueId,
                           const QString& taskType) override;
    void startAiTask(const ContentBean& note, const Media& media) override;

private:
    QPointer<ContentBottomController> _home;
    AutoSummaryTaskHelper* _summaries = nullptr;
    AiParseManager* _parses = nullptr;
};

/// Whether the home composer stops its live voice input when the main window switches to page
/// `newPage` (0 is the notes page): only the bar with voice input and no host tag, away from 0.
[[nodiscard]] bool shouldStopContentBottomVoiceInputOnPageChange(bool enableVoiceInput, const QString& tag,
                                                                 int newPage);

}  // namespace vorlen::notes
