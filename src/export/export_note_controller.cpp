/*
 * Runs a note export as one coroutine: exportNote has a folder picked, creates a server task,
 * polls it for the package's address, downloads and unpacks the package, moves its files next to
 * the page, writes the page and reports success. Raising _run marks the earlier run as stale, and
 * exportNote compares its own number after each co_await before going on. Polling and downloading
 * wait on a Wait, which a poll's answer, the stream or endWait settles once. The move and the page
 * writer work on copies and a shared stop flag, so they do not depend on the controller staying
 * alive.
 */
#include "export/export_note_controller.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QJsonArray>
#include <QPointer>
#include <QPromise>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include "db/note_export_queries.h"
#include "export/export_html_service.h"
#include "export/progress_dialog_helper.h"
#include "foundation/file_select_helper.h"
#include "foundation/http/dio_manager.h"
#include "foundation/local_log.h"
#include "transfer/isolate_download_service.h"

namespace vorlen::exporting {

namespace {

/// How a wait of a run ends: ended (the run was replaced or closed), a value, or a failure.
struct Settled {
    bool ended = false;
    bool ok = false;
    // With ok it is the package's address, and an empty one means there is nothing to download;
    // without ok it is the message to show.
    QString text;
};

/// The text of a failure this flow raises itself.
QString raised(const QString& message) {
    return QStringLiteral("Exception: ") + message;
}

/// A whole number from a JSON number or decimal text.
std::optional<qint64> wholeNumber(const QJsonValue& value) {
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The round trip through qint64 refuses fractions: 12.0 and "12" give 12, while 12.5 and
        // "12a" give nothing.
        if (d == double(qint64(d))) {
            return qint64(d);
        }
        return std::nullopt;
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 n = value.toString().toLongLong(&ok);
        if (ok) {
            return n;
        }
    }
    return std::nullopt;
}

/// The archive's name: the folder's last part without its extension.
QString archiveName(const QString& folder) {
    // cleanPath removes a closing slash, which would otherwise leave no last part. "my.notes.v2"
    // gives "my.notes.zip"; a root folder or a hidden one such as ".notes" gives "export.zip".
    QString base = QFileInfo(QDir::cleanPath(folder)).completeBaseName();
    if (base.isEmpty() || base.startsWith(u'.')) {
        base = QStringLiteral("export");
    }
    return base + QStringLiteral(".zip");
}

/// Moves the unpacked package into the folder beside the page, replacing files of the same name,
/// as unpacking there would. False when a file cannot be moved, a folder would leave `to`, or the
/// run was ended; the files it moved are removed again then.
bool movePackage(const QString& from, const QString& to, const std::atomic_bool& stop) {
    if (!QDir().mkpath(to)) {
        return false;
    }
    const QString root = QFileInfo(to).canonicalFilePath();
    const QDir source(from);
    QStringList moved;
    const auto undo = [&moved] {
        for (const QString& path : std::as_const(moved)) {
            QFile::remove(path);
        }
        return false;
    };
    QDirIterator files(from, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (stop.load()) {
            return undo();
        }
        const QString destination = QDir(to).filePath(source.relativeFilePath(path));
        const QString parent = QFileInfo(destination).absolutePath();
        // The parent is created first and then resolved, so a subfolder that is a link to
        // somewhere else is noticed. The slash in the comparison keeps "/x/file2" from counting as
        // inside "/x/file".
        const QString canonicalParent =
            QDir().mkpath(parent) ? QFileInfo(parent).canonicalFilePath() : QString();
        if (canonicalParent.isEmpty() ||
            (canonicalParent != root && !canonicalParent.startsWith(root + QLatin1Char('/')))) {
            return undo();
        }
        // QFile::rename does not overwrite, so an existing file is removed first. Where a plain
        // rename is not possible it copies and then deletes, which matters when the temporary
        // folder and the picked one are on different disks.
        if ((QFileInfo::exists(destination) && !QFile::remove(destination)) ||
            !QFile::rename(path, destination)) {
            return undo();
        }
        moved.append(destination);
    }
    return true;
}

}  // namespace

/// One wait of a run (the server's task or the package), settled once.
struct ExportNoteController::Wait {
    Wait(quint64 runGiven, qint64 id) : run(runGiven), exportId(id) { promise.start(); }
    // A Wait dropped without an outcome still counts as ended, so the coroutine awaiting its
    // future is not left hanging.
    ~Wait() { settle(Settled{true, false, {}}); }

    void settle(const Settled& outcome) {
        // Several sources may report, such as a late answer after endWait; the first one counts,
        // as the promise is finished with it.
        if (settled) {
            return;
        }
        settled = true;
        promise.addResult(outcome);
        promise.finish();
    }

