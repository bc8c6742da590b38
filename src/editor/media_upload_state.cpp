#include "editor/media_upload_state.h"

#include "transfer/upload_manager.h"

namespace vorlen::editor {

MediaUploadState::MediaUploadState(UploadManager* uploads, QString fileId, std::function<bool()> readOnly,
                                   QObject* parent)
    : QObject(parent),
      _uploads(uploads ? uploads : &UploadManager::instance()),
      _fileId(std::move(fileId)),
      _readOnly(std::move(readOnly)) {}

void MediaUploadState::init() {
    if (_fileId.isEmpty() || !_uploads) {
        return;
    }
    _uploads->streamOfId(_fileId, this, [this](const UploadTask& t) { apply(t); });
    if (const auto active = _uploads->taskInMemory(_fileId)) {
        apply(*active);
        return;
    }
    // The note store is local and synchronous: nothing to wait for between the two looks.
    const auto stored = _uploads->getTaskById(_fileId);
    if (!stored) {
        return;
    }
    if (stored->status == UploadStatus::uploading) {
        // Left running by an earlier run of the program: shown paused until resumed.
        _task = stored->copyWith({.status = UploadStatus::paused});
        Q_EMIT changed();
        return;
    }
    apply(*stored);
}

void MediaUploadState::apply(const UploadTask& task) {
    if (task.id != _fileId) {
        return;
    }
    _task = task;
    if (task.status == UploadStatus::completed) {
        Q_EMIT uploaded(task.url);
    }
    Q_EMIT changed();
}

double MediaUploadState::ratio() const {
    return _task && _task->total > 0 ? double(_task->progress) / double(_task->total) : 0.0;
}

bool MediaUploadState::showsRing() const {
    return _task && _task->status != UploadStatus::completed && ratio() != 1.0;
}

void MediaUploadState::tap() {
    if (!_task || !_uploads) {
        return;
    }
    if (_task->status == UploadStatus::uploading) {
        if (!(_readOnly && _readOnly())) {
            _uploads->pauseTask(_task->id);
        }
    } else if (_task->status == UploadStatus::paused) {
        // A note's upload belongs to its posting; only the long-note window resumes it by hand.
        const bool noteTask = _task->noteId && !_task->noteId->isEmpty();
        if (!noteTask || (_inLongNoteWindow && _inLongNoteWindow())) {
            _uploads->resumeTask(_task->id);
        }
    }
}

}  // namespace vorlen::editor
