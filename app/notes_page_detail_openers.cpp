// The notes page's detail openers: a card's tap, the note menu's detail entries and a finished
// transcription open the note's detail; its editing, chat and append tab; the cards' operations
// and the append records under them.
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

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>

#include <qcoro/qcorotimer.h>

#include "assistant/ui/ai_assistant_page.h"
#include "controls/media/media_image_source.h"
#include "controls/ui/custom_keyboard_listener.h"
#include "db/folder/app_database.h"
#include "detail/ui/note_detail_helper.h"
#include "editor/ui/cached_note_documents.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/event_bus.h"
#include "foundation/file_select_helper.h"
#include "foundation/http/dio_manager.h"
#include "foundation/key_value_store.h"
#include "notes/cards/list_card_operations.h"
#include "notes/cards/quote_detail_controller.h"
#include "notes/composer/append/append_record_actions.h"
#include "notes/composer/append/ui/append_record_entries.h"
#include "notes/composer/composer_post_hooks.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/inline_edit/ui/inline_edit_host.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/content_controller.h"
#include "notes/content_controller_registration.h"
#include "notes/content_preview_notes.h"
#include "notes/folders/folder_controllers.h"
#include "notes/folders/folder_tree_view_hooks.h"
#include "notes/folders/folder_vivar_controller.h"
#include "notes/folders/section_folder_tree.h"
#include "notes/left_panel/ui/left_panel_view.h"
#include "notes/operations/batch_operations.h"
#include "notes/operations/content_list_controller.h"
#include "notes/operations/drop_file_helper.h"
#include "notes/search/content_search_page.h"
#include "notes/search/search_history.h"
#include "notes/search/ui/list_sub_menu_view.h"
#include "notes/tags/ui/tag_section_view.h"
#include "notes/tasks/note_tasks.h"
#include "notes/ui/card_media_blocks.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "notes/ui/page_loading_overlay.h"
#include "sharing/get_video_voice_helper.h"
#include "shell/app_service.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "shell/multi_window_manager.h"
#include "shell/ui/app_shell.h"
#include "transfer/oss_token_manager.h"
#include "voice/asr_util.h"
#include "voice/ui/voice_container_widget.h"

