#pragma once

// A filled note store kept between benchmark runs (VORLEN_BENCH_STORE_CACHE=<folder>): the fill
// takes minutes, the copy seconds. The kept copy is never written by a run.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "db/db_manager.h"

namespace vorlen::bench {

/// The kept copy's path for `name` in the folder VORLEN_BENCH_STORE_CACHE names; empty without it.
inline QString keptStorePath(const QString& name) {
    const QString cache = qEnvironmentVariable("VORLEN_BENCH_STORE_CACHE");
    return cache.isEmpty() ? QString() : QDir(cache).filePath(name);
}

/// Puts the kept copy in place of `store`'s file (closed first; the caller opens it again).
/// False when there is no kept copy; ends the run when it cannot be copied.
inline bool restoreKeptStore(db::DBManager& store, const QString& kept) {
    if (kept.isEmpty() || !QFileInfo::exists(kept)) {
        return false;
    }
    (void)store.myDB();
    const QString path = store.filePath();
    store.close();
    for (const char* end : {"", "-wal", "-shm"}) {
        QFile::remove(path + end);
    }
    if (!QFile::copy(kept, path)) {
        std::fprintf(stderr, "cannot copy the kept store %s\n", qPrintable(kept));
        std::exit(1);
    }
    std::printf("store: copied from %s\n", qPrintable(kept));
    return true;
}

/// Keeps `store`'s filled file as `kept` (whole, or not at all) for the next run.
inline void keepStore(db::DBManager& store, const QString& kept) {
    if (kept.isEmpty()) {
        return;
    }
    QDir().mkpath(QFileInfo(kept).absolutePath());
    store.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    QFile::remove(kept + ".part");
    if (QFile::copy(store.filePath(), kept + ".part")) {
        QFile::rename(kept + ".part", kept);
    }
}

}  // namespace vorlen::bench
