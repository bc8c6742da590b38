#include "app/notes_page_detail.h"

#include <QApplication>

#include "db/db_action_helper.h"
#include "db/db_current_user.h"
#include "db/note_list_action_helper.h"
#include "db/raw_store_access.h"
#include "detail/mind_map_image_export.h"
#include "detail/ui/note_detail_dialog.h"
#include "detail/ui/note_detail_helper.h"
#include "editor/audio_transport.h"
#include "export/progress_dialog_helper.h"
#include "export/ui/export_progress_overlay.h"
#include "foundation/event_bus.h"
#include "notes/tasks/note_tasks.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "sync/centrifuge_manager.h"

namespace vorlen {
namespace {

// The hosts live in the coroutine's frame, so that a signing outlives nothing it reads.
QCoro::Task<std::optional<QString>> signWith(editor::MediaHosts hosts, QString key) {
    auto signing = editor::signMediaUrl(hosts, key);
    co_return co_await signing;
}

}  // namespace

std::unique_ptr<detail::ui::NoteDetailHelper> makeNoteDetailHelper(
    AppSession& session, std::function<editor::MediaHosts()> editorMedia, detail::NoteExportServices* exports,
    controls::MediaImageSource* images) {
    AppServices& services = session.services();
    const editor::MediaHosts media = editorMedia ? editorMedia() : editor::MediaHosts{};
    editor::AudioPlayback* audio = media.audio;
    detail::ui::NoteDetailHelperDeps deps;
    deps.audio = audio;
    deps.logicDeps = [&services, &session, audio, media] {
        detail::NoteDetailDeps d;
        d.api = &services.apiClient();
        d.clock = &services.clock();
        d.store = &services.keyValueStore();
        d.audio = audio;
        // The window's player also seeks, resumes and sets the speed.
        d.transport = dynamic_cast<editor::AudioTransport*>(audio);
        d.bus = &eventBus();
        d.detailPages = &session.noteTasks().detailPages();
        d.signUrl = [media](QString key) { return signWith(media, std::move(key)); };
        // The note as stored, its append records with it (read again after a record's save).
        d.findNote = [](const QString& uniqueId) -> std::optional<ContentBean> {
            const auto item = db::NoteListActionHelper::instance().findNoteByUniqueId(uniqueId, true);
            return item ? db::NoteListActionHelper::toNote(*item) : std::nullopt;
        };
        return d;
    };
    // The right pane's templates: their rows go to the note table as the notes list reads it.
    deps.page.right.api = &services.apiClient();
    deps.page.right.clock = &services.clock();
    deps.page.right.storeNote = [](ContentBean note) {
        db::RowMap row = db::RawStoreAccess::fromJson(note.toDBJson());
        row.take(QStringLiteral("auto_id"));
        row.set(QStringLiteral("userId"), db::DbCurrentUser::currentUserId());
        return db::DBActionHelper::upsertNote(row).ok();
    };
    // The related notes: the server names them over the sync socket, the store holds them.
    deps.page.right.related.socket = &services.syncSocket();
    deps.page.right.related.results = &session.syncData();
    deps.page.right.related.clock = &services.clock();
    deps.page.right.related.bus = &eventBus();
    deps.page.right.related.findNotes = [](const QStringList& ids) {
        QList<ContentBean> out;
        for (const db::NoteListItem& item : db::NoteListActionHelper::instance().queryNoteListByIds(ids)) {
            if (auto note = db::NoteListActionHelper::toNote(item)) {
                out.append(*note);
            }
        }
        return out;
    };
    // The summary tab's viewpoint summaries, refreshed by the notification client.
    deps.page.perspectives.api = &services.apiClient();
    deps.page.perspectives.notify = &CentrifugeManager::instance();
    // The mind map's PNG export: one job at a time for the process, ended by sign-out.
    deps.page.exportMindMap = [](const QString& noteId, std::shared_ptr<const detail::MindMapTreeNode> root) {
        detail::MindMapImageExportCoordinator::instance().startSaveToLocal(noteId, std::move(root));
    };
    // The header's export menu: Markdown and audio here, PDF and Word through the notes page's
    // export services.
    deps.page.exportApi = &services.apiClient();
    deps.page.exportServices = exports;
    // The image and video header cards: the window's pictures, preview window and signing.
    deps.page.header.images = images;
    deps.page.header.preview = media.imagePreview;
    deps.page.header.signUrl = [media](QString key) { return signWith(media, std::move(key)); };
    auto helper = std::make_unique<detail::ui::NoteDetailHelper>(std::move(deps));
    // The window's export panel and toasts stand over each detail dialog too, above its scrim.
    QObject::connect(helper.get(), &detail::ui::NoteDetailHelper::openDialogsChanged, helper.get(), [] {
        exporting::ExportProgressModel* model = exporting::ProgressDialogHelper::model();
        if (!model) {
            return;
        }
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<detail::ui::NoteDetailDialog*>(window)) {
                exporting::ui::ExportProgressOverlay::over(model, dialog);
            }
        }
    });
    return helper;
}

}  // namespace vorlen
