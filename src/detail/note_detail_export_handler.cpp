/*
 * Runs the exports of a note as coroutines: PDF and Word through the given writers, Markdown and
 * audio straight into a folder the user picks. Each export first copies the note, so what happens
 * to the open note during a wait does not change the copy. A transcript export replaces that copy
 * with a document built from the transcript segments. The logic object may vanish during a wait
 * and is checked again before later use. The handler itself is also used after waits, so it has to
 * outlive its running tasks.
 */
#include "detail/note_detail_export_handler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>

#include "detail/note_detail_logic.h"
#include "editor/delta.h"
#include "editor/delta_to_markdown.h"
#include "export/export_services_util.h"
#include "export/progress_dialog_helper.h"
#include "foundation/file_select_helper.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/note_service.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "transfer/transfer_file_path.h"

namespace vorlen::detail {
namespace {

using editor::Delta;
using editor::DeltaToMarkdownConverter;
using exporting::ExportServicesUtil;
using exporting::ProgressDialogHelper;

// Returns a copy, not a reference, because callers keep the note across waits. Nothing comes back
// when the logic object is gone or has no note.
std::optional<ContentBean> noteOf(const QPointer<NoteDetailLogic>& logic) {
    if (!logic || !logic->contentBean()) {
        return std::nullopt;
    }
    return *logic->contentBean();
}

/// A file name that neither hides itself nor climbs: leading dots and blanks go.
QString visibleName(QString name, const QString& fallback) {
    // Dots and blanks may alternate, so the loop goes on until another character leads: "..
    // .a.mp3" becomes "a.mp3". A name made of nothing else gives the fallback.
    while (!name.isEmpty() && (name.front() == u'.' || name.front().isSpace())) {
        name.remove(0, 1);
    }
    return name.isEmpty() ? fallback : name;
}

bool hasAudioExtension(const QString& name) {
    static const QStringList known{QStringLiteral(".mp3"), QStringLiteral(".m4a"),  QStringLiteral(".wav"),
                                   QStringLiteral(".aac"), QStringLiteral(".flac"), QStringLiteral(".ogg"),
                                   QStringLiteral(".amr"), QStringLiteral(".opus")};
    // Lower case is used for the comparison alone, so "Talk.M4A" is recognised and keeps its
    // spelling.
    const QString lower = name.toLower();
    return std::any_of(known.cbegin(), known.cend(), [&](const QString& ext) { return lower.endsWith(ext); });
}

// The reason goes to the log; the user sees the same message for each failure.
void exportFailed(const QString& what, const QString& reason) {
    LogUtils::e(what + reason);
    ProgressDialogHelper::showToast(QStringLiteral("导出失败，请稍后重试"), true);
}

}  // namespace

// The note is taken by value because the coroutine still needs it after the wait, when a caller's
// object could be gone. Without an id no request is sent. An empty list is no error for the
// export, which goes on without images.
QCoro::Task<QList<TranscriptExportImageMarker>> loadTranscriptExportImageMarkers(ContentBean note,
                                                                                 DioManager* api) {
    const QString id = note.unique_id.value_or(QString());
    if (id.isEmpty()) {
        co_return {};
    }
    auto asking = NoteService::getRecordingMarks(id, api);
    const APIResponse<> answer = co_await asking;
    if (!answer.status || !answer.data) {
        LogUtils::w(QStringLiteral("加载原文导出标记图片失败: code ") + QString::number(answer.code));
        co_return {};
    }
    co_return parseTranscriptExportImageMarkers(*answer.data, note);
}

// Owns none of the three. The logic pointer turns null when its object is destroyed, but the other
// two are plain pointers and must stay valid while an export runs.
NoteDetailExportHandler::NoteDetailExportHandler(NoteDetailLogic* logic, DioManager* api,
                                                 NoteExportServices* services)
    : _logic(logic), _api(api), _services(services) {}

std::optional<Media> NoteDetailExportHandler::primaryAudioMedia(const ContentBean& note) {
    if (!note.attachment) {
        return std::nullopt;
    }
    for (const Media& media : *note.attachment) {
        // An unset source type counts as 0 and so does not exclude the attachment. The first
        // usable attachment wins, in list order.
        const qint64 source = media.sourceType.value_or(0);
        if (source == 3 || source == 4) {
            continue;
        }
        if (!media.path.value_or(QString()).isEmpty() || !media.url.value_or(QString()).isEmpty()) {
            return media;
        }
    }
    return std::nullopt;
}

QString NoteDetailExportHandler::audioFileName(const Media& media) {
    QString name = media.name.value_or(QString());
    if (name.isEmpty() && !media.path.value_or(QString()).isEmpty()) {
        name = QFileInfo(*media.path).fileName();
    }
    if (name.isEmpty()) {
        name = QStringLiteral("audio");
    }
    // Outside names are cleaned by Windows rules and never name another folder.
    name =
        visibleName(TransferFilePath::sanitizeFileName(QFileInfo(name).fileName()), QStringLiteral("audio"));
    if (!hasAudioExtension(name)) {
        name += QStringLiteral(".mp3");
    }
    return name;
}

QString NoteDetailExportHandler::markdownOf(const ContentBean& note) {
    QJsonArray ops;
    // The ops keep their order, which is the order of the text. A note without content gives an
    // empty list of ops.
    for (const ContentItem& op : note.content.value_or(ContentList())) {
        ops.append(op.toEditJson());
    }
    return DeltaToMarkdownConverter::convert(Delta::fromJson(ops));
}

// Builds the document that stands in for the note in a transcript export. When it returns nothing
// the caller just stops, as the warning about empty content has already been shown here.
QCoro::Task<std::optional<ContentBean>> NoteDetailExportHandler::transcriptBeanOrNull(
    TranscriptExportFormat format) {
    const std::optional<ContentBean> note = noteOf(_logic);
    if (!note) {
        co_return std::nullopt;
    }
    // Segments and both switches are read before the wait below, while the check in noteOf still
    // holds; after the wait the logic object is not touched again.
    const QList<TranscriptSegment> segments = _logic->currentTranscriptSegments();
    const bool showSpeaker = _logic->showSpeaker();
    const bool showTimestamp = _logic->showTimestamp();
    QList<TranscriptExportImageMarker> markers;
    // Markdown is built with an empty marker list, which saves the request.
    if (format != TranscriptExportFormat::markdown) {
        auto loading = loadTranscriptExportImageMarkers(*note, _api);
        markers = co_await loading;
    }
    ContentBean bean =
        buildTranscriptExportBean(format, markers, segments, showSpeaker, showTimestamp, *note);
    if (!bean.content || bean.content->isEmpty()) {
        ToastUtil::showWaringToast(QStringLiteral("暂无内容可导出"));
        co_return std::nullopt;
    }
    co_return bean;
}

QCoro::Task<> NoteDetailExportHandler::exportPdf(NoteExportMenuSource source) {
    std::optional<ContentBean> note = noteOf(_logic);
    NoteExportServices* services = _services;
    if (!note || !services) {
        co_return;
    }
    // An official document keeps its own layout, its transcript as well.
    auto resolving = _logic->resolveGovernmentWritingType();
    const bool official = co_await resolving;
    if (source == NoteExportMenuSource::transcript) {
        // The wait above gives the note's page time to close, so the pointer is checked anew
        // before the transcript is built. A summary needs no such check, as it uses the copy taken
        // at the start.
        if (!_logic) {
            co_return;
        }
        auto building = transcriptBeanOrNull(TranscriptExportFormat::pdf);
        note = co_await building;
        if (!note) {
            co_return;
        }
    }
    auto writing = services->exportPdf(*note, official ? std::optional<int>(1) : std::nullopt);
    co_await writing;
}

// There are three outcomes: a transcript goes to the ordinary writer, an official summary to the
// government one, and other summaries to the ordinary one.
QCoro::Task<> NoteDetailExportHandler::exportWord(NoteExportMenuSource source) {
    std::optional<ContentBean> note = noteOf(_logic);
    NoteExportServices* services = _services;
    if (!note || !services) {
        co_return;
    }
    auto resolving = _logic->resolveGovernmentWritingType();
    const bool official = co_await resolving;
    if (source == NoteExportMenuSource::transcript) {
        if (!_logic) {
            co_return;
        }
        // The transcript is an ordinary document, whatever the note is.
        auto building = transcriptBeanOrNull(TranscriptExportFormat::word);
        note = co_await building;
        if (!note) {
            co_return;
        }
        auto writing = services->exportWord(*note);
        co_await writing;
        co_return;
    }
    if (official) {
        auto writing = services->exportGovernmentDocument(*note);
        co_await writing;
        co_return;
    }
    auto writing = services->exportWord(*note);
    co_await writing;
}

QCoro::Task<> NoteDetailExportHandler::exportMarkdown(NoteExportMenuSource source) {
    std::optional<ContentBean> note = noteOf(_logic);
    if (!note) {
        co_return;
    }
    if (source == NoteExportMenuSource::transcript) {
        auto building = transcriptBeanOrNull(TranscriptExportFormat::markdown);
        note = co_await building;
        if (!note) {
            co_return;
        }
    }
    // The text is complete before the folder dialog opens, so edits made while it is open do not
    // reach the file.
    const QString markdown = markdownOf(*note);
    QString name = visibleName(ExportServicesUtil::generateFileName(*note), QStringLiteral("Vorlen笔记"));
    // The test respects letter case: "A.md" stays as it is, while "A.MD" becomes "A.MD.md".
    if (!name.endsWith(QLatin1String(".md"))) {
        name += QStringLiteral(".md");
    }
    auto picking = FileSelectHelper::onSaveFile();
    const std::optional<QString> folder = co_await picking;
    // Closing the dialog without a folder is a choice, not a failure, so no message appears.
    if (!folder || folder->isEmpty()) {
        co_return;
    }
    const QString path = ExportServicesUtil::resolveExportPathWithExt(*folder, name, QStringLiteral("md"));
    if (!ExportServicesUtil::writeTarget(path, markdown.toUtf8())) {
        exportFailed(QStringLiteral("导出 Markdown 失败: "), QStringLiteral("write failed"));
        co_return;
    }
    ProgressDialogHelper::showToast(QStringLiteral("导出成功，文件已保存"));
}

QCoro::Task<> NoteDetailExportHandler::exportAudio() {
    const std::optional<ContentBean> note = noteOf(_logic);
    // Copied before the first wait, so nothing after it reads the handler's members.
    DioManager* api = _api;
    if (!note) {
        co_return;
    }
    const std::optional<Media> media = primaryAudioMedia(*note);
    if (!media) {
        ToastUtil::showWaringToast(QStringLiteral("暂无音频文件"));
        co_return;
    }
    const QString name = audioFileName(*media);
    auto picking = FileSelectHelper::onSaveFile();
    const std::optional<QString> folder = co_await picking;
    if (!folder || folder->isEmpty()) {
        co_return;
    }
    // Shown once a folder is chosen, so a cancelled dialog leaves no progress window behind. Each
    // way out from here on has to hide it, and does so before its toast.
    ProgressDialogHelper::show(QStringLiteral("正在导出音频..."));
    // The name already carries its audio extension, in whatever letter case.
    const QString target = QDir(*folder).filePath(name);
    const QString local = media->path.value_or(QString());
    bool written = false;
    // A file on disk is preferred to the address. If the path is empty or no longer names a file,
    // the download takes over; if the file exists but cannot be opened, `written` stays false and
    // the export fails without trying the address.
    if (!local.isEmpty() && QFileInfo(local).isFile()) {
        QFile source(local);
        written =
            source.open(QIODevice::ReadOnly) && ExportServicesUtil::writeTarget(target, source.readAll());
    } else {
        // Only web addresses are fetched, and without the API's headers.
        const QString url = media->url.value_or(QString());
        // The scheme test respects letter case, and a missing `api` ends in the same message as a
        // missing address.
        if (url.isEmpty() ||
            !(url.startsWith(QLatin1String("https://")) || url.startsWith(QLatin1String("http://"))) ||
            !api) {
            ProgressDialogHelper::hide();
            exportFailed(QStringLiteral("导出音频失败: "), QStringLiteral("无可用的音频路径"));
            co_return;
        }
        auto downloading = api->download(url);
        const std::optional<QByteArray> bytes = co_await downloading;
        if (!bytes) {
            ProgressDialogHelper::hide();
            exportFailed(QStringLiteral("导出音频失败: "), QStringLiteral("下载失败"));
            co_return;
        }
        written = ExportServicesUtil::writeTarget(target, *bytes);
    }
    // The local copy and the download meet here, so both share one check of the write result.
    ProgressDialogHelper::hide();
    if (!written) {
        exportFailed(QStringLiteral("导出音频失败: "), QStringLiteral("write failed"));
        co_return;
    }
    ProgressDialogHelper::showToast(QStringLiteral("导出成功，文件已保存"));
}

}  // namespace vorlen::detail
