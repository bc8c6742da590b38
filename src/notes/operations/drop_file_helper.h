#pragma once

#include <QStringList>

#include <functional>

namespace vorlen::notes {

class ComposerDropPort;
class ContentController;
class EditDropPort;
class FileNotePort;

/// What the dropped paths hold, in the order the rules look at them.
struct DropClassification {
    bool hasFolder = false;
    /// A path that is neither a picture nor a video, or a video among other files.
    bool holdsFiles = false;
    bool singleVideo = false;
};

/// What the drop handlers reach.
struct DropDeps {
    /// The notes page controller when it is registered and open (nullptr otherwise).
    std::function<ContentController*()> page;
    /// The composer of the home page and the one of the safety box.
    ComposerDropPort* composer = nullptr;
    ComposerDropPort* safetyBoxComposer = nullptr;
    /// What makes the note list's file notes, when not `composer` (the running page's composer
    /// takes its own drops).
    FileNotePort* fileNotes = nullptr;
    /// Clears the safety box's note-type filter.
    std::function<void()> clearSafetyBoxFilter;
};

/// What happens to files dropped on the note list, the composer and the inline edit panel.
class DropFileHelper final {
public:
    /// "jpg", "jpeg", "png", "gif", "webp" and the video extensions by the lower-cased text after
    /// the last "." (a path without "." matches neither).
    [[nodiscard]] static bool isImagePath(const QString& path);
    [[nodiscard]] static bool isVideoPath(const QString& path);
    [[nodiscard]] static DropClassification classify(const QStringList& paths);

    /// Each regular file becomes a file note; a folder is skipped with a toast.
    static void contentListDragDone(const QStringList& paths, bool safetyBox, const DropDeps& deps);
    /// Pictures or one video become the composer's media; any other mix makes file notes of all.
    static void contentBottomDragDone(const QStringList& paths, bool safetyBox, const DropDeps& deps);
    /// Pictures or one video go to the edited note; anything else is refused.
    static void editContentDragDone(const QStringList& paths, EditDropPort& edit);

private:
    static bool clearTypeFilter(bool safetyBox, const DropDeps& deps);
    static void handleSmartMediaDrop(ComposerDropPort& composer, const QStringList& paths);
};

}  // namespace vorlen::notes
