#pragma once

#include <memory>

namespace vorlen {

class BookStore;
class NotePushHandler;
class NoteSyncServices;
class SyncViewHooks;
class WebSocketData;

/// Plugs the note, tag, folder and book handlers into the dispatcher. The book pushes go to
/// `books`, or to the book repository when none is given. The services, views and a given
/// book store must outlive `data`. Returns the note handler, whose kept-edit listener the
/// window's catch-up plugs into.
std::shared_ptr<NotePushHandler> installStoreSyncHandlers(WebSocketData& data, NoteSyncServices& services,
                                                          SyncViewHooks& views, BookStore* books = nullptr);

}  // namespace vorlen
