#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include "editor/media_hosts.h"
#include "models/content_bean.h"

namespace vorlen::editor {
class CachedNoteDocuments;
}
namespace vorlen::controls {
class MediaImageSource;
class ReadOnlySelectionCoordinator;
}  // namespace vorlen::controls
namespace vorlen::notes {
class VideoFrameExtractor;
}

namespace vorlen::assistant::ui {

/// What the assistant's views reach outside the assistant: the laid-out documents and the shared
/// selection of read-only text, pictures, the preview window, first frames, the local notes and
/// the system's opener. Every field may stay empty; what needs it then does nothing.
struct AssistantViewHosts {
    editor::CachedNoteDocuments* documents = nullptr;
    controls::ReadOnlySelectionCoordinator* selection = nullptr;
    controls::MediaImageSource* images = nullptr;
    /// The preview window and the signer of object keys.
    std::function<editor::MediaHosts()> media;
    notes::VideoFrameExtractor* frames = nullptr;
    /// The local note of a unique id; none when it is not stored.
    std::function<std::optional<ContentBean>(const QString&)> findNote;
    /// The note preview dialog.
    std::function<void(const ContentBean&)> openNotePreview;
    /// The system's opener; it is only ever given http and https addresses.
    std::function<void(const QUrl&)> openUrl;
};

/// Opens `url` when it is an http or https address; anything else is only logged.
void openWebAddress(const AssistantViewHosts& hosts, const QString& url);
/// Opens a note by its unique id in the preview; a note that is not stored opens nothing.
void openNoteById(const AssistantViewHosts& hosts, const QString& uniqueId);

}  // namespace vorlen::assistant::ui
