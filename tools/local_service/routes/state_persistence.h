#pragma once

#include <QString>

namespace vorlen::local {

class LocalService;

/// Keeps the rest of what users made in the service's data file, beside the notes and the
/// accounts: the folders and tags the sync socket kept, the safety box's passwords and raw keys
/// (a remade client key pair still opens the box), the stored objects, themes, profiles, hot
/// words, dialogues and import tasks. Loads what the file holds, then writes what changed after
/// every request and socket frame (`LocalService::setAfterChange`) and on a short timer for work
/// that ends later (an import). False when the file cannot be opened.
bool keepStatesIn(LocalService& s, const QString& file);

}  // namespace vorlen::local
