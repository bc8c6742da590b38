/*
 * Wraps SQLite's default VFS so that a chosen open, write or sync fails on demand. The control
 * calls at the end set one process-wide state, and hit() consults it from xOpen, xWrite and xSync
 * before the real call is made. The other calls, truncation and shared memory among them, are
 * forwarded and never counted. install() has to run before a database is opened for its files to
 * pass through here.
 */
#include "support/fault_vfs.h"

#include <cstring>

namespace vorlen::test {
namespace {

struct FaultState {
    bool armed = false;
    FaultVfs::Kind kind = FaultVfs::Kind::write;
    int countdown = 0;
    int error = SQLITE_IOERR;
    bool fired = false;
    bool full = false;  // every write fails until disarmed
};

FaultState& state() {
    static FaultState s;
    return s;
}

// Whether this call is the one to fail.
bool hit(FaultVfs::Kind kind) {
    // A full disk is checked first and ignores the countdown, so writes keep failing, while a
    // fault set by arm() is spent once `fired` is set.
    FaultState& s = state();
    if (s.full && kind == FaultVfs::Kind::write) {
        s.fired = true;
        return true;
    }
    if (!s.armed || s.kind != kind || s.fired) {
        return false;
    }
    // Armed with n = 3, the countdown goes 2, 1, 0: two calls pass and the third fails. Calls of
    // another kind returned earlier and don't use it up.
    if (--s.countdown > 0) {
        return false;
    }
    s.fired = true;
    return true;
}

// The VFS to forward to, looked up once and kept. The first call must come before our own VFS is
// registered as the default; otherwise the lookup would return ours and each forwarded call would
// recurse.
sqlite3_vfs* base() {
    static sqlite3_vfs* b = sqlite3_vfs_find(nullptr);
    return b;
}

// A file of the wrapped VFS followed by the real file's own structure.
struct FaultFile {
    // Must stay the first member: SQLite only knows the sqlite3_file pointer, and realOf() casts
    // it back to FaultFile.
    sqlite3_file head;
    // A separate block allocated in xOpen and owned by this file until xClose frees it.
    sqlite3_file* real;
};

sqlite3_file* realOf(sqlite3_file* f) {
    return reinterpret_cast<FaultFile*>(f)->real;
}

// Closes the real file and frees its block, even when closing reports an error. The FaultFile
// itself is SQLite's memory and isn't freed here.
int xClose(sqlite3_file* f) {
    sqlite3_file* r = realOf(f);
    const int rc = r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
    sqlite3_free(r);
    return rc;
}
int xRead(sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
    return realOf(f)->pMethods->xRead(realOf(f), p, n, o);
}
int xWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
    if (hit(FaultVfs::Kind::write)) {
        // An armed error other than SQLITE_FULL comes out as the extended code for a failed write,
        // not as the value passed to arm().
        return state().error == SQLITE_FULL ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    }
    return realOf(f)->pMethods->xWrite(realOf(f), p, n, o);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int xSync(sqlite3_file* f, int flags) {
    if (hit(FaultVfs::Kind::sync)) {
        return state().error == SQLITE_FULL ? SQLITE_FULL : SQLITE_IOERR_FSYNC;
    }
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int xLock(sqlite3_file* f, int l) {
    return realOf(f)->pMethods->xLock(realOf(f), l);
}
int xUnlock(sqlite3_file* f, int l) {
    return realOf(f)->pMethods->xUnlock(realOf(f), l);
}
int xCheckReservedLock(sqlite3_file* f, int* out) {
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int xSectorSize(sqlite3_file* f) {
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int xDeviceCharacteristics(sqlite3_file* f) {
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) {
    realOf(f)->pMethods->xShmBarrier(realOf(f));
}
int xShmUnmap(sqlite3_file* f, int deleteFlag) {
    return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag);
}
int xFetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
    return realOf(f)->pMethods->xFetch(realOf(f), o, n, p);
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 o, void* p) {
    return realOf(f)->pMethods->xUnfetch(realOf(f), o, p);
}

// Version 3 of the method table includes the shared-memory and xFetch calls. These are forwarded
// without a check, so the real file has to provide them too.
const sqlite3_io_methods kMethods = {3,
                                     xClose,
                                     xRead,
                                     xWrite,
                                     xTruncate,
                                     xSync,
                                     xFileSize,
                                     xLock,
                                     xUnlock,
                                     xCheckReservedLock,
                                     xFileControl,
                                     xSectorSize,
                                     xDeviceCharacteristics,
                                     xShmMap,
                                     xShmLock,
                                     xShmBarrier,
                                     xShmUnmap,
                                     xFetch,
                                     xUnfetch};

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* ff = reinterpret_cast<FaultFile*>(f);
    // SQLite calls xClose after a failed open if pMethods is set. Clearing it first keeps xClose
    // from reading a `real` that was never assigned on the failure paths below.
    ff->head.pMethods = nullptr;
    if (hit(FaultVfs::Kind::open)) {
        return state().error == SQLITE_FULL ? SQLITE_FULL : SQLITE_CANTOPEN;
    }
    auto* real = static_cast<sqlite3_file*>(sqlite3_malloc(base()->szOsFile));
    // The size of the real file structure is known only at run time, from the wrapped VFS, so it
    // can't be a plain member of FaultFile.
    if (!real) {
        return SQLITE_NOMEM;
    }
    std::memset(real, 0, size_t(base()->szOsFile));
    const int rc = base()->xOpen(base(), name, real, flags, outFlags);
    if (rc != SQLITE_OK) {
        // A failed open may still have set the methods, and then the real file must be closed
        // before its block is freed.
        if (real->pMethods) {
            real->pMethods->xClose(real);
        }
        sqlite3_free(real);
        return rc;
    }
    ff->real = real;
    // Set last, once `real` is valid, because from here on SQLite calls through the table.
    ff->head.pMethods = &kMethods;
    return SQLITE_OK;
}

int xDelete(sqlite3_vfs*, const char* name, int syncDir) {
    return base()->xDelete(base(), name, syncDir);
}
int xAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return base()->xAccess(base(), name, flags, out);
}
int xFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return base()->xFullPathname(base(), name, n, out);
}
void* xDlOpen(sqlite3_vfs*, const char* name) {
    return base()->xDlOpen(base(), name);
}
void xDlError(sqlite3_vfs*, int n, char* out) {
    base()->xDlError(base(), n, out);
}
void (*xDlSym(sqlite3_vfs*, void* h, const char* sym))(void) {
    return base()->xDlSym(base(), h, sym);
}
void xDlClose(sqlite3_vfs*, void* h) {
    base()->xDlClose(base(), h);
}
int xRandomness(sqlite3_vfs*, int n, char* out) {
    return base()->xRandomness(base(), n, out);
}
int xSleep(sqlite3_vfs*, int us) {
    return base()->xSleep(base(), us);
}
int xCurrentTime(sqlite3_vfs*, double* out) {
    return base()->xCurrentTime(base(), out);
}
int xGetLastError(sqlite3_vfs*, int n, char* out) {
    return base()->xGetLastError ? base()->xGetLastError(base(), n, out) : 0;
}
int xCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    return base()->xCurrentTimeInt64(base(), out);
}

}  // namespace

