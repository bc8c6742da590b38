#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

#include "transfer/transfer_task.h"

namespace vorlen {

/// Posts a note once one of its queued uploads has completed (the note's media are then in
/// storage), and starts what follows a successful post.
class NoteUploadPoster {
public:
    virtual ~NoteUploadPoster() = default;
    /// Started without waiting by the upload queue.
    virtual void postAfterUpload(const UploadTask& task) = 0;

    static NoteUploadPoster& instance();
    /// Replaces the poster (tests, or one with the features' hooks); nullptr restores the default.
    static void setInstance(std::shared_ptr<NoteUploadPoster> poster);
};

}  // namespace vorlen
