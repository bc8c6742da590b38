#pragma once

#include "controls/media/ai_parse_tracker.h"
#include "controls/media/media_block_deps.h"
#include "controls/media/preview_gallery.h"
#include "editor/media_hosts.h"
#include "foundation/vl_web_url.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

namespace vorlen::db {
class DBManager;
}

namespace vorlen::controls {

class MediaImageWidget;
class MediaNoteRow;
class VoicePlayBar;

/// The image attachments of one note as thumbnails (`BuildContentImage`): at most nine, in
/// rows 8 apart, the ninth with a "共N张" badge when there are more; a click opens the preview
/// window with a gallery of the notes around it. A note taken from a web link shows its voice
/// bar or link media row instead while the AI controls are offered.
class NoteImageGrid final : public QWidget {
    Q_OBJECT

public:
    struct Place {
        /// 1 for lists of normal notes, 2 for the recycle bin.
        qint64 listStatus = 1;
        /// Drawn into a share image: one picture under the other at natural size.
        bool shareLayout = false;
        bool safetyBox = false;
        /// Inside the note detail page.
        bool inNoteDetail = false;
        /// The share image's column width: wider pictures are drawn scaled down to it (0: none).
        int shareWidth = 0;
    };
    struct Hosts {
        editor::ImagePreviewOpener* preview = nullptr;
        /// The notes page's filters and lists; none: every image note from the store.
        PreviewNotesSource* page = nullptr;
        db::DBManager* store = nullptr;
        QString userId;
        /// The signed address of an object key (the window's credentials when empty).
        std::function<QCoro::Task<std::optional<QString>>(QString key)> signUrl;
        /// Receives the attachment's path and file id on a secondary tap.
        std::function<void(const QString& path, const QString& fileId)> onSecondaryTap;
        std::function<void()> onRightPress;
        /// The application's current copy type: an image while the pointer is over a thumbnail.
        std::function<void(bool overImage)> setCopyTypeImage;
        /// The notes page's current playing-time text.
        std::function<QString()> playingTime;
        /// The window the web pages it opens go over, for a grid drawn off screen into a list (the
        /// grid's own window when empty or answering none).
        std::function<QWidget*()> pageWindow;
    };

    NoteImageGrid(ContentBean* note, Place place, Hosts hosts, MediaBlockDeps deps,
                  QWidget* parent = nullptr);
    ~NoteImageGrid() override;

    void setNote(ContentBean* note);
    /// The thumbnails shown (at most nine).
    [[nodiscard]] QList<MediaImageWidget*> thumbnails() const { return _thumbs; }
    /// The badge text of the ninth thumbnail, empty without one.
    [[nodiscard]] QString badgeText() const;
    [[nodiscard]] VoicePlayBar* voiceBar() const { return _voiceBar; }
    [[nodiscard]] MediaNoteRow* linkRow() const { return _linkRow; }
    /// The gallery the preview would get for the attachment at `index` of the shown ones.
    QCoro::Task<std::optional<editor::ImagePreviewData>> previewData(int index);
    QSize sizeHint() const override;
    /// The link extraction page's query for an embedded web video: "fileId" (empty without one),
    /// then the video's fields as text.
    [[nodiscard]] static vl_web_url::Query extractPageQuery(const Media& media);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void layoutShare();
    /// A loaded picture's size in the share column.
    [[nodiscard]] QSize shareSize(QSize natural) const;
    void tapImage(int index);
    void tapWebVideo(int index);
    QCoro::Task<Media> withSignedPreviewUrl(Media media);
    void registerParse();

    ContentBean* _note = nullptr;
    Place _place;
    Hosts _hosts;
    MediaBlockDeps _deps;
    AiParseNotifier _parse;
    MediaList _shown;
    QList<MediaImageWidget*> _thumbs;
    VoicePlayBar* _voiceBar = nullptr;
    MediaNoteRow* _linkRow = nullptr;
    QSize _size;
};

}  // namespace vorlen::controls
