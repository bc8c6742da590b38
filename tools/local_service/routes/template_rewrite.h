#pragma once

#include "local_service/local_service.h"

namespace vorlen::local {

/// "/v1/block/generate-rewrite" as the server writes it (`DetailState::writeRewrites`): the chosen
/// card's text from the note, streamed in pieces, and the template record it becomes.
void writeRewrite(LocalService& s, const Request& r, Responder responder);

}  // namespace vorlen::local
