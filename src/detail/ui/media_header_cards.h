#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

#include "controls/media/ui/video_preview_page.h"
#include "editor/media_hosts.h"
#include "models/content_bean.h"

class QLabel;

namespace vorlen::controls {
class MediaImageSource;
class MediaImageWidget;
}  // namespace vorlen::controls

namespace vorlen::detail {
class NoteDetailLogic;
}

namespace vorlen::detail::ui {

/// What the image and video header cards reach beyond their controller. Absent entries: the
/// thumbnail shows no picture, a tap on the image opens no preview.
struct MediaHeaderCardDeps {
    controls::MediaImageSource* images = nullptr;
    editor::ImagePreviewOpener* preview = nullptr;
    /// The signed address of an object key; the storage credentials' signer when empty.
    std::function<QCoro::Task<std::optional<QString>>(QString key)> signUrl;
    /// The video page over the detail view (its player, signing and counter).
    controls::VideoPreviewDeps video;
    /// The system's handler of web addresses (only http and https reach it); the installed
    /// link opener when empty.
    std::function<void(const QUrl&)> openUrl;
};

/// The collected image's header card: its first picture (38 × 38) with the number of
/// attachments when there are several, and the page title; a tap opens the preview window on
/// the note's pictures.
class ImageHeaderCard final : public QWidget {
    Q_OBJECT
public:
    ImageHeaderCard(NoteDetailLogic* logic, MediaHeaderCardDeps deps, QWidget* parent = nullptr);

    [[nodiscard]] QWidget* thumbnail() const { return _thumb; }
    /// The count badge; hidden for a single attachment.
    [[nodiscard]] QLabel* badge() const { return _badge; }
    void imageShowWindow();

    /// The preview's list (the note's attachments less the removed ones, the current picture
    /// appended when it is not among them) and the current picture's index in it.
    [[nodiscard]] static std::pair<int, QList<Media>> previewList(const std::optional<ContentBean>& note);

private:
    void sync();
    static QCoro::Task<std::optional<editor::ImagePreviewData>> loadPreview(std::optional<ContentBean> note,
                                                                            MediaHeaderCardDeps deps);
    static QCoro::Task<Media> withPreviewUrl(Media media, MediaHeaderCardDeps deps);

    QPointer<NoteDetailLogic> _logic;
    MediaHeaderCardDeps _deps;
    QWidget* _thumb = nullptr;
    controls::MediaImageWidget* _image = nullptr;
    QLabel* _badge = nullptr;
    QLabel* _title = nullptr;
};

/// The video note's header card: an 80 × 48 frame under a play badge and the video's name; a
/// tap plays the video over the detail view (a web video opens its page).
class VideoHeaderCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kSnapshotProcess = "video/snapshot,t_0,m_fast,ar_auto,w_280";

    VideoHeaderCard(NoteDetailLogic* logic, MediaHeaderCardDeps deps, QWidget* parent = nullptr);

    [[nodiscard]] QWidget* thumbnail() const { return _thumb; }
    [[nodiscard]] controls::MediaImageWidget* image() const { return _image; }
    void goVideoPreview(const Media& media);

private:
    void sync();

    QPointer<NoteDetailLogic> _logic;
    MediaHeaderCardDeps _deps;
    QWidget* _thumb = nullptr;
    controls::MediaImageWidget* _image = nullptr;
    QLabel* _title = nullptr;
};

}  // namespace vorlen::detail::ui
