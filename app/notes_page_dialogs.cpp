/*
 * Carries out named note actions over the notes area, from opening editors and previews to
 * pinning, moving and exporting. A name enters through run, which picks a branch and reports
 * whether the action was carried out here; image previews enter through showOcrPreview. Much of
 * the work goes to ports given at construction or set later, so setArea, setList and the opener
 * setters must run before the actions that lean on them. The longer actions are coroutines, and a
 * guarded pointer to this object is checked after an await wherever its members are needed again.
 */
#include "app/notes_page_dialogs.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <qcoro/qcoronetworkreply.h>

#include "controls/media/media_image_source.h"
#include "controls/media/note_draft_store.h"
#include "db/note_list_action_helper.h"
#include "db/offline/crypto_offline_vault_sealer.h"
#include "db/recycle_bin_queries.h"
#include "foundation/cons.h"
#include "foundation/date_format_util.h"
#include "foundation/dialog_presenter.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "models/note_text.h"
#include "notes/composer/composer_pickers.h"
#include "notes/folders/folder_vivar_controller.h"
#include "notes/operations/content_list_controller.h"
#include "notes/ui/edit_long_note_dialog.h"
#include "notes/ui/image_ocr_preview_page.h"
#include "notes/utils/content_bean_ext.h"
#include "notes/utils/note_clipboard.h"
#include "notes/utils/note_operate_ext.h"

