#pragma once

#include "foundation/event_names.h"
#include "sync/web_socket_data.h"

namespace vorlen {

class BookStore;

/// The book pushes: upserts and deletes through the book store, then "bookInsert",
/// "bookUpdate" or "bookDelete" on the event bus; note-to-book links.
class BookPushHandler final : public SyncEventHandler {
public:
    explicit BookPushHandler(BookStore& books) : _books(books) {}

    QCoro::Task<> handle(SyncEventType event, QJsonValue payload, qint64 pushTime,
                         QString requestId) override;
    static void install(WebSocketData& data, const std::shared_ptr<BookPushHandler>& handler);

private:
    void upsert(const QJsonObject& payload, const BusEvent<QJsonObject>& event);
    void remove(const QJsonObject& payload);
    void link(const QJsonObject& payload);

    BookStore& _books;
};

}  // namespace vorlen
