#pragma once

#include "models/content_bean.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vorlen::editor {
class AudioPlayback;
}

namespace vorlen::controls {

/// The voice bars' play action over the program's shared audio player, for hosts without the
/// notes page's own: a note that plays is paused; any other starts from its local copy, its web
/// address or the signed address of its object key. The note's key (unique id, else id) is the
/// audio id.
[[nodiscard]] std::function<void(const ContentBean& note, qint64 seconds)> audioPlaybackAction(
    editor::AudioPlayback* audio, std::function<QCoro::Task<std::optional<QString>>(QString key)> signUrl);

}  // namespace vorlen::controls
