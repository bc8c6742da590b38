/*
 * Builds the header cards of image and video notes and carries out a tap on them. Each card takes
 * the note's first attachment from the controller, hides when there is none, and after a note
 * change hands the new media to the picture widget it already has. A tap on the image runs static
 * coroutines that list the pictures, resolve their addresses and measure the shown one; they work
 * on copies and never touch the card. A tap on the video chooses between the video page, a web
 * page and the handler of web addresses.
 */
#include "detail/ui/media_header_cards.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <vector>

#include "controls/media/media_image_source.h"
#include "controls/media/media_local_files.h"
#include "controls/media/ui/media_image_widget.h"
#include "detail/note_detail_logic.h"
#include "editor/link_opener.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/vl_web_url.h"
#include "transfer/oss_token_manager.h"

namespace vorlen::detail::ui {
namespace {

constexpr int kResizeWidth = 280;

QString textOf(const std::optional<QString>& value) {
    return value.value_or(QString());
}

// A missing note, a missing list and an empty list all give none, so a value returned here also
// proves that the note and its attachment list are set.
std::optional<Media> firstMedia(const std::optional<ContentBean>& note) {
    if (!note || !note->attachment || note->attachment->isEmpty()) {
        return std::nullopt;
    }
    return note->attachment->first();
}

/// A thumbnail box that takes the tap for its picture (the picture itself ignores the mouse,
/// so a failed load does not turn the card's tap into a reload).
class TapBox final : public QWidget {
public:
    TapBox(QSize size, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), _onTap(std::move(onTap)) {
        setFixedSize(size);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Only a left release inside the box counts, so moving off before letting go cancels the
        // tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) {
            _onTap();
        }
        // The box is still used after the callback, which therefore must not delete it directly.
        QWidget::mouseReleaseEvent(event);
    }

private:
    std::function<void()> _onTap;
};

/// The white round play badge over the video frame.
class PlayBadge final : public QWidget {
public:
    explicit PlayBadge(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("videoPlayBadge"));
        // Presses on the badge fall through to the tap box that holds it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(26, 26);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::current().colors.mediaPlayRing);
        p.drawEllipse(rect());
        p.setBrush(Theme::current().colors.onDark);
        // The second disc is 2 px smaller on each side and leaves the first one visible as a ring.
        p.drawEllipse(rect().adjusted(2, 2, -2, -2));
        const QPointF c = QRectF(rect()).center();
        // In the 26 px badge the centre is (13, 13), so the corners are (10, 8), (10, 18) and (18,
        // 13).
        const QPointF triangle[3] = {c + QPointF(-3, -5), c + QPointF(-3, 5), c + QPointF(5, 0)};
        p.setBrush(Theme::current().colors.mediaPlayMark);
        p.drawPolygon(triangle, 3);
    }
};

controls::MediaImageWidget* thumbImage(controls::MediaImageSource* images, const Media& media, QSize box,
                                       std::optional<QString> process, bool video, QWidget* parent) {
    controls::MediaImageWidget::Options options;
    options.resizeWidth = kResizeWidth;
    options.process = std::move(process);
    options.box = QSizeF(box);
    options.fit = controls::MediaImageFit::cover;
    options.cornerRadius = 4;
    options.video = video;
    auto* image = new controls::MediaImageWidget(images, media, std::move(options), parent);
    image->setObjectName(QStringLiteral("headerThumbnail"));
    // Leaves the mouse to the tap box, which is the parent of this picture.
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    image->setFixedSize(box);
    return image;
}

QLabel* titleLabel(QWidget* parent) {
    QLabel* title = plainLabel(parent);
    title->setObjectName(QStringLiteral("headerTitle"));
    title->setFont(Theme::current().font(14));
    return title;
}

}  // namespace

// ---- the image card ----

ImageHeaderCard::ImageHeaderCard(NoteDetailLogic* logic, MediaHeaderCardDeps deps, QWidget* parent)
    : QWidget(parent), _logic(logic), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("imageHeaderCard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(16);
    _thumb = new TapBox(
        QSize(38, 38), [this] { imageShowWindow(); }, this);
    _thumb->setObjectName(QStringLiteral("imageHeaderThumb"));
    _badge = plainLabel(_thumb);
    _badge->setObjectName(QStringLiteral("imageCountBadge"));
    _badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    _badge->setFont(Theme::current().font(12));
    _badge->setAlignment(Qt::AlignCenter);
    _badge->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;padding:0 2px;")
                              .arg(Theme::css(Theme::current().colors.surface)));
    row->addWidget(_thumb, 0, Qt::AlignVCenter);
    _title = titleLabel(this);
    _title->setWordWrap(true);
    // The title wraps to two lines at most; the fixed limit keeps a long one from making the card
    // taller.
    _title->setMaximumHeight(_title->fontMetrics().lineSpacing() * 2);
    row->addWidget(_title, 1);
    if (_logic) {
        connect(_logic, &NoteDetailLogic::noteChanged, this, &ImageHeaderCard::sync);
    }
    sync();
}