void FaultVfs::install() {
    static sqlite3_vfs vfs{};
    // The name doubles as the mark that registration was done. The struct is static because SQLite
    // keeps the pointer to it.
    if (vfs.zName) {
        return;
    }
    vfs.iVersion = 2;
    vfs.szOsFile = int(sizeof(FaultFile));
    // This also makes the first base() call, ahead of the registration below.
    vfs.mxPathname = base()->mxPathname;
    vfs.zName = "vorlen-fault";
    vfs.xOpen = xOpen;
    vfs.xDelete = xDelete;
    vfs.xAccess = xAccess;
    vfs.xFullPathname = xFullPathname;
    vfs.xDlOpen = xDlOpen;
    vfs.xDlError = xDlError;
    vfs.xDlSym = xDlSym;
    vfs.xDlClose = xDlClose;
    vfs.xRandomness = xRandomness;
    vfs.xSleep = xSleep;
    vfs.xCurrentTime = xCurrentTime;
    vfs.xGetLastError = xGetLastError;
    vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
    sqlite3_vfs_register(&vfs, 1);
}

void FaultVfs::arm(Kind kind, int n, int error) {
    // Replaces the whole state, so an earlier fault, its `fired` mark and a full disk are all
    // cleared.
    state() = FaultState{true, kind, n, error, false};
}

void FaultVfs::fillDisk() {
    // `armed` stays false, so opens and syncs still pass; the error value makes xWrite answer
    // SQLITE_FULL.
    state() = FaultState{false, Kind::write, 0, SQLITE_FULL, false, true};
}

void FaultVfs::disarm() {
    // `fired` is left alone, so a test can disarm first and ask afterwards whether the fault was
    // hit.
    state().armed = false;
    state().full = false;
}

bool FaultVfs::fired() {
    return state().fired;
}

}  // namespace vorlen::test
