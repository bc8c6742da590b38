/*
 * Keeps the calling thread's route in a thread-local pointer, which On sets and restores, and owns
 * the single-thread writer pool.
 */
#include "db/store_writer_route.h"

#include <QThreadPool>

namespace vorlen::db {

namespace {
thread_local StoreWriterRoute* tRoute = nullptr;
}  // namespace

StoreWriterRoute* StoreWriterRoute::current() {
    return tRoute;
}

QThreadPool& StoreWriterRoute::writers() {
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool();
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

void StoreWriterRoute::waitForWriters() {
    writers().waitForDone();
}

StoreWriterRoute::On::On(StoreWriterRoute& route) : _outer(tRoute) {
    tRoute = &route;
}

// On objects of one thread must end in reverse order, or an outdated pointer is restored.
StoreWriterRoute::On::~On() {
    tRoute = _outer;
}

}  // namespace vorlen::db
