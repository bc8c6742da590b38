#pragma once

namespace vorlen {

class BookStore;
class NoteSyncServices;
class SyncViewHooks;
class WebSocketData;

/// Plugs the note, tag, folder and (when a book store is given) book handlers into the
/// dispatcher. The services and views must outlive `data`.
void installStoreSyncHandlers(WebSocketData& data, NoteSyncServices& services, SyncViewHooks& views,
                              BookStore* books);

}  // namespace vorlen