namespace vorlen {

NotesPageDialogs::NotesPageDialogs(Deps deps)
    : _deps(std::move(deps)), _images(std::make_unique<controls::MediaImageSource>()) {}

NotesPageDialogs::~NotesPageDialogs() = default;

// Branches are tried in order, and one whose port is unset is skipped instead of failing. For
// example "exportPdf" without an export function matches nothing further down and ends as false at
// the last check. True after an export or a pin means that it ran, not that it succeeded.
QCoro::Task<bool> NotesPageDialogs::run(QString value, ContentBean note, notes::ActionArgs args) {
    if (value == QLatin1String("noteTop")) {
        auto pinning = pin(std::move(note));
        co_await pinning;
        co_return true;
    }
    if (value == QLatin1String("exportPdf") && _deps.exportPdf) {
        auto exporting = _deps.exportPdf(std::move(note));
        co_await exporting;
        co_return true;
    }
    if (value == QLatin1String("exportWord") && _deps.exportWord) {
        auto exporting = _deps.exportWord(std::move(note));
        co_await exporting;
        co_return true;
    }
    if (value == QLatin1String("related") && _openDetail) {
        _openDetail(note, 2);
        co_return true;
    }
    if (value == QLatin1String("aiBrainStorm") && _openDetail) {
        // The opener set by attachDetailOpeners turns on brainstorming when the tab equals 3, so
        // this number and that test must change together.
        _openDetail(note, 3);
        co_return true;
    }
    if (value == QLatin1String("aiRead") && _openAiRead) {
        _openAiRead(note);
        co_return true;
    }
    // The area is a guarded pointer, so once the page is gone this name falls through to false.
    if (value == QLatin1String("theme") && _openThemes && _area) {
        _openThemes(_area, note);
        co_return true;
    }
    if (value == QLatin1String("copyMarkdown")) {
        notes::NoteClipboard::copyMarkDownOperation(note);
        co_return true;
    }
    if (value == QLatin1String("addTextToNote")) {
        // The one action with arguments: its operations are moved out of args, which is not read
        // afterwards.
        auto adding = addTextToNote(std::move(note), std::move(args.operations));
        co_return co_await adding;
    }
    if (value == QLatin1String("moveOutFolder")) {
        auto moving = moveOutFolder(std::move(note));
        co_return co_await moving;
    }
    // A long note is edited in its window, which offers the draft itself: one draft dialog.
    const bool longNote = note.type.value_or(QString()) == QLatin1String("longNote");
    // Without a window opener the draft of a long note falls through to the next branch and is
    // offered like that of another note.
    if (_openLongNote &&
        (value == QLatin1String("longNoteWindow") || (value == QLatin1String("editDraft") && longNote))) {
        // The second argument marks a safety-box note; a note without the field counts as 0 and
        // opens as an ordinary one.
        _openLongNote(note, note.isVault.value_or(0) == 1);
        co_return true;
    }
    if (value == QLatin1String("editDraft")) {
        auto offering = offerDraft(std::move(note));
        co_await offering;
        // False even after the question was answered: offering the draft comes before an inline
        // edit and does not carry out the edit itself.
        co_return false;
    }
    // Unknown names end here too, together with the names whose ports were missing above.
    if (value != QLatin1String("editLongNote") || !_area) {
        co_return false;
    }
    (void)openLongNoteEditor(_area, note, {});
    co_return true;
}

// The dialog gets plain pointers to this object's picture source and dialog state, so both must
// outlive it. It is built from the same edit deps as the inline panel.
notes::ui::EditLongNoteDialog* NotesPageDialogs::openLongNoteEditor(
    QWidget* area, const ContentBean& note, std::function<void(const ContentBean&)> saved) {
    notes::ui::EditLongNoteDialogDeps deps;
    deps.edit = _deps.edit;
    deps.state = &_longNote;
    // The pane width belongs to the notes area; over another widget, such as a detail view, it
    // stays unset.
    if (area == _area) {
        deps.paneWidth = _deps.paneWidth;
    }
    deps.onSaved = std::move(saved);
    deps.pastes = _deps.pastes;
    deps.voicePlayer = _deps.voicePlayer;
    // Asked for at each opening, so the dialog gets the hosts of that moment and not those of
    // construction.
    if (_deps.editorMedia) {
        deps.media = _deps.editorMedia();
    }
    deps.images = _images.get();
    // The panel's picture button: the same system dialog as the home composer's.
    deps.pickPictures = [] { return notes::composer_pickers::pickPicturesAndVideos(); };
    return notes::ui::EditLongNoteDialog::open(area, note, std::move(deps));
}

QCoro::Task<bool> NotesPageDialogs::moveOutFolder(ContentBean note) {
    static const QString kFailed = QStringLiteral("移出文件夹失败");
    // An unset port and a port that returns null end the same way, with the error toast and false.
    QPointer<FolderVivarController> tree = _deps.folders ? _deps.folders() : nullptr;
    if (!tree) {
        LogUtils::e(QStringLiteral("移出文件夹失败: 没有文件夹树"));
        ToastUtil::showErrorToast(kFailed);
        co_return false;
    }
    QPointer<NotesPageDialogs> self(this);
    // Action 2 takes the notes out of the folder; the tree sends it and applies it after a 200.
    // Named: the move reads the list after its own await.
    const QStringList ids{note.unique_id.value_or(QString())};
    // A note without a folder is sent with folder 0.
    auto moving = tree->batchMoveFolderNotes(2, note.folderId.value_or(0), ids);
    const Result<> moved = co_await moving;
    if (!moved) {
        LogUtils::e(QStringLiteral("移出文件夹失败: ") + moved.error().message);
        ToastUtil::showErrorToast(kFailed);
        co_return false;
    }
    ToastUtil::showSuccessToast(QStringLiteral("已移出文件夹"));
    // The page may have closed while the move was on its way; the note has moved all the same, so
    // the recount is skipped and the result stays true.
    if (self && _deps.recount) {
        _deps.recount();
    }
    co_return true;
}

QString NotesPageDialogs::draftDateText(qint64 updatedAtMs) {
    // Milliseconds since 1970 in UTC, shown in local time: 0 reads as 08:00 on Thursday, 1 January
    // 1970, on a computer set to UTC+8.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(updatedAtMs);
    return QStringLiteral("草稿保存日期:\n") + DateFormatUtil::formatYMDHMS(at) + QLatin1Char(' ') +
           DateFormatUtil::getWeekDay(at);
}

QCoro::Task<> NotesPageDialogs::offerDraft(ContentBean note) {
    const QString uid = note.unique_id.value_or(QString());
    // Drafts are looked up by the note's unique id, so a note without one has nothing to offer.
    if (!_deps.drafts || uid.isEmpty()) {
        co_return;
    }
    const std::optional<controls::NoteDraftModel> draft = _deps.drafts->getByNoteId(uid);
    if (!draft) {
        co_return;
    }
    // The cancel handler captures the store and the id instead of this object, so it still works
    // if the page goes while the dialog stands. The store itself must outlive the dialog.
    controls::NoteDraftStore* drafts = _deps.drafts;
    // A draft with no content is cleared without asking, since there is nothing to continue.
    if (draft->isEmpty()) {
        (void)drafts->deleteByNoteId(uid);
        co_return;
    }
    // "继续编辑" leaves the draft for the edit panel to pick up; a tap outside keeps it too.
    auto asking = DialogUtil::showCommonDialog(
        draftDateText(draft->updatedAt), [] {}, QStringLiteral("继续编辑"),
        QStringLiteral("你之前有尚未保存的草稿，\n是否继续编辑"),
        [drafts, uid] { (void)drafts->deleteByNoteId(uid); });
    co_await asking;
}

// Gives nullopt both when there is no area to stand over and when the preview closes without a
// result; otherwise the chosen action and its operations go back to the caller.
QCoro::Task<std::optional<notes::AiImageResult>> NotesPageDialogs::showOcrPreview(ContentBean note,
                                                                                  int startIndex,
                                                                                  bool openAtOnce,
                                                                                  QString event) {
    if (!_area) {
        co_return std::nullopt;
    }
    using Action = notes::cards::ImagePreviewState::Action;
    // An event name other than these two still opens the preview, with the neutral action.
    const Action action = event == QLatin1String("aiIdentifyImage") ? Action::aiIdentifyImage
                          : event == QLatin1String("aiExtractTxt")  ? Action::aiExtractTxt
                                                                    : Action::other;
    notes::ui::ImageOcrPreviewDeps deps;
    deps.images = _images.get();
    deps.client = _deps.client;
    deps.clock = _deps.clock;
    deps.toast = [](const QString& text) { ToastUtil::showInfoToast(text); };
    deps.copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    QPointer<NotesPageDialogs> self(this);
    // The note is captured by value because the callback runs later. The task of savePicture is
    // dropped here: it starts at once and runs on by itself, which is why it takes its arguments
    // by value and guards its own use of this object.
    deps.saveImage = [self, note](const Media& media) {
        if (self) {
            self->savePicture(note, media);
        }
    };
    auto shown = notes::ui::ImageOcrPreviewPage::showOcrPreviewImageDialog(
        _area->window(), note.attachment.value_or(MediaList{}), startIndex, openAtOnce, action,
        std::move(deps));
    const std::optional<notes::cards::PreviewResult> result = co_await shown;
    if (!result) {
        co_return std::nullopt;
    }
    co_return notes::AiImageResult{result->action, result->ops};
}

QCoro::Task<> NotesPageDialogs::pin(ContentBean note) {
    QPointer<NotesPageDialogs> self(this);
    // The list shows what the row holds: the pin at once (in its new place), then the answer's
    // state unless an edit made meanwhile owns the row.
    auto show = [self](const QList<ContentBean>& notes, int phase) {
        if (!self || !self->_list) {
            return;
        }
        for (const ContentBean& n : notes) {
            const auto stored = db::RecycleBinQueries::findNoteById(n.unique_id.value_or(QString()));
            // The stored row wins over the note passed in, which is used when no row is found.
            self->_list->host().hostUpdateContentListItem(stored.value_or(n));
        }
        // Phase 0 is the local change that moves the row, so the page is refreshed for the new
        // order; later phases update the row where it stands.
        if (phase == 0) {
            self->_list->host().hostRefreshPage();
        }
    };
    notes::NoteOperateExt::Deps deps;
    deps.clock = _deps.clock;
    deps.api = _deps.client;
    auto pinning = notes::NoteOperateExt::setTopOrCancel(std::move(note), show, deps);
    co_await pinning;
}

// The order matters: the stored row is read first, its safety-box flag decides about the key, and
// the text is added last, to that fresh copy.
QCoro::Task<bool> NotesPageDialogs::addTextToNote(ContentBean note, QJsonArray operations) {
    if (!_list) {
        co_return false;
    }
    // The preview may have stood for a while: a write that arrived meanwhile (another device's,
    // through the sync socket) is in the stored row, and the text goes after it, not over it.
    const QString uid = note.unique_id.value_or(QString());
    if (!uid.isEmpty()) {
        // When no row is found or it cannot be turned into a note, the note passed in is kept.
        const auto stored = db::NoteListActionHelper::instance().findNoteByUniqueId(uid, true);
        if (std::optional<ContentBean> fresh =
                stored ? db::NoteListActionHelper::toNote(*stored) : std::nullopt) {
            note = std::move(*fresh);
        }
    }
    if (note.isVault.value_or(0) == 1) {
        // A safety-box note's text leaves this device only sealed: without the key nothing changes.
        const std::optional<QByteArray> key =
            _deps.edit.vaultKey ? _deps.edit.vaultKey() : db::CryptoOfflineVaultSealer::heldKey();
        if (!key) {
            ToastUtil::showWaringToast(notes::EditContentController::kVaultKeyMissing);
            co_return false;
        }
    }
    note = notes::ContentBeanExt::withAddedText(std::move(note), operations);
    // The list's content road stores and shows the note before it sends the edit, and once more
    // with the answer (a refusal is toasted there).
    auto sending = _list->uploadContentText(note);
    // The task has already started above, so this toast speaks of the local save and does not wait
    // for the server. The result is true whatever the answer is.
    ToastUtil::showSuccessToast(QStringLiteral("存入笔记成功"));
    co_await sending;
    co_return true;
}

QCoro::Task<> NotesPageDialogs::savePicture(ContentBean note, Media media) {
    QPointer<NotesPageDialogs> self(this);
    const QString path = media.path.value_or(QString());
    QByteArray bytes;
    QFile local(path);
    // An empty path does not exist, and a file that cannot be opened fails the second test; both
    // go on to the download.
    if (QFile::exists(path) && local.open(QIODevice::ReadOnly)) {
        bytes = local.read(controls::MediaImageSource::kMaxBodyBytes);
    } else {
        // Not on this computer: the stored object itself, at its signed address.
        controls::MediaImageRequest request;
        request.media = media;
        auto signing = _images->signAddress(request);
        const std::optional<QString> address = co_await signing;
        // Signing may outlast the page, and the members are needed again further down.
        if (!self) {
            co_return;
        }
        if (address) {
            // Lives in the coroutine's frame, so it stays alive across the await below; the reply
            // is its child.
            QNetworkAccessManager nam;
            QNetworkRequest get{QUrl(*address)};
            // Milliseconds: the request is aborted after 30 seconds without data moving.
            get.setTransferTimeout(30000);
            QNetworkReply* reply = nam.get(get);
            // A body past the limit is refused while it arrives, never held whole.
            QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                             [reply](qint64 received, qint64) {
                                 if (received > controls::MediaImageSource::kMaxBodyBytes) {
                                     // Aborting finishes the reply with an error, so the await
                                     // below resumes, the body is not read and bytes stays empty.
                                     reply->abort();
                                 }
                             });
            auto waiting = qCoro(reply).waitForFinished();
            co_await waiting;
            if (reply->error() == QNetworkReply::NoError) {
                bytes = reply->readAll();
            } else {
                LogUtils::w(QStringLiteral("预览图片下载失败: %1").arg(int(reply->error())));
            }
            reply->deleteLater();
        }
    }
    if (!self) {
        co_return;
    }
    // Empty bytes stand for a missing address, a failed or aborted download and an empty body
    // alike, so one toast covers them.
    if (bytes.isEmpty() || !_list) {
        ToastUtil::showErrorToast(QStringLiteral("图片保存失败"));
        co_return;
    }
    auto saving = _list->downloadFile(note, media.id.value_or(QString()), bytes);
    co_await saving;
}

}  // namespace vorlen