void ImageHeaderCard::sync() {
    const std::optional<ContentBean> note = _logic ? _logic->contentBean() : std::nullopt;
    const std::optional<Media> first = firstMedia(note);
    // Hidden, not removed: the card stays connected and shows itself again once a note with an
    // attachment arrives.
    setVisible(first.has_value());
    if (!first) {
        return;
    }
    if (_image) {
        _image->setMedia(*first);
    } else {
        _image = thumbImage(_deps.images, *first, _thumb->size(), std::nullopt, false, _thumb);
        // The picture is created after the badge and would cover it. Later syncs keep both
        // widgets, so the order has to be set only once.
        _badge->raise();
    }
    // The note can be read without a test, because a first attachment was found in it.
    const qsizetype count = note->attachment->size();
    _badge->setVisible(count > 1);
    _badge->setText(QString::number(count));
    // The size has to follow the new number before the badge is moved to the corner: a badge of 14
    // × 16 in the 38 px box goes to (24, 22).
    _badge->adjustSize();
    _badge->move(_thumb->width() - _badge->width(), _thumb->height() - _badge->height());
    _title->setText(_logic->pageTitle());
}

std::pair<int, QList<Media>> ImageHeaderCard::previewList(const std::optional<ContentBean>& note) {
    if (!note) {
        return {0, {}};
    }
    // A note without attachments gives an empty Media here, which is appended below, so the list
    // is empty only when there is no note.
    const Media current = firstMedia(note).value_or(Media());
    QList<Media> list;
    for (const Media& m : note->attachment.value_or(MediaList())) {
        // A missing action counts as 0 and keeps the attachment; only the value 2 leaves it out.
        if (m.action.value_or(0) != 2) {
            list.append(m);
        }
    }
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).id == current.id) {
            return {i, list};
        }
    }
    // Reached when the current picture was left out itself: with A, B, C and action 2 on A, the
    // list becomes B, C, A and the index 2.
    list.append(current);
    return {static_cast<int>(list.size() - 1), list};
}

void ImageHeaderCard::imageShowWindow() {
    if (!_logic || !_deps.preview) {
        return;
    }
    // Gathered anew at every tap; the loader holds copies, the card may be gone when it runs.
    _deps.preview->open([note = _logic->contentBean(), deps = _deps] { return loadPreview(note, deps); });
}

// Takes its arguments by value, since a suspended coroutine may outlive the objects its caller
// passed in.
QCoro::Task<std::optional<editor::ImagePreviewData>> ImageHeaderCard::loadPreview(
    std::optional<ContentBean> note, MediaHeaderCardDeps deps) {
    const std::pair<int, QList<Media>> built = previewList(note);
    const int index = built.first;
    // Every address is asked for before the first answer is awaited.
    std::vector<QCoro::Task<Media>> resolving;
    resolving.reserve(built.second.size());
    for (const Media& m : built.second) {
        // A QCoro task starts running when it is called, so the requests are under way together
        // instead of one after the other.
        resolving.push_back(withPreviewUrl(m, deps));
    }
    QList<Media> list;
    // Awaited in the order of the list, whichever answer comes first, so that the index still
    // points at the current picture.
    for (auto& task : resolving) {
        list.append(co_await std::move(task));
    }
    editor::ImagePreviewData data;
    // Without a note there is nothing to show; the empty data goes back before the list is read at
    // the index.
    if (list.isEmpty()) {
        co_return data;
    }
    data.media = list;
    data.index = index;
    const Media shown = list.at(index);
    // A size known from the media itself spares the measuring below.
    data.imageSize = editor::mediaImageSize(shown);
    const QString url = textOf(shown.url);
    if (!data.imageSize && !url.isEmpty()) {
        // The address is a plain file path when a local copy was found, and such a file is
        // measured here instead of over the network.
        if (QFileInfo(url).isFile()) {
            QImageReader reader(url);
            const QSize measured = reader.size();
            if (measured.isValid() && !measured.isEmpty()) {
                data.imageSize = measured;
            } else {
                LogUtils::e(QStringLiteral("resolve image preview size failed: ") + reader.errorString());
            }
        } else if (QPointer<controls::MediaImageSource> images(deps.images); images) {
            // A failed measurement is only logged; the preview data then goes back with its
            // pictures but without a size.
            QCoro::Task<std::optional<QSize>> measuring = images->measureRemote(shown);
            data.imageSize = co_await std::move(measuring);
            if (!data.imageSize) {
                LogUtils::e(QStringLiteral("resolve image preview size failed: no size measured"));
            }
        }
    }
    co_return data;
}

