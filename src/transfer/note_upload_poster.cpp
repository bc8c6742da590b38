#include "transfer/note_upload_poster.h"

namespace vorlen {

namespace {

class NoPoster final : public NoteUploadPoster {
public:
    void postAfterUpload(const UploadTask&) override {}
};

std::shared_ptr<NoteUploadPoster>& installed() {
    static std::shared_ptr<NoteUploadPoster> p;
    return p;
}

}  // namespace

NoteUploadPoster& NoteUploadPoster::instance() {
    static NoPoster fallback;
    return installed() ? *installed() : static_cast<NoteUploadPoster&>(fallback);
}

void NoteUploadPoster::setInstance(std::shared_ptr<NoteUploadPoster> poster) {
    installed() = std::move(poster);
}

}  // namespace vorlen
