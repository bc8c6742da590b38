/*
 * Keeps the state behind a file block: name, icon, size, upload and download progress, and the AI
 * parse report. A note still uploading follows its upload task; any other follows its download
 * task, unless the model follows uploads only. Binding means a subscription plus a first value
 * from memory or the database. Each rebinding raises a generation number, and events carrying an
 * older number or another file id are dropped. Taps and toggles steer the managers, whose events
 * come back to update the state and announce it through changed().
 */
#include "controls/media/file_block_model.h"

#include "controls/media/media_local_files.h"
#include "editor/file_open_rule.h"
#include "editor/media_download_state.h"
#include "editor/svg_path.h"
#include "editor/transfer_media_source.h"
#include "foundation/local_log.h"
#include "transfer/download_manager.h"
#include "transfer/transfer_database_helper.h"
#include "transfer/upload_manager.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace vorlen::controls {

namespace {

bool isUploadStatus(UploadStatusType status) {
    return status == UploadStatusType::uploading || status == UploadStatusType::notUpload;
}

}  // namespace

FileBlockModel::FileBlockModel(ContentBean* note, MediaBlockDeps deps, QObject* parent, Follows follows)
    : QObject(parent), _note(note), _deps(std::move(deps)), _follows(follows) {
    _uploadTimer.setSingleShot(true);
    _uploadTimer.setInterval(kUploadBindDelayMs);
    connect(&_uploadTimer, &QTimer::timeout, this, [this] {
        // The number is raised only when the delay has passed, so until then events of the
        // previous binding still pass the generation check.
        const quint64 g = ++_uploadGeneration;
        QCoro::connect(bindUpload(g), this, [] {});
    });
}

FileBlockModel::~FileBlockModel() {
    // From here on, late callbacks find _alive false or an outdated generation and change nothing.
    _alive = false;
    ++_uploadGeneration;
    ++_downloadGeneration;
    disconnect(_uploadSubscription);
    disconnect(_downloadSubscription);
    // The note is read here, so it must still exist when the model is destroyed.
    if (_deps.aiParse && _note) {
        _deps.aiParse->clearTaskNotify(*_note, this);
    }
}

// The pointer leads into the note's own attachment list and holds only until that list changes;
// null stands for no note, no list or an empty one.
const Media* FileBlockModel::first() const {
    if (!_note || !_note->attachment || _note->attachment->isEmpty()) {
        return nullptr;
    }
    return &_note->attachment->first();
}

QString FileBlockModel::fileId() const {
    const Media* m = first();
    return m ? m->id.value_or(QString()) : QString();
}

void FileBlockModel::start() {
    registerParse();
    initializeItem();
    // Neither binding coroutine awaits anything and QCoro tasks start at once, so the download
    // binding is finished within this call, while the upload binding waits for its timer.
    const quint64 g = ++_downloadGeneration;
    QCoro::connect(bindDownload(g), this, [] {});
    scheduleUploadBinding();
}

void FileBlockModel::setNote(ContentBean* note) {
    // The same pointer again skips the rebinding; the parse state and changed() below still run,
    // so edits made to the note in place reach the listeners.
    if (note != _note) {
        if (_deps.aiParse && _note) {
            // The old note is still read here, so it must outlive this call.
            _deps.aiParse->clearTaskNotify(*_note, this);
        }
        _note = note;
        initializeItem();
        const quint64 g = ++_downloadGeneration;
        QCoro::connect(bindDownload(g), this, [] {});
        registerParse();
        scheduleUploadBinding();
    }
    // A report that is not done takes the attachment's own state (a failure marked meanwhile).
    const Media* m = first();
    // A missing status counts as not done: a report with 1 and an attachment with 3 ends as 3,
    // while a report with 2 keeps its 2.
    if (_parse.value() && _parse.value()->embeddingStatus.value_or(-1) != 2 && m) {
        AiParseReport copy = *_parse.value();
        copy.embeddingStatus = m->embeddingStatus;
        _parse.setValue(copy);
    }
    Q_EMIT changed();
}

void FileBlockModel::registerParse() {
    if (!_deps.aiParse || !_note) {
        return;
    }
    QPointer<FileBlockModel> self(this);
    _deps.aiParse->addTaskNotify(*_note, this,
                                 [self](const std::optional<AiParseReport>& report, const ContentBean& note) {
                                     if (self) {
                                         self->onParseReport(report, note);
                                     }
                                 });
}

