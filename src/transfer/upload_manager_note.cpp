// What the upload queue does once a task completes: run its callback or post its note.
#include "transfer/note_upload_poster.h"
#include "transfer/upload_manager.h"

namespace vorlen {

void UploadManager::updateNote(const UploadTask& task) {
    if (task.completionCallback) {
        task.completionCallback();
        return;
    }
    if (!task.noteId || task.noteId->isEmpty()) {
        return;
    }
    NoteUploadPoster::instance().postAfterUpload(task);
}

}  // namespace vorlen
