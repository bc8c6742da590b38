#pragma once

#include <QByteArray>
#include <QList>

#include <functional>

#include "local_service/local_service.h"

namespace vorlen::local {

/// Writes the head of a 200 event stream (chunked, so the client sees where it ends).
void beginSseAnswer(LocalService& s, const Responder& responder);
/// Writes each chunk as it stands, `delayMs` apart, then ends the body. `onEnd` learns whether
/// every chunk went out (false: the client went away, a cancelled stream). With `cut` the
/// connection is dropped after the last chunk instead of ending the body.
void writeSseChunks(LocalService* s, Responder responder, QList<QByteArray> chunks, int delayMs,
                    std::function<void(bool delivered)> onEnd = {}, bool cut = false);

/// Writes every chunk and the end of the body in one go, then holds the service's thread `holdMs`.
void writeSseAtOnce(Responder responder, const QList<QByteArray>& chunks, int holdMs,
                    const std::function<void(bool delivered)>& onEnd = {});

}  // namespace vorlen::local
