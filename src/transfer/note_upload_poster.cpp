/*
 * Holds one process-wide poster, creating the default on first use or after a reset to null;
 * replacing it can invalidate references that instance() returned earlier.
 */
#include "transfer/note_upload_poster.h"

#include "transfer/default_note_upload_poster.h"

namespace vorlen {

namespace {

std::shared_ptr<NoteUploadPoster>& installed() {
    static std::shared_ptr<NoteUploadPoster> p;
    return p;
}

}  // namespace

NoteUploadPoster& NoteUploadPoster::instance() {
    if (!installed()) {
        installed() = std::make_shared<DefaultNoteUploadPoster>();
    }
    return *installed();
}

void NoteUploadPoster::setInstance(std::shared_ptr<NoteUploadPoster> poster) {
    installed() = std::move(poster);
}

}  // namespace vorlen
