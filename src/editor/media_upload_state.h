#pragma once

#include "transfer/transfer_task.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace vorlen {
class UploadManager;
}

namespace vorlen::editor {

/// The upload side of a media embed's overlay: the upload task of its file id as the window's
/// upload queue publishes it, and the tap that pauses and resumes it.
class MediaUploadState final : public QObject {
    Q_OBJECT
public:
    /// `uploads`: the queue to follow (the window's instance when null); `readOnly` is asked at
    /// each tap.
    MediaUploadState(UploadManager* uploads, QString fileId, std::function<bool()> readOnly,
                     QObject* parent = nullptr);

    /// Whether the editor stands in the long-note window, asked at each tap (none: it does not).
    void setInLongNoteWindow(std::function<bool()> inLongNoteWindow) {
        _inLongNoteWindow = std::move(inLongNoteWindow);
    }

    /// Looks the task up (the overlay's start); later changes arrive by themselves.
    void init();
    [[nodiscard]] const std::optional<UploadTask>& task() const { return _task; }
    /// Progress over total, 0 while the total is unknown.
    [[nodiscard]] double ratio() const;
    /// The ring: an upload task that is neither completed nor at a ratio of exactly 1.
    [[nodiscard]] bool showsRing() const;
    /// Uploading pauses (writable editors only); paused resumes, except a note's upload outside
    /// the long-note window. Waiting and failed tasks ignore taps.
    void tap();

Q_SIGNALS:
    void changed();
    /// The upload completed: the attachment now lives under `objectKey`.
    void uploaded(const QString& objectKey);

private:
    void apply(const UploadTask& task);

    QPointer<UploadManager> _uploads;
    QString _fileId;
    std::function<bool()> _readOnly;
    std::function<bool()> _inLongNoteWindow;
    std::optional<UploadTask> _task;
};

}  // namespace vorlen::editor
