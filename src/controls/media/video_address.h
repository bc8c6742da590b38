#pragma once

#include "models/content_bean.h"

#include <QString>

#include <optional>

namespace vorlen::controls {

/// Where a note's video plays from, before any signing.
struct VideoSource {
    /// An address or local path to play at once; empty when the object key must be signed.
    QString playNow;
    /// The object key to sign when `playNow` is empty.
    QString objectKey;
};

/// The note video page's choice: the direct address given, else the attachment's web url,
/// else the local copy named by the media id in the user's "video" or "textAndVideo" folder,
/// else the note's own file while it is not uploaded, else the path to sign.
[[nodiscard]] VideoSource chooseVideoSource(const ContentBean& note, const QString& videoUrl);

/// The web page to open when the player cannot open a direct address: the attachment's
/// "play_url" when it is an http(s) address.
[[nodiscard]] std::optional<QString> fallbackPlayPage(const ContentBean& note);

}  // namespace vorlen::controls