// Fills in the address to load the picture from, by order of preference: an existing local file,
// the signed address of the path, the address the media already has, and last the bare path.
QCoro::Task<Media> ImageHeaderCard::withPreviewUrl(Media media, MediaHeaderCardDeps deps) {
    const QString local = textOf(media.locationPath);
    if (!local.isEmpty() && QFileInfo::exists(local)) {
        media.url = local;
        co_return media;
    }
    const QString path = textOf(media.path);
    if (!path.isEmpty()) {
        std::optional<QString> address;
        if (deps.signUrl) {
            QCoro::Task<std::optional<QString>> signing = deps.signUrl(path);
            address = co_await std::move(signing);
        } else {
            QCoro::Task<std::optional<QString>> signing = OssTokenManager::instance().getOssUrl(path);
            address = co_await std::move(signing);
        }
        // A missing or empty answer from the signer is no failure of the whole preview; the
        // fallback below decides.
        if (address && !address->isEmpty()) {
            media.url = *address;
            co_return media;
        }
    }
    // Afterwards the address is always set, though it is an empty string when the media has no
    // path either.
    if (!media.url) {
        media.url = path;
    }
    co_return media;
}

// ---- the video card ----

VideoHeaderCard::VideoHeaderCard(NoteDetailLogic* logic, MediaHeaderCardDeps deps, QWidget* parent)
    : QWidget(parent), _logic(logic), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("videoHeaderCard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(16);
    _thumb = new TapBox(
        QSize(80, 48),
        [this] {
            // The attachment is looked up at the moment of the tap, so the handler made in the
            // constructor never holds an outdated one.
            if (const std::optional<Media> first =
                    _logic ? firstMedia(_logic->contentBean()) : std::nullopt) {
                goVideoPreview(*first);
            }
        },
        this);
    _thumb->setObjectName(QStringLiteral("videoHeaderThumb"));
    row->addWidget(_thumb, 0, Qt::AlignVCenter);
    _title = titleLabel(this);
    row->addWidget(_title, 1);
    if (_logic) {
        connect(_logic, &NoteDetailLogic::noteChanged, this, &VideoHeaderCard::sync);
    }
    sync();
}

void VideoHeaderCard::sync() {
    const std::optional<Media> first = _logic ? firstMedia(_logic->contentBean()) : std::nullopt;
    setVisible(first.has_value());
    if (!first) {
        return;
    }
    if (_image) {
        _image->setMedia(*first);
    } else {
        // A stored video shows a frame the storage cuts from it; a video link has its own picture.
        std::optional<QString> process;
        if (_logic->summaryType() != SummaryType::videoLink) {
            process = QString::fromLatin1(kSnapshotProcess);
        }
        // The badge is created after the picture and so lies above it without being raised.
        _image = thumbImage(_deps.images, *first, _thumb->size(), process, true, _thumb);
        auto* badge = new PlayBadge(_thumb);
        // Centres the badge: (80 − 26) / 2 = 27 and (48 − 26) / 2 = 11.
        badge->move((_thumb->width() - badge->width()) / 2, (_thumb->height() - badge->height()) / 2);
    }
    const QString name = first->name ? *first->name : _logic->pageTitle();
    // Before the first layout the label's width says little, so at least 80 px are assumed for
    // cutting the name.
    _title->setText(_title->fontMetrics().elidedText(name, Qt::ElideRight, qMax(80, _title->width())));
    // Keeps the full name within reach when the label shows it cut.
    _title->setToolTip(plainToolTip(name));
}

// Sorts the media in two steps: embedded web videos first, which divide into those played in the
// app and those handed to the system, then all others, which open the video page. Each web branch
// returns, so it never falls through to the stored video.
void VideoHeaderCard::goVideoPreview(const Media& media) {
    const std::optional<ContentBean> note = _logic ? _logic->contentBean() : std::nullopt;
    if (media.isIframe.value_or(0) == 1) {
        if (!media.iframeContent) {
            return;
        }
        const ResIframeContentModel& iframe = *media.iframeContent;
        if (iframe.isLocalWeb()) {
            const QString videoUrl = textOf(iframe.masterUrl);
            // Without a master address there is nothing to play here, so the extract page is
            // opened with the file's id and the iframe's fields as its query.
            if (videoUrl.isEmpty()) {
                vl_web_url::Query query{{QStringLiteral("fileId"), textOf(media.id)}};
                const QJsonObject extract = iframe.toExtractJson();
                for (auto it = extract.begin(); it != extract.end(); ++it) {
                    // A field that is no string keeps its key but gets an empty value, as
                    // toString() does not convert numbers or flags.
                    query.append({it.key(), it.value().toString()});
                }
                vl_web_url::skipWeb(VLWebUrl::extractUrl, window(), query);
            } else if (note && controls::media_local_files::isWebAddress(videoUrl)) {
                controls::VideoPreviewPage::showNote(window(), *note, videoUrl, _deps.video);
            }
            // Also ends the case of a master address that is no web address, or of a missing note:
            // the tap then does nothing.
            return;
        }
        // Only web addresses leave for the system's handler.
        const QString playUrl = textOf(iframe.playUrl);
        if (!controls::media_local_files::isWebAddress(playUrl)) {
            return;
        }
        if (_deps.openUrl) {
            _deps.openUrl(QUrl(playUrl));
        } else {
            editor::LinkOpener::instance().open(QUrl(playUrl));
        }
        return;
    }
    if (note) {
        // Over the detail view's own window, which stands above the main window.
        controls::VideoPreviewPage::showNote(window(), *note, QString(), _deps.video);
    }
}

}  // namespace vorlen::detail::ui
