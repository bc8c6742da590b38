/*
 * Creates the note, tag, folder and book handlers and registers each with the given dispatcher.
 * The tag and folder handlers work through shared operation instances, while the book handler
 * works on the store passed in or on a default one.
 */
#include "sync/handlers/store_sync_handlers.h"

#include "sync/handlers/book_push_handler.h"
#include "sync/handlers/db_book_store.h"
#include "sync/handlers/folder_push_handler.h"
#include "sync/handlers/folder_sync_operate.h"
#include "sync/handlers/note_push_handler.h"
#include "sync/handlers/sync_operate.h"
#include "sync/handlers/tag_push_handler.h"

namespace vorlen {

std::shared_ptr<NotePushHandler> installStoreSyncHandlers(WebSocketData& data, NoteSyncServices& services,
                                                          SyncViewHooks& views, BookStore* books) {
    auto notes = std::make_shared<NotePushHandler>(data, services);
    // The dispatcher and the caller get the same note handler, so what the caller plugs into it
    // applies to incoming pushes.
    NotePushHandler::install(data, notes);
    TagPushHandler::install(data, std::make_shared<TagPushHandler>(data, SyncOperate::instance()));
    FolderPushHandler::install(
        data, std::make_shared<FolderPushHandler>(data, FolderSyncOperate::instance(), views));
    if (!books) {
        // One store for the process: it holds no state of its own and outlives every dispatcher.
        static DbBookStore repository;
        books = &repository;
    }
    BookPushHandler::install(data, std::make_shared<BookPushHandler>(*books));
    return notes;
}

}  // namespace vorlen