namespace vorlen {

namespace {

/// A viewpoint summary stored as a new text note through the page's composer (stored, listed,
/// then posted); true once it is stored. The composer stays with the page, so the post goes on
/// after the detail has closed.
QCoro::Task<bool> storeAsNewNote(QPointer<notes::ContentBottomController> composer, ContentList operations) {
    if (!composer) {
        co_return false;
    }
    const QJsonArray json = contentListToJson(operations);
    auto storing = composer->recordTextNote(json);
    const std::optional<ContentBean> stored = co_await storing;
    co_return stored.has_value();
}

/// The detail's edit views save into the page's list as its inline edit does; a long note opens
/// the page's long-note edit dialog over the detail; "存为新笔记" goes through the page's composer.
void wireDetailEditing(NotesPageHolder& holder, notes::ContentController& controller,
                       std::function<bool()> online, std::function<bool()> orderedByUpdateTime,
                       const NotesPageExtras& extras) {
    if (!holder.detail) {
        return;
    }
    detail::ui::NoteDetailEditDeps edit;
    edit.edit.mainVM = &controller;
    edit.edit.online = std::move(online);
    edit.edit.orderedByUpdateTime = std::move(orderedByUpdateTime);
    edit.edit.frames = extras.videoFrames;
    edit.args = pageEditArgs(holder.keyValues, extras);
    edit.media = extras.editorMedia;
    edit.paste = pastedPictureDeps(extras.clipboardFiles);
    QPointer<NotesPageDialogs> dialogs(holder.dialogs.get());
    holder.detail->setEditing(std::move(edit), [dialogs](QWidget* over, const ContentBean& note,
                                                         std::function<void(const ContentBean&)> saved) {
        if (dialogs) {
            dialogs->openLongNoteEditor(over, note, std::move(saved));
        }
    });
    QPointer<notes::ContentBottomController> composer(holder.composer.get());
    holder.detail->setSaveNote(
        [composer](ContentList operations) { return storeAsNewNote(composer, std::move(operations)); });
}

/// A template note's delete from the detail's pane: the record actions' delete; a refused one
/// shows its parent in the list as before.
QCoro::Task<bool> deleteTemplateRecord(QPointer<notes::AppendRecordActions> actions,
                                       QPointer<notes::ContentController> list, ContentBean parent,
                                       ContentBean record) {
    if (!actions) {
        co_return false;
    }
    ContentBean changed = parent;
    auto deleting = actions->deleteRecord(changed, record);
    const bool deleted = co_await deleting;
    if (!deleted && list) {
        list->hostUpdateContentListItem(parent);
    }
    co_return deleted;
}

}  // namespace

void attachDetailOpeners(NotesPageBuild& b, notes::ui::NotesPageDeps& deps) {
    AppSession& session = b.session;
    AppServices& services = b.services;
    const NotesPageExtras& extras = b.extras;
    NotesPageHolder* holder = &b.holder;
    QPointer<NotesPageHolder> holderPtr(holder);
    const std::function<bool()>& online = b.online;
    notes::ContentController& controller = *b.controller;
    QPointer<notes::ContentController> controllerPtr(b.controller);
    ObservableValue<ListType>* order = b.order;
    // A card's tap, "相关笔记" and "AI 头脑风暴" open the note's detail over the page's window.
    holder->detail =
        makeNoteDetailHelper(session, extras.editorMedia, holder->exports.get(), extras.editorImages);
    wireDetailEditing(
        *holder, controller, online, [order] { return AppStyles::sortsByEditTime(order->value()); }, extras);
    // The right pane's chat: the assistant about the open note; its controllers end with it.
    holder->detail->setChatPage([hosts = QPointer<AssistantHosts>(holder->assistants.get())](
                                    const ContentBean& note, bool brainstorm, QWidget* parent) -> QWidget* {
        if (!hosts) {
            return nullptr;
        }
        const auto scene = brainstorm ? assistant::ChatPageFromEnum::noteActionBrainstorm
                                      : assistant::ChatPageFromEnum::detail;
        return new assistant::ui::AiAssistantPage(
            *hosts, assistant::AiAssistantTypeModel::summary(note, scene), [] { return false; }, parent);
    });
    // The append tab's input box: the window's append-record editor, used in place.
    holder->detail->setAppendEditor([holderPtr](const ContentBean& note, std::function<void()> onSent,
                                                std::function<void(bool)> onImagesChanged,
                                                QWidget* parent) -> QWidget* {
        return holderPtr && holderPtr->appendEntries
                   ? holderPtr->appendEntries->makeInlineEditor(note, std::move(onSent),
                                                                std::move(onImagesChanged), parent)
                   : nullptr;
    });
    const auto openDetail = [holderPtr](const ContentBean& note, std::optional<int> rightTab) {
        if (holderPtr && holderPtr->detail && holderPtr->parts.page) {
            detail::ui::NoteDetailHelper::Args args;
            args.initialRightTabIndex = rightTab;
            // Tab 3 is the chat, opened by the note menu's brainstorm entry.
            args.brainstorm = rightTab == 3;
            if (rightTab) {
                holderPtr->detail->showDetailDialog(holderPtr->parts.page, note, std::move(args));
            } else {
                holderPtr->detail->onClickCard(holderPtr->parts.page, note);
            }
        }
    };
    holder->dialogs->setDetailOpener(openDetail);
    // "AI 阅读" opens the note's AI read page over the window.
    holder->dialogs->setAiReadOpener([holderPtr](const ContentBean& note) {
        if (holderPtr && holderPtr->parts.page) {
            if (WindowWebViews* webViews = WindowWebViews::of(holderPtr->parts.page)) {
                webViews->showAiRead(note);
            }
        }
    });
    // A finished file transcription's status control opens the note's detail too.
    session.noteTasks().setOpenDetail([holderPtr](const ContentBean& note) {
        if (holderPtr && holderPtr->detail && holderPtr->parts.page) {
            holderPtr->detail->showDetailDialog(holderPtr->parts.page, note);
        }
    });
    holder->cardOperations = notes::cards::makeCardOperations(
        *holder->listOperations, holder->composer.get(),
        [openDetail](const ContentBean& note) { openDetail(note, std::nullopt); },
        // A tapped append record opens its parent for that record.
        [holderPtr](const ContentBean& parent, const ContentBean& record) {
            if (holderPtr && holderPtr->detail && holderPtr->parts.page) {
                holderPtr->detail->onClickCard(holderPtr->parts.page, parent, false, record);
            }
        });
    deps.list.operations = holder->cardOperations.get();
    // The append records under the cards: edited in the append dialog, deleted on the sync socket.
    notes::AppendRecordActionDeps recordDeps;
    recordDeps.mainVM = &controller;
    recordDeps.socket = &services.syncSocket();
    recordDeps.online = online;
    deps.list.appendRecords.actions = new notes::AppendRecordActions(std::move(recordDeps), holder);
    // The detail's template notes are append records too: deleted through the same actions.
    if (holder->detail) {
        holder->detail->setTemplateDelete(
            online, [actions = QPointer<notes::AppendRecordActions>(deps.list.appendRecords.actions),
                     controllerPtr](ContentBean parent, ContentBean record) {
                return deleteTemplateRecord(actions, controllerPtr, std::move(parent), std::move(record));
            });
    }
    deps.list.appendRecords.online = online;
    deps.list.appendRecords.edit = [holder](const ContentBean& parent, const ContentBean& record) {
        if (holder->appendEntries) {
            (void)holder->appendEntries->showAppendRecordDialog(holder->parts.page, parent, record);
        }
    };
    notes::cards::CardOperations* recordOperations = holder->cardOperations.get();
    deps.list.appendRecords.share = [recordOperations](const ContentBean& record) {
        recordOperations->contentOperation(record, QStringLiteral("share"), -1);
    };
    deps.list.appendRecords.reUpload = [recordOperations](const ContentBean& record) {
        recordOperations->fileReUpload(record);
    };
}

}  // namespace vorlen
