#pragma once

#include <QSizeF>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "editor/media_hosts.h"
#include "models/content_bean.h"

namespace vorlen {

class AppShell;
class WindowHub;
class WindowHubWindowService;
class MultiWindowManager;
namespace controls {
class ClipboardFileSource;
class NoteDraftStore;
class SubWindowService;
}  // namespace controls
namespace notes {
class SafetyBoxNoteList;
class FfmpegFrameExtractor;
class KeyValueStoreAccess;
}  // namespace notes
namespace long_note {
class LongNoteSaver;
class LongNoteWindowManager;
}  // namespace long_note

/// The main window's long-note window: its manager over the window hub, installed as the
/// window calls' long-note receiver, its save into the notes page, and the opener that offers a
/// stored draft first.
class LongNoteWindowWiring final {
public:
    struct Deps {
        AppShell* shell = nullptr;
        WindowHub* hub = nullptr;
        MultiWindowManager* windows = nullptr;
        /// The host's files on the clipboard (a copied image file before the bitmap).
        controls::ClipboardFileSource* clipboardFiles = nullptr;
        /// The video page and the signer of the main window's editors.
        std::function<editor::MediaHosts()> editorMedia;
        /// The host's screen size (logical pixels).
        std::function<QSizeF()> screenSize;
        /// Where the window opens; a process over `hub` when null.
        controls::SubWindowService* windowService = nullptr;
    };

    explicit LongNoteWindowWiring(Deps deps);
    ~LongNoteWindowWiring();

    [[nodiscard]] long_note::LongNoteWindowManager& manager() { return *_manager; }

    /// Opens the window for `note` (none: a new note): an empty stored draft is deleted, a
    /// draft is offered ("继续编辑" continues it, "取消" deletes it).
    QCoro::Task<> open(std::optional<ContentBean> note, bool isSafetyBox, std::optional<qint64> createTime);

    static inline const QString kDraftTitle = QStringLiteral("你之前有尚未保存的草稿，\n是否继续编辑");
    static inline const QString kContinue = QStringLiteral("继续编辑");
    static inline const QString kDraftDate = QStringLiteral("草稿保存日期:\n");

    /// The safety box's list, which shows the box notes the window saves.
    void setSafetyBox(notes::SafetyBoxNoteList* box);

private:
    class BoxList;
    Deps _deps;
    std::unique_ptr<BoxList> _boxList;
    std::unique_ptr<WindowHubWindowService> _service;
    std::unique_ptr<notes::KeyValueStoreAccess> _store;
    std::unique_ptr<controls::NoteDraftStore> _drafts;
    std::unique_ptr<long_note::LongNoteSaver> _saver;
    std::unique_ptr<editor::VideoPlayerHost> _video;
    std::unique_ptr<notes::FfmpegFrameExtractor> _frames;
    std::unique_ptr<long_note::LongNoteWindowManager> _manager;
};

}  // namespace vorlen
