#pragma once

#include <sqlite3.h>

namespace vorlen::test {

/// A SQLite VFS for tests that passes everything to the default one, but fails the Nth write,
/// sync or open from the moment it is armed with the given error (SQLITE_IOERR, SQLITE_FULL).
/// Installed as the process's default VFS, so every store opened afterwards goes through it.
class FaultVfs {
public:
    enum class Kind { write, sync, open };

    /// Registers the VFS as the default once; later calls do nothing.
    static void install();
    /// Fails the `n`th call (1-based) of `kind` from now with `error`; the calls after it pass.
    static void arm(Kind kind, int n, int error);
    /// The disk is full: every write fails with SQLITE_FULL until `disarm`.
    static void fillDisk();
    static void disarm();
    /// Whether the armed fault was hit.
    [[nodiscard]] static bool fired();
};

}  // namespace vorlen::test
