#pragma once

#include <QPointer>

#include "transfer/default_note_upload_poster.h"

namespace vorlen::notes {

class ContentBottomController;

/// What the upload queue's poster reports to the home composer: a queued video's or file's
/// outcome reaches the note's card through `refreshContentList`.
class ComposerPostHooks final : public NotePostHooks {
public:
    explicit ComposerPostHooks(ContentBottomController* home) : _home(home) {}
    void refreshContentList(ContentBean& note, UploadStatusType state) override;

private:
    QPointer<ContentBottomController> _home;
};

/// Whether the home composer stops its live voice input when the main window switches to page
/// `newPage` (0 is the notes page): only the bar with voice input and no host tag, away from 0.
[[nodiscard]] bool shouldStopContentBottomVoiceInputOnPageChange(bool enableVoiceInput, const QString& tag,
                                                                 int newPage);

}  // namespace vorlen::notes