    quint64 run = 0;
    qint64 exportId = 0;
    bool settled = false;
    /// A poll is on its way: a tick meanwhile sends none (answers may take longer than a tick).
    bool inFlight = false;
    QPromise<Settled> promise;
    QMetaObject::Connection listening;
};

QJsonObject ExportModelParams::toJson() const {
    return QJsonObject{{QStringLiteral("is_archive"), 0},
                       {QStringLiteral("status"), 1},
                       {QStringLiteral("type"), QJsonArray()},
                       {QStringLiteral("user_id"), userId}};
}

ExportNoteController::ExportNoteController(ExportNoteDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {
    // An interval of 0 would fire on every pass of the event loop, so 1 ms is the least.
    _timer.setInterval(std::max(1, _deps.pollIntervalMs));
}

ExportNoteController::~ExportNoteController() {
    // Tells a file move still running to stop, and settles the pending wait so that the coroutine
    // behind it can finish.
    endWait();
}

void ExportNoteController::onClose() {
    // The run in progress stops at its next step, and its panel goes now.
    ++_run;
    endWait();
    if (_showing) {
        _showing = false;
        ProgressDialogHelper::hide();
    }
}

void ExportNoteController::endWait() {
    _timer.stop();
    // The worker keeps its own reference to the old flag, which stays true. The next run gets a
    // new flag; resetting the shared one could let an abandoned move carry on.
    _stop->store(true);
    _stop = std::make_shared<std::atomic_bool>(false);
    if (_wait) {
        QObject::disconnect(_wait->listening);
        _wait->settle(Settled{true, false, {}});
        _wait.reset();
    }
}

QList<ContentBean> ExportNoteController::findNoteData() const {
    return _deps.findNotes ? _deps.findNotes() : db::NoteExportQueries::findExportableNotes();
}

QCoro::Task<> ExportNoteController::exportNote() {
    // A second call replaces the run in progress: its wait ends here, and the new number makes it
    // return at its next check.
    endWait();
    const quint64 run = ++_run;
    QPointer<ExportNoteController> self(this);
    auto picking = FileSelectHelper::onSaveFile();
    const std::optional<QString> picked = co_await std::move(picking);
    // self is tested first, because reading _run needs a living controller. The same pair of tests
    // follows each co_await of this method.
    if (!self || run != _run) {
        co_return;
    }
    if (!picked || picked->isEmpty()) {
        LogUtils::i(QStringLiteral("导出笔记: 未选择文件夹"));
        co_return;
    }
    const QString folder = *picked;
    ProgressDialogHelper::show(kPreparing);
    _showing = true;

    // The first failure is kept here and makes the later steps skip themselves, so all of them
    // come together in the single block that reports it after the panel is hidden.
    std::optional<QString> failure;
    std::optional<qint64> exportId;
    const QList<ContentBean> notes = findNoteData();
    if (notes.isEmpty()) {
        failure = raised(kNoNotes);
    }
    if (!failure) {
        auto notifying = notifyBackendAndGetTaskId();
        const Result<qint64> created = co_await std::move(notifying);
        if (!self || run != _run) {
            co_return;
        }
        if (created) {
            exportId = created.value();
        } else {
            failure = created.error().message;
        }
    }
    QString url;
    if (!failure) {
        auto polling = pollForDownloadUrl(*exportId);
        const Result<QString> polled = co_await std::move(polling);
        if (!self || run != _run) {
            co_return;
        }
        if (polled) {
            url = polled.value();
        } else {
            failure = polled.error().message;
        }
    }
    // The archive and its unpacked files stay in a private folder of their own until this run
    // takes them. A run ended meanwhile leaves that folder to the worker still writing in it (it
    // goes when the worker ends), so nothing of an abandoned run reaches the folder picked for it.
    const QString tempRoot = _deps.tempRoot.isEmpty() ? QDir::tempPath() : _deps.tempRoot;
    auto archiveFolder = std::make_shared<QTemporaryDir>(tempRoot + QStringLiteral("/vorlen-export-XXXXXX"));
    // An empty address without a failure comes from status 3 in pollOnce: the download is skipped
    // and the page is still written.
    if (!failure && !url.isEmpty()) {
        if (!archiveFolder->isValid()) {
            failure = raised(kFailed);
        } else {
            const QString zipPath = archiveFolder->filePath(archiveName(folder));
            const QString unpackedFolder = archiveFolder->filePath(QStringLiteral("unpacked"));
            auto downloading = downloadPackage(url, zipPath, unpackedFolder, archiveFolder);
            const std::optional<QString> unpacked = co_await std::move(downloading);
            if (!self || run != _run) {
                co_return;
            }
            failure = unpacked;
            if (!QFile::remove(zipPath) && QFile::exists(zipPath)) {
                LogUtils::w(QStringLiteral("删除临时 ZIP 文件失败: ") + zipPath);
            }
            if (!failure) {
                const QString fileFolder = QDir(folder).filePath(QStringLiteral("file"));
                // Copied into the lambda, since endWait puts a new flag in _stop while this worker
                // must go on watching its own.
                const std::shared_ptr<std::atomic_bool> stop = _stop;
                QFuture<bool> moving = QtConcurrent::run([unpackedFolder, fileFolder, stop] {
                    return movePackage(unpackedFolder, fileFolder, *stop);
                });
                const bool moved = co_await std::move(moving);
                if (!self || run != _run) {
                    co_return;
                }
                if (!moved) {
                    failure = raised(kFailed);
                }
            }
            // The worker has ended: what is left of its folder goes now.
            archiveFolder->remove();
        }
    }
    if (!failure) {
        ProgressDialogHelper::update(kGenerating, 0.0);
        ExportHtmlService::Context context;
        // These are read here, and the worker then gets copies of the notes and the context, so it
        // does not reach into the controller.
        context.userId = _deps.userId ? _deps.userId() : QString();
        context.dataFolder = _deps.mediaFolder ? _deps.mediaFolder() : QString();
        const QDateTime now = QDateTime::currentDateTime();
        QFuture<std::optional<QString>> writing = QtConcurrent::run([notes, folder, context, now] {
            return ExportHtmlService::exportNotesToHtml(notes, folder, context, now);
        });
        const std::optional<QString> written = co_await std::move(writing);
        if (!self || run != _run) {
            co_return;
        }
        failure = written;
    }
    _timer.stop();
    _showing = false;
    ProgressDialogHelper::hide();
    if (failure) {
        LogUtils::e(QStringLiteral("导出失败: ") + *failure);
        ProgressDialogHelper::showToast(*failure, true);
        Q_EMIT finished(false, *failure);
        co_return;
    }
    // Started but not awaited: the user gets the result at once, and a failed report changes
    // nothing for them. exportId has a value here, as no failure means the task was created.
    QCoro::Task<> reporting = reportExportSuccess(*exportId);
    Q_UNUSED(reporting);
    ProgressDialogHelper::showToast(kSucceeded);
    Q_EMIT finished(true, kSucceeded);
}

QCoro::Task<Result<qint64>> ExportNoteController::notifyBackendAndGetTaskId() {
    ProgressDialogHelper::update(kNotifying);
    if (!_deps.client) {
        co_return Result<qint64>::failure(ErrorCode::kInvalid, raised(kFailed));
    }
    // Shared with the callback, which may still hold it when this coroutine has ended. An answer
    // without a whole export_id counts as a failure too, with kFailed when no message came.
    auto message = std::make_shared<QString>();
    FailCallback fail = [message](int, const QString& text) {
        if (!text.isEmpty()) {
            *message = text;
        }
    };
    const QJsonObject body = ExportModelParams{_deps.userId ? _deps.userId() : QString()}.toJson();
    auto posting = _deps.client->execute(kCreatePath, body, std::move(fail), {}, false);
    const std::optional<QJsonValue> data = co_await std::move(posting);
    if (data && data->isObject()) {
        if (const std::optional<qint64> id =
                wholeNumber(data->toObject().value(QStringLiteral("export_id")))) {
            co_return Result<qint64>::success(*id);
        }
    }
    const QString shown = message->isEmpty() ? kFailed : *message;
    co_return Result<qint64>::failure(ErrorCode::kBadAnswer, raised(shown));
}

// The first question goes out one interval after the start, and the ticks keep asking until
// pollOnce or endWait settles the wait. An ended wait gives kCancelled with no text, which
// exportNote does not show because its run check returns first.
QCoro::Task<Result<QString>> ExportNoteController::pollForDownloadUrl(qint64 exportId) {
    auto wait = std::make_shared<Wait>(_run, exportId);
    _wait = wait;
    QFuture<Settled> outcome = wait->promise.future();
    QPointer<ExportNoteController> self(this);
    std::weak_ptr<Wait> weak = wait;
    wait->listening = connect(&_timer, &QTimer::timeout, this, [self, weak] {
        const std::shared_ptr<Wait> current = weak.lock();
        if (!self || !current || current->settled || current->inFlight) {
            return;
        }
        ProgressDialogHelper::update(kPolling);
        QCoro::Task<> asking = self->pollOnce(current);
        Q_UNUSED(asking);
    });
    _timer.start();
    const Settled settled = co_await std::move(outcome);
    QObject::disconnect(wait->listening);
    // A later run may poll with the same timer by now.
    if (self && _wait == wait) {
        _timer.stop();
    }
    if (settled.ended) {
        co_return Result<QString>::failure(ErrorCode::kCancelled, QString());
    }
    if (settled.ok) {
        co_return Result<QString>::success(settled.text);
    }
    co_return Result<QString>::failure(ErrorCode::kBadAnswer, settled.text);
}

QCoro::Task<> ExportNoteController::pollOnce(std::shared_ptr<Wait> waitGiven) {
    const std::shared_ptr<Wait> wait = waitGiven;
    DioManager* client = _deps.client;
    if (!client) {
        wait->settle(Settled{false, false, raised(kFailed)});
        co_return;
    }
    wait->inFlight = true;
    const QJsonObject query{{QStringLiteral("export_id"), QString::number(wait->exportId)}};
    FailCallback quiet = [](int, const QString&) {};
    auto asking = client->executeGet(kProcessPath, query, std::move(quiet), {}, false);
    const std::optional<QJsonValue> data = co_await std::move(asking);
    // Cleared before the answer is judged, so a failed request leaves the next tick free to ask
    // again.
    wait->inFlight = false;
    // A poll of an earlier run, or one answered after the outcome, changes nothing.
    if (wait->settled || !data) {
        co_return;
    }
    const QJsonObject answer = data->toObject();
    const std::optional<qint64> status = wholeNumber(answer.value(QStringLiteral("status")));
    // 1 with a file_path is the finished package, and 1 without one keeps the polling going, as
    // does a missing or unknown status. 2 ends it with the server's message. 3 succeeds with an
    // empty address, so exportNote goes straight to writing the page.
    if (status == 1) {
        const QString path = answer.value(QStringLiteral("file_path")).toString();
        if (!path.isEmpty()) {
            wait->settle(Settled{false, true, path});
        }
    } else if (status == 2) {
        QString message = answer.value(QStringLiteral("message")).toString();
        if (message.isEmpty()) {
            message = QStringLiteral("未知错误");
        }
        wait->settle(Settled{false, false, raised(kServerFailed + message)});
    } else if (status == 3) {
        wait->settle(Settled{false, true, QString()});
    }
}

// Nothing means the package is unpacked in target or the run was ended; otherwise the text is the
// failure.
QCoro::Task<std::optional<QString>> ExportNoteController::downloadPackage(
    QString url, QString zipPath, QString target, std::shared_ptr<QTemporaryDir> folder) {
    auto wait = std::make_shared<Wait>(_run, 0);
    _wait = wait;
    QFuture<Settled> outcome = wait->promise.future();
    // The stream ends with its worker, not with this controller: its folder lives as long.
    DownloadUnzipStream* stream =
        IsolateDownloadService::downloadAndUnzip(DownloadUnzipRequest{url, zipPath, target}, nullptr);
    // Connected without this as the context object: the lambda and the folder it holds then last
    // until the stream is destroyed, even when the controller goes earlier.
    connect(stream, &QObject::destroyed, [folder] { Q_UNUSED(folder); });
    std::weak_ptr<Wait> weak = wait;
    wait->listening = connect(stream, &DownloadUnzipStream::state, this, [weak](const DownloadUnzipState& s) {
        const std::shared_ptr<Wait> current = weak.lock();
        if (!current || current->settled) {
            return;
        }
        if (!s.done) {
            ProgressDialogHelper::update(s.message, s.progress.value_or(0.0));
            return;
        }
        if (s.error) {
            // The worker's own reason stays in its log line; the user sees the flow's message.
            current->settle(Settled{false, false, raised(kFailed)});
        } else {
            current->settle(Settled{false, true, {}});
        }
    });
    // A stream that goes without a done state would leave the wait open, so its end counts as a
    // failure; after a normal end the wait is settled and this does nothing.
    connect(stream, &QObject::destroyed, this, [weak] {
        if (const std::shared_ptr<Wait> current = weak.lock()) {
            current->settle(Settled{false, false, raised(kFailed)});
        }
    });
    const Settled settled = co_await std::move(outcome);
    QObject::disconnect(wait->listening);
    if (settled.ok || settled.ended) {
        // An ended wait belongs to a run that has stopped: its caller sees the run changed.
        co_return std::nullopt;
    }
    co_return settled.text;
}

QCoro::Task<> ExportNoteController::reportExportSuccess(qint64 exportId) {
    DioManager* client = _deps.client;
    if (!client) {
        co_return;
    }
    const QJsonObject body{{QStringLiteral("export_id"), exportId}, {QStringLiteral("status"), 3}};
    // A failure is only logged, because the page is already written by then.
    FailCallback fail = [](int code, const QString&) {
        LogUtils::w(QStringLiteral("上报导出成功失败: ") + QString::number(code));
    };
    auto reporting = client->execute(kUpdatePath, body, std::move(fail), {}, false);
    co_await std::move(reporting);
}

}  // namespace vorlen::exporting
