#pragma once

#include <functional>
#include <memory>

#include "editor/media_hosts.h"

namespace vorlen {
class AppSession;

namespace controls {
class MediaImageSource;
}
namespace detail {
class NoteExportServices;
}
namespace detail::ui {
class NoteDetailHelper;
}

/// The window's note detail opener: each view's controller over the session's API client,
/// clock, key-value store, player and detail-page sync; the last dialog's close stops the player.
/// `exports` writes the header menu's PDF and Word files (without it those rows are absent);
/// `images` draws the header cards' pictures.
[[nodiscard]] std::unique_ptr<detail::ui::NoteDetailHelper> makeNoteDetailHelper(
    AppSession& session, std::function<editor::MediaHosts()> editorMedia,
    detail::NoteExportServices* exports = nullptr, controls::MediaImageSource* images = nullptr);

}  // namespace vorlen
