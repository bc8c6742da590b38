// What the window's web pages reach of the notes page.
#include "app/notes_page_holder.h"

#include "app/assistant_wiring.h"
#include "app/discovery_page_wiring.h"
#include "app/notes_page_assistant.h"
#include "app/notes_page_detail.h"
#include "app/notes_page_dialogs.h"
#include "app/notes_page_exports.h"
#include "app/notes_page_folders.h"
#include "app/notes_page_navigation.h"
#include "app/notes_page_tasks.h"
#include "app/web_view_wiring.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>

#include <qcoro/qcorotimer.h>

#include "controls/media/media_image_source.h"
#include "controls/ui/custom_keyboard_listener.h"
#include "db/folder/app_database.h"
#include "detail/ui/note_detail_helper.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/file_select_helper.h"
#include "foundation/http/dio_manager.h"
#include "foundation/local_log.h"
#include "notes/cards/list_card_operations.h"
#include "notes/composer/append/ui/append_record_entries.h"
#include "notes/composer/inline_edit/ui/inline_edit_host.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/content_controller.h"
#include "notes/content_controller_registration.h"
#include "notes/folders/folder_controllers.h"
#include "notes/folders/folder_tree_view_hooks.h"
#include "notes/folders/section_folder_tree.h"
#include "notes/operations/batch_operations.h"
#include "notes/operations/content_list_controller.h"
#include "notes/operations/ui/batch_operate_widget.h"
#include "notes/search/content_search_page.h"
#include "notes/tasks/note_tasks.h"
#include "notes/ui/card_media_blocks.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "notes/ui/page_loading_overlay.h"
#include "sharing/get_video_voice_helper.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "shell/multi_window_manager.h"
#include "shell/ui/app_shell.h"
#include "voice/asr_util.h"

namespace vorlen {

namespace {

/// A save of the note's picture or first attachment started by a web page; nothing once the
/// page's list has gone.
QCoro::Task<> saveAttachment(QPointer<notes::ContentListController> list, ContentBean note, QString fileId,
                             QByteArray bytes) {
    // QCoro starts a task as soon as it is called, so this check runs while the web page's request
    // is still being handled. A null pointer here means the page had no list operations or they
    // have since been destroyed, and the save ends quietly.
    if (!list) {
        co_return;
    }
    auto saving = list->downloadFile(std::move(note), std::move(fileId), std::move(bytes));
    co_await saving;
}

}  // namespace

/// What the window's web pages reach of the page: the composer's focus, the list's attachment
/// save, the share dialogs and the note detail.
void attachWebHooks(NotesPageHolder& holder, AppServices& services, notes::ui::ContentPage& page,
                    notes::ContentBottom& composer, controls::MediaImageSource* images) {
    auto* hooks = new NotesPageWebHooks(&page);
    hooks->setObjectName(QStringLiteral("notesPageWebHooks"));
    // The answer tells whether there is a composer editor at all, not whether it had the focus:
    // true also comes back when the focus was elsewhere and nothing changed.
    hooks->unfocusComposer = [view = QPointer<notes::ContentBottom>(&composer)] {
        QWidget* editor = view ? view->editorView() : nullptr;
        if (!editor) {
            return false;
        }
        QWidget* focused = QApplication::focusWidget();
        // The focus may sit on the editor or on a widget inside it, so both are tested. Focus held
        // by another part of the window stays where it is.
        if (focused && (focused == editor || editor->isAncestorOf(focused))) {
            focused->clearFocus();
        }
        return true;
    };
    // The list operations are read from the holder once, when the hook is made. A controller put
    // into the holder later would not be seen, so this function has to run after the list
    // operations are attached.
    hooks->saveLocally = [list = QPointer<notes::ContentListController>(holder.listOperations.get())](
                             const ContentBean& note, const QString& fileId, const QByteArray& bytes) {
        // The returned task is dropped, which does not stop a QCoro coroutine: it runs on with its
        // own copies of the note, the id and the bytes. The caller learns neither the end nor the
        // result.
        saveAttachment(list, note, fileId, bytes);
    };
    // shareServices runs once, here. Every later call of the hook hands out that same captured
    // value.
    hooks->share = [share = shareServices(holder, services, images)] { return share; };
    // Detail and page are looked up at each call because buildNotesPage fills the holder's parts
    // only after this function has returned. Until then, and once the holder is gone, the answer
    // is false.
    hooks->showDetail = [holderPtr = QPointer<NotesPageHolder>(&holder)](const ContentBean& note) {
        return holderPtr && holderPtr->detail && holderPtr->parts.page &&
               holderPtr->detail->showDetailDialog(holderPtr->parts.page, note) != nullptr;
    };
}

}  // namespace vorlen
