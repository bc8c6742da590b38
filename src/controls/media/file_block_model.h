#pragma once

#include "controls/media/ai_parse_tracker.h"
#include "controls/media/media_block_deps.h"
#include "transfer/transfer_task.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vorlen::controls {

/// The file block's state without its view: the attachment's name, icon and size, and the one
/// transfer it follows (the upload while the note is uploading or waiting for it, else the
/// download). It watches the managers' tasks by the attachment's file id and only asks them to
/// add, pause and resume; tasks go on when the block goes away.
class FileBlockModel final : public QObject {
    Q_OBJECT

public:
    static constexpr int kUploadBindDelayMs = 100;

    /// What a block follows: the file block both transfers, the video block only the upload.
    enum class Follows { uploadAndDownload, uploadOnly };

    /// `note` is the caller's and outlives the model (a failed parse start writes into it).
    FileBlockModel(ContentBean* note, MediaBlockDeps deps, QObject* parent = nullptr,
                   Follows follows = Follows::uploadAndDownload);
    ~FileBlockModel() override;

    /// Binds the tasks (the upload 100 ms later) and registers for parse reports.
    void start();
    /// Another note object from the host.
    void setNote(ContentBean* note);

    [[nodiscard]] const ContentBean& note() const { return *_note; }
    [[nodiscard]] ContentBean* notePointer() const { return _note; }
    [[nodiscard]] const QString& fileName() const { return _fileName; }
    [[nodiscard]] const QString& extension() const { return _extension; }
    [[nodiscard]] const QString& icon() const { return _icon; }
    [[nodiscard]] QString sizeText() const;
    /// The note's upload is running or waiting: the upload row is shown, else the download row.
    [[nodiscard]] bool followsUpload() const;
    [[nodiscard]] const std::optional<UploadTask>& uploadTask() const { return _upload; }
    /// The upload's binding still waits out its delay.
    [[nodiscard]] bool uploadBindingPending() const { return _uploadTimer.isActive(); }
    [[nodiscard]] const std::optional<DownloadTask>& downloadTask() const { return _download; }
    [[nodiscard]] bool isNewDownload() const { return _newDownload; }
    [[nodiscard]] AiParseNotifier* parseNotifier() { return &_parse; }
    /// Where the attachment's local copy lives.
    [[nodiscard]] QString localPath() const;

    /// The block's click: open a complete local copy, resume an incomplete one, else download.
    void tap();
    /// The row's pause/continue control.
    void toggleUpload();
    void toggleDownload();
    /// Opens the local copy by its type.
    void openFile();

Q_SIGNALS:
    void changed();
    /// The note's first attachment changed in place (a failed transcription start).
    void noteRebuilt();

private:
    void scheduleUploadBinding();
    QCoro::Task<> bindUpload(quint64 generation);
    QCoro::Task<> bindDownload(quint64 generation);
    void onUploadEvent(const UploadTask& task, quint64 generation);
    void onDownloadEvent(const DownloadTask& task, quint64 generation);
    void onParseReport(const std::optional<AiParseReport>& report, const ContentBean& note);
    void initializeItem();
    void registerParse();
    [[nodiscard]] QString fileId() const;
    [[nodiscard]] const Media* first() const;

    ContentBean* _note = nullptr;
    MediaBlockDeps _deps;
    Follows _follows = Follows::uploadAndDownload;
    QString _fileName;
    QString _extension;
    QString _icon;
    std::optional<UploadTask> _upload;
    std::optional<DownloadTask> _download;
    bool _newDownload = false;
    // Only a download this block asked for opens the file when it completes: the same file
    // fetched by the audio player (or resumed at start) must not open a folder window.
    bool _openWhenDownloaded = false;
    QMetaObject::Connection _uploadSubscription;
    QMetaObject::Connection _downloadSubscription;
    QTimer _uploadTimer;
    quint64 _uploadGeneration = 0;
    quint64 _downloadGeneration = 0;
    AiParseNotifier _parse;
    bool _alive = true;
};

}  // namespace vorlen::controls
