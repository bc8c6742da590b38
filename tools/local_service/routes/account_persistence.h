#pragma once

#include <QString>

namespace vorlen::local {

class LocalService;

/// Keeps the service's sign-ins (users and their tokens, as hashes) and registered devices in
/// the SQLite file `file` from now on, loading what it holds, so that a restarted service
/// still knows the tokens it issued. False when the file cannot be opened.
bool keepAccountsIn(LocalService& s, const QString& file);

}  // namespace vorlen::local
