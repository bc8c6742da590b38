/*
 * Chooses the download task a media overlay shows and turns taps into queue calls. init() tries a
 * complete local copy, the queue's active task, the stored task and then a draft made from the
 * media's own fields, and stops at the first that applies. From construction on, onTask() replaces
 * the shown task whenever the queue reports a change for the same file id, so tap() acts on the
 * latest state. A new task or a found local copy is announced through changed().
 */
#include "editor/media_download_state.h"

#include "foundation/clock.h"

namespace vorlen::editor {

using Status = MediaDownloadTask::Status;

MediaDownloadState::MediaDownloadState(MediaTransferSource* source, Media media, LocalCheck localComplete,
                                       QObject* parent)
    : QObject(parent), _source(source), _media(std::move(media)), _localCheck(std::move(localComplete)) {
    if (_source) {
        connect(_source, &MediaTransferSource::taskChanged, this, &MediaDownloadState::onTask);
    }
}

void MediaDownloadState::onTask(const MediaDownloadTask& task) {
    if (task.id != _media.fileId) {
        return;
    }
    _task = task;
    Q_EMIT changed();
}

QCoro::Task<> MediaDownloadState::init() {
    if (_media.fileId.isEmpty() || !_source) {
        co_return;
    }
    if (_localCheck && _localCheck()) {
        _localComplete = true;
        Q_EMIT changed();
        co_return;
    }
    if (auto active = _source->activeTask(_media.fileId)) {
        _task = active;
        Q_EMIT changed();
        co_return;
    }
    // The overlay may be destroyed while the lookup is suspended, so self is tested before any
    // member is read again, and the id is a local copy.
    QPointer<MediaDownloadState> self(this);
    const QString id = _media.fileId;
    const std::optional<MediaDownloadTask> stored = co_await _source->storedTask(id);
    if (!self || !_source) {
        co_return;
    }
    if (!stored) {
        if (_media.path.isEmpty()) {
            co_return;  // the draft needs the path as its address
        }
        MediaDownloadTask draft;
        draft.id = id;
        draft.url = _media.path;
        draft.path = _media.localPath;
        draft.total = std::max<qint64>(0, _media.size);
        draft.createdAt = draft.updatedAt = Clock::instance().nowMs();
        draft.blockTypeName = _media.blockTypeName;
        // Marks a draft the store does not know yet, so that the first tap adds it instead of
        // resuming it.
        _newDownload = true;
        _task = draft;
        Q_EMIT changed();
        co_return;
    }
    MediaDownloadTask shown = *stored;
    // The queue is asked again because it may have started the task during the wait; a running
    // status is then true and stays.
    if ((shown.status == Status::Downloading || shown.status == Status::Waiting) &&
        !_source->activeTask(id)) {
        // Left running by an earlier run of the program: it is paused now.
        shown.status = Status::Paused;
        co_await _source->updateStoredTask(shown);
        if (!self) {
            co_return;
        }
    }
    _task = shown;
    Q_EMIT changed();
}

bool MediaDownloadState::showsRing() const {
    return !_localComplete && _task && _task->status != Status::Completed;
}

void MediaDownloadState::tap() {
    if (_localCheck && _localCheck()) {
        _localComplete = true;
        Q_EMIT changed();
        return;
    }
    if (!_task || !_source) {
        return;
    }
    switch (_task->status) {
        case Status::Completed:
            _source->resumeTask(_task->id);  // the file went missing: fetch it again
            break;
        case Status::Downloading:
            _source->pauseTask(_task->id);
            break;
        default:
            // Clearing the flag first makes a second tap resume rather than add the task twice.
            // Waiting, paused and failed tasks that came from the queue or store go straight to
            // resumeTask().
            if (_newDownload && _task->progress == 0) {
                _newDownload = false;
                _source->addTask(*_task);
            } else {
                _source->resumeTask(_task->id);
            }
            break;
    }
}

QString MediaDownloadState::sizeString(qint64 bytes) {
    // Divisions round down: 1'999'999 gives "1MB", 999'999 gives "999KB", and 999 or a negative
    // size gives "0KB".
    const qint64 b = std::max<qint64>(0, bytes);
    if (b >= 1'000'000) {
        return QString::number(b / 1'000'000) + QStringLiteral("MB");
    }
    return QString::number(b / 1000) + QStringLiteral("KB");
}

double pictureBlockWidth(std::optional<int> mediaWidth, const QString& style) {
    // For example, a media width of 500 with "width: 50%" gives 320 * 0.5 = 160. The last width
    // entry wins, and one such as "200px" does not parse and counts as 1.
    const double w = std::min(320, mediaWidth && *mediaWidth > 0 ? *mediaWidth : 320);
    double share = 1.0;
    for (const QString& part : style.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList kv = part.trimmed().split(QLatin1Char(':'));
        if (kv.size() == 2 && kv[0].trimmed() == QLatin1String("width")) {
            QString v = kv[1].trimmed();
            v.remove(QLatin1Char('%'));
            bool ok = false;
            const double d = v.toDouble(&ok);
            share = ok ? d / 100.0 : 1.0;
        }
    }
    return w * share;
}

}  // namespace vorlen::editor