void FileBlockModel::onParseReport(const std::optional<AiParseReport>& report, const ContentBean& note) {
    if (!_alive) {
        return;
    }
    if (_follows == Follows::uploadAndDownload) {
        LogUtils::i(
            QStringLiteral("文件解析进度：") +
            (report ? QStringLiteral("{block_id: %1, embedding_status: %2, schedule: %3}")
                          .arg(report->blockId)
                          .arg(report->embeddingStatus ? QString::number(*report->embeddingStatus)
                                                       : QStringLiteral("null"))
                          .arg(report->schedule ? QString::number(*report->schedule) : QStringLiteral("null"))
                    : QStringLiteral("null")));
    }
    if (report) {
        _parse.setValue(report);
        return;
    }
    // No report means the start failed. The reported note can be another object with the same id,
    // so the status is copied into this model's own note, first attachment only.
    if (_note && note.id == _note->id && note.attachment && !note.attachment->isEmpty() &&
        _note->attachment && !_note->attachment->isEmpty()) {
        (*_note->attachment)[0].embeddingStatus = note.attachment->first().embeddingStatus;
        Q_EMIT noteRebuilt();
        Q_EMIT changed();
    }
}

void FileBlockModel::initializeItem() {
    const Media* m = first();
    if (!m) {
        return;  // name, extension and icon keep their values
    }
    _fileName = m->name.value_or(QString());
    _extension = editor::FileOpenRule::extensionOf(_fileName);
    _icon = editor::SvgPath::getSvgPath(_extension);
}

QString FileBlockModel::sizeText() const {
    const Media* m = first();
    return editor::MediaDownloadState::sizeString(m ? m->size.value_or(0) : 0);
}

bool FileBlockModel::followsUpload() const {
    return _note && isUploadStatus(_note->isUploadSuccess);
}

QString FileBlockModel::localPath() const {
    const Media* m = first();
    return m ? media_local_files::localCopyPath(*m, QStringLiteral("file")) : QString();
}

void FileBlockModel::scheduleUploadBinding() {
    _uploadTimer.start();  // a newer request replaces a pending one
}

QCoro::Task<> FileBlockModel::bindUpload(quint64 g) {
    disconnect(_uploadSubscription);
    if (!followsUpload()) {
        _upload.reset();
        Q_EMIT changed();
        co_return;
    }
    const QString id = fileId();
    UploadManager* uploads = _deps.uploads;
    if (id.isEmpty() || !uploads) {
        co_return;
    }
    QPointer<FileBlockModel> self(this);
    // Subscribed before the current state is read, so that a change between the two isn't lost.
    _uploadSubscription = uploads->streamOfId(id, this, [self, g](const UploadTask& task) {
        if (self) {
            self->onUploadEvent(task, g);
        }
    });
    if (auto memory = uploads->taskInMemory(id)) {
        if (fileId() == id) {
            _upload = memory;
            Q_EMIT changed();
        }
        co_return;
    }
    std::optional<UploadTask> stored = uploads->getTaskById(id);
    if (!stored || fileId() != id || g != _uploadGeneration) {
        co_return;
    }
    // Nothing runs a stored upload in this run of the program: the user sees it paused.
    _upload = stored->status == UploadStatus::uploading ? stored->copyWith({.status = UploadStatus::paused})
                                                        : *stored;
    Q_EMIT changed();
}

void FileBlockModel::onUploadEvent(const UploadTask& task, quint64 g) {
    if (!_alive || g != _uploadGeneration || task.id != fileId()) {
        return;
    }
    _upload = task;
    Q_EMIT changed();
}

