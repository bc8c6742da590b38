#pragma once

namespace vorlen::local {

class LocalService;

/// Makes `s` answer as the server does for a person at the program, where the in-process
/// library leaves it to each test: the sync socket's tag, folder and batch requests applied and
/// kept, "get_relates" answered with the related notes, parse tasks answered with their
/// "sync_parse", the speech stream's audio heard as sentences, and the server's catalogue data
/// (template categories and cards, the update log).
void answerAsTheServer(LocalService& s);

}  // namespace vorlen::local