QCoro::Task<> FileBlockModel::bindDownload(quint64 g) {
    disconnect(_downloadSubscription);
    if (_follows == Follows::uploadOnly) {
        co_return;
    }
    // While the note is uploading or waiting to, a download state would be out of place, so it is
    // dropped.
    if (followsUpload()) {
        _download.reset();
        Q_EMIT changed();
        co_return;
    }
    const Media* m = first();
    DownloadManager* downloads = _deps.downloads;
    if (!m || !downloads) {
        co_return;
    }
    const QString id = fileId();
    QPointer<FileBlockModel> self(this);
    _downloadSubscription = downloads->streamOfId(id, this, [self, g](const DownloadTask& task) {
        if (self) {
            self->onDownloadEvent(task, g);
        }
    });
    const QFileInfo local(localPath());
    // Complete means the sizes match to the byte. An attachment without a size compares as -1,
    // which no file has, so it is never taken as complete.
    if (local.isFile() && local.size() == m->size.value_or(-1)) {
        co_return;  // complete: no download row
    }
    if (auto memory = downloads->taskInMemory(id)) {
        _newDownload = false;
        _download = memory;
        Q_EMIT changed();
        co_return;
    }
    std::optional<DownloadTask> stored = downloads->getTaskById(id);
    if (fileId() != id || g != _downloadGeneration) {
        co_return;
    }
    // No row yet: the task is made in memory only, and nothing is downloaded here. _newDownload
    // marks it so that the first tap adds it to the manager instead of resuming it.
    if (!stored) {
        DownloadTask task;
        task.id = id;
        task.url = m->path.value_or(QString());
        task.path = editor::TransferMediaSource::localRelativePath(
            id, QStringLiteral("file"), m->name.value_or(QString()), m->path.value_or(QString()));
        task.status = DownloadStatus::waiting;
        task.total = m->size.value_or(0);
        task.createdAt = task.updatedAt = QDateTime::currentMSecsSinceEpoch();
        task.blockTypeName = _note->type.value_or(QStringLiteral("file"));
        _newDownload = true;
        _download = task;
        Q_EMIT changed();
        co_return;
    }
    if (stored->status == DownloadStatus::downloading || stored->status == DownloadStatus::waiting) {
        // Left over from an earlier run: stored again as paused.
        stored = stored->copyWith({.status = DownloadStatus::paused});
        // The paused state is written back so that the stored row agrees with what the block
        // shows.
        DownloadDatabaseHelper::instance().updateTask(stored->id, stored->toJson());
        if (fileId() != id || g != _downloadGeneration) {
            co_return;
        }
    }
    _newDownload = false;
    _download = stored;
    Q_EMIT changed();
}

void FileBlockModel::onDownloadEvent(const DownloadTask& task, quint64 g) {
    if (!_alive || g != _downloadGeneration || task.id != fileId()) {
        return;
    }
    _download = task;
    _newDownload = false;
    Q_EMIT changed();
    if (task.status == DownloadStatus::completed && _openWhenDownloaded) {
        // Cleared before opening, so a repeated completed event doesn't open the file a second
        // time.
        _openWhenDownloaded = false;
        openFile();
    }
}

// A complete local file is opened, a partial one resumed and a missing one downloaded. With a size
// of 1000, a local file of 1000 bytes opens, while one of 400 goes on downloading.
void FileBlockModel::tap() {
    const Media* m = first();
    if (!m) {
        return;
    }
    const QFileInfo local(localPath());
    if (local.isFile()) {
        if (local.size() == m->size.value_or(-1)) {
            openFile();
        } else if (_download && _deps.downloads) {
            _openWhenDownloaded = true;
            _deps.downloads->resumeTask(_download->id);
        }
        return;
    }
    _deps.point(PointActionType::fileSave);
    if (!_download || !_deps.downloads) {
        return;  // still uploading or waiting
    }
    // The wish to open is noted before the manager is called, so an event arriving during that
    // call already sees it.
    _openWhenDownloaded = true;
    if (_newDownload) {
        _newDownload = false;
        _deps.downloads->addTask(*_download);
    } else {
        _deps.downloads->resumeTask(_download->id);
    }
}

void FileBlockModel::toggleUpload() {
    if (!_upload || !_deps.uploads) {
        return;
    }
    // Any state but uploading resumes, including the stored upload that bindUpload() shows as
    // paused.
    if (_upload->status == UploadStatus::uploading) {
        _deps.uploads->pauseTask(_upload->id);
    } else {
        _deps.uploads->resumeTask(_upload->id);
    }
}

void FileBlockModel::toggleDownload() {
    if (!_download || !_deps.downloads) {
        return;
    }
    if (_download->status == DownloadStatus::downloading) {
        _deps.downloads->pauseTask(_download->id);
    } else {
        // Resuming by the toggle opens the file at the end too, like a tap; pausing leaves an
        // earlier wish in place.
        _openWhenDownloaded = true;
        _deps.downloads->resumeTask(_download->id);
    }
}

void FileBlockModel::openFile() {
    const Media* m = first();
    if (!m) {
        return;
    }
    QString path = localPath();
    // When neither copy exists, the path from localPath() is kept and still goes to the open rule.
    if (!QFileInfo(path).isFile()) {
        // The legacy copy named after the attachment's plain name, when it exists.
        if (const auto legacy =
                media_local_files::fileLocationPath(m->name.value_or(QString()), QStringLiteral("file"))) {
            path = *legacy;
        }
    }
    _deps.point(PointActionType::filePreview);
    editor::FileOpenRule::open(path, _extension, _deps.opener);
}

}  // namespace vorlen::controls
