/*
 * Lays out a note's image attachments as clickable thumbnails and gathers the data for the preview
 * window. rebuild makes the child widgets anew from the note and picks one of three forms: a voice
 * bar, a link row, or thumbnails in wrapped rows or a share column. Each thumbnail carries its
 * index into the shown attachments, which the event filter uses to route clicks to the preview or
 * a web video. Parse notifications and setNote lead back to rebuild. The note is held as a plain
 * pointer and not owned, while the preview coroutines work on copies because the grid may be
 * destroyed as they wait.
 */
#include "controls/media/ui/note_image_grid.h"

#include "controls/media/ui/ai_status_widgets.h"
#include "controls/media/ui/media_image_widget.h"
#include "controls/media/ui/video_blocks.h"
#include "controls/media/ui/voice_bars.h"
#include "foundation/debounce.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "foundation/vl_web_url.h"
#include "transfer/oss_token_manager.h"

#include <QEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <cmath>

namespace vorlen::controls {

namespace {

constexpr int kThumb = 100;
constexpr int kGap = 8;
constexpr int kMaxShown = 9;
constexpr int kTopGap = 10;
// Share pictures are requested at this multiple of the column width: a column of 300 asks for 900.
constexpr int kShareRatio = 3;

// The badge and the web video's play mark over a thumbnail.
class ThumbDecoration final : public QWidget {
public:
    ThumbDecoration(QString badge, bool playMark, QWidget* parent)
        : QWidget(parent), _badge(std::move(badge)), _playMark(playMark) {
        // Lets clicks and hovering pass through to the thumbnail beneath, whose events the grid
        // filters.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& colors = Theme::current().colors;
        if (_playMark) {
            media_marks::playMark(p, QRectF(width() / 2.0 - 20, height() / 2.0 - 20, 40, 40), colors.onDark,
                                  colors.editorVideoBox);
        }
        if (!_badge.isEmpty()) {
            // The font is set before measuring, since the badge's width comes from these metrics:
            // the text plus 5 on either side, flush with the right edge.
            p.setFont(Theme::current().font(12));
            const int w = p.fontMetrics().horizontalAdvance(_badge) + 10;
            const QRectF r(width() - w, 0, w, 18);
            p.setPen(Qt::NoPen);
            p.setBrush(colors.loadingBox);
            p.drawRoundedRect(r, 4, 4);
            // Applies to the text alone, as the box is already painted.
            p.setOpacity(0.8);
            p.setPen(colors.onDark);
            p.drawText(r, Qt::AlignCenter, _badge);
        }
    }

private:
    QString _badge;
    bool _playMark = false;
};

// Makes an absent value and an empty string the same for the checks below.
QString text(const std::optional<QString>& s) {
    return s.value_or(QString());
}

}  // namespace

NoteImageGrid::NoteImageGrid(ContentBean* note, Place place, Hosts hosts, MediaBlockDeps deps,
                             QWidget* parent)
    : QWidget(parent), _note(note), _place(place), _hosts(std::move(hosts)), _deps(std::move(deps)) {
    registerParse();
    rebuild();
}

NoteImageGrid::~NoteImageGrid() {
    // Undoes registerParse under the same note and owner.
    if (_deps.aiParse && _note) {
        _deps.aiParse->clearTaskNotify(*_note, this);
    }
}

// Subscribes to parse progress for the current note. A call with a report for this note only
// updates _parse, which the voice bar and link row are given by address; a call without one
// carries the note itself, whose status is taken over before a rebuild. The guarded pointer covers
// a notification that comes after the grid is gone.
void NoteImageGrid::registerParse() {
    if (!_deps.aiParse || !_note) {
        return;
    }
    QPointer<NoteImageGrid> self(this);
    _deps.aiParse->addTaskNotify(
        *_note, this, [self](const std::optional<AiParseReport>& report, const ContentBean& n) {
            if (!self || !self->_note) {
                return;
            }
            if (report && report->blockId == self->_note->id.value_or(QString())) {
                self->_parse.setValue(report);
            } else if (!report && n.id == self->_note->id && n.attachment && !n.attachment->isEmpty() &&
                       self->_note->attachment && !self->_note->attachment->isEmpty()) {
                (*self->_note->attachment)[0].embeddingStatus = n.attachment->first().embeddingStatus;
                self->rebuild();
            }
        });
}

void NoteImageGrid::setNote(ContentBean* note) {
    if (note != _note) {
        if (_deps.aiParse && _note) {
            // Has to run while _note is still the old note, because the subscription is found
            // through it.
            _deps.aiParse->clearTaskNotify(*_note, this);
        }
        _note = note;
        registerParse();
    }
    // A held report whose status is anything but 2, or missing (read as -1), takes the status
    // stored on the note's first attachment. A report at 2 is left as it is.
    if (_parse.value() && _parse.value()->embeddingStatus.value_or(-1) != 2 && _note && _note->attachment &&
        !_note->attachment->isEmpty()) {
        AiParseReport copy = *_parse.value();
        copy.embeddingStatus = _note->attachment->first().embeddingStatus;
        _parse.setValue(copy);
    }
    // Runs for the same pointer too, since the note's contents may have changed behind it.
    rebuild();
}

void NoteImageGrid::rebuild() {
    // Deleting the direct children also deletes the decorations, which are children of the
    // thumbnails. The pointers to them are reset right after, so that eventFilter and the
    // accessors do not see deleted widgets.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    _thumbs.clear();
    _voiceBar = nullptr;
    _linkRow = nullptr;
    _shown = _note ? preview_gallery::shownAttachments(*_note) : MediaList();
    if (_shown.isEmpty()) {
        _size = QSize(0, 0);
        setFixedSize(_size);
        return;
    }
    const Media& first = _shown.first();
    const qint64 source = first.sourceType.value_or(0);
    // Source type 3 gives the voice bar and 4 the link row. A share image, or a time when the AI
    // controls are not offered, falls through to plain thumbnails.
    if (!_place.shareLayout && (source == 3 || source == 4) && _deps.aiOffered()) {
        if (source == 3) {
            _voiceBar =
                new VoicePlayBar(VoicePlayBar::Kind::link, _note, 0,
                                 _hosts.playingTime ? _hosts.playingTime() : QString(), &_parse, _deps, this);
            _voiceBar->move(0, kGap);
            _voiceBar->show();
            _size = QSize(_voiceBar->width(), _voiceBar->height() + kGap);
        } else {
            MediaImageWidget::Options o;
            o.box = QSizeF(92, 64);
            o.resizeWidth = 300;
            // Made without a parent and handed to the row below. It still gets the filter and
            // index 0, so a click on it works like one in the grid.
            auto* thumb = new MediaImageWidget(_deps.images, first, o);
            thumb->installEventFilter(this);
            thumb->setProperty("gridIndex", 0);
            thumb->setCursor(Qt::PointingHandCursor);
            _thumbs.append(thumb);
            _linkRow = new MediaNoteRow(MediaNoteRow::Kind::linkMedia, _note, &_parse, thumb, _deps, this);
            _linkRow->setGeometry(0, kGap, 400, 64);
            _linkRow->show();
            _size = QSize(400, 64 + kGap);
        }
        setFixedSize(_size);
        return;
    }
    const int count = int(_shown.size());
    int x = 0;
    int y = kTopGap;
    int rowHeight = 0;
    // The width at which rows wrap: the parent's, or 316 without one (three thumbnails and two
    // gaps), and never less than one thumbnail.
    const int available = std::max(parentWidget() ? parentWidget()->width() : 3 * kThumb + 2 * kGap, kThumb);
    int widest = 0;
    for (int i = 0; i < std::min(count, kMaxShown); ++i) {
        const Media& m = _shown.at(i);
        MediaImageWidget::Options o;
        o.cornerRadius = _place.shareLayout ? 0 : 4;
        o.fit = MediaImageFit::cover;
        if (_place.shareLayout) {
            o.cacheKey = text(m.id);
            // An embedded web video keeps the square box even in a share image; other pictures get
            // no box there and take their own size.
            if (m.isIframe.value_or(0) == 1) {
                o.box = QSizeF(kThumb, kThumb);
            } else if (_place.shareWidth > 0) {
                // Decoded no wider than the column drawn at ratio 3.
                o.resizeWidth = _place.shareWidth * kShareRatio;
            }
        } else {
            o.box = QSizeF(kThumb, kThumb);
            o.resizeWidth = 300;
        }
        auto* thumb = new MediaImageWidget(_deps.images, m, o, this);
        thumb->setProperty("gridIndex", i);
        thumb->setCursor(Qt::PointingHandCursor);
        thumb->installEventFilter(this);
        // A thumbnail that has no size yet holds a 100 by 100 place.
        const QSize s = _place.shareLayout            ? shareSize(thumb->sizeHint())
                        : thumb->sizeHint().isEmpty() ? QSize(kThumb, kThumb)
                                                      : thumb->sizeHint();
        if (_place.shareLayout) {
            thumb->setGeometry(0, y, s.width(), s.height());
            y += s.height() + kGap;
            widest = std::max(widest, s.width());
        } else {
            // At 316 available, thumbnails 100 wide start at 0, 108 and 216, and the third ends
            // exactly at 316. The fourth would end at 424, so it opens a row at y = 10 + 100 + 8 =
            // 118. Testing x > 0 keeps a thumbnail wider than the row from leaving an empty row
            // above it.
            if (x > 0 && x + s.width() > available) {
                x = 0;
                y += rowHeight + kGap;
                rowHeight = 0;
            }
            thumb->setGeometry(x, y, s.width(), s.height());
            x += s.width() + kGap;
            rowHeight = std::max(rowHeight, s.height());
            // x already includes the gap after this thumbnail, so it is taken off again.
            widest = std::max(widest, x - kGap);
        }
        // The badge gives the total, not the number hidden: with 12 attachments the ninth
        // thumbnail reads "共12张".
        const bool badge = i == kMaxShown - 1 && count > kMaxShown;
        if (badge || m.isIframe.value_or(0) == 1) {
            auto* deco = new ThumbDecoration(badge ? QStringLiteral("共%1张").arg(count) : QString(),
                                             m.isIframe.value_or(0) == 1, thumb);
            deco->setGeometry(thumb->rect());
        }
        thumb->show();
        _thumbs.append(thumb);
    }
    // In the share column y already stands below the last picture and its gap; in rows the height
    // of the last row still has to be added.
    _size = QSize(widest, _place.shareLayout ? y : y + rowHeight);
    setFixedSize(_size);
    if (_place.shareLayout) {
        // Natural sizes are known only once the pictures have loaded.
        for (MediaImageWidget* thumb : _thumbs) {
            connect(thumb, &MediaImageWidget::stateChanged, this, &NoteImageGrid::layoutShare);
        }
    }
}

// Moves the existing thumbnails instead of rebuilding them, because it runs on their own
// stateChanged signals. Pictures still without a size count as 100 by 100 until their turn comes.
void NoteImageGrid::layoutShare() {
    int y = kTopGap;
    int widest = 0;
    for (MediaImageWidget* thumb : _thumbs) {
        const QSize s = shareSize(thumb->sizeHint());
        thumb->setGeometry(0, y, s.width(), s.height());
        y += s.height() + kGap;
        widest = std::max(widest, s.width());
    }
    _size = QSize(widest, y);
    setFixedSize(_size);
    updateGeometry();
}

// Pictures are only ever scaled down: 1200 by 800 in a column of 300 becomes 300 by 200, while a
// narrower one keeps its size. The lower bound of 1 keeps a very flat picture visible, as 3000 by
// 2 would round to a height of 0.
QSize NoteImageGrid::shareSize(QSize natural) const {
    if (natural.isEmpty()) {
        return {kThumb, kThumb};
    }
    if (_place.shareWidth > 0 && natural.width() > _place.shareWidth) {
        // A picture wider than the column fills its width, keeping its proportions.
        return {
            _place.shareWidth,
            std::max(1, int(std::lround(double(natural.height()) * _place.shareWidth / natural.width())))};
    }
    return natural;
}

QString NoteImageGrid::badgeText() const {
    return _shown.size() > kMaxShown ? QStringLiteral("共%1张").arg(_shown.size()) : QString();
}

QSize NoteImageGrid::sizeHint() const {
    return _size;
}

// Handles the thumbnails' events before they do. Hovering is reported but passed on; a right
// press, and a left release that opens something, are consumed.
bool NoteImageGrid::eventFilter(QObject* watched, QEvent* event) {
    auto* thumb = qobject_cast<MediaImageWidget*>(watched);
    if (!thumb || !_thumbs.contains(thumb)) {
        return QWidget::eventFilter(watched, event);
    }
    const int index = thumb->property("gridIndex").toInt();
    switch (event->type()) {
        case QEvent::Enter:
            if (_hosts.setCopyTypeImage) {
                _hosts.setCopyTypeImage(true);
            }
            break;
        case QEvent::Leave:
            if (_hosts.setCopyTypeImage) {
                _hosts.setCopyTypeImage(false);
            }
            break;
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::RightButton) {
                if (_hosts.onRightPress) {
                    _hosts.onRightPress();
                }
                const Media& m = _shown.at(index);
                // Needs both the path and the id; onRightPress above is called regardless.
                if (_hosts.onSecondaryTap && !text(m.path).isEmpty() && !text(m.id).isEmpty()) {
                    _hosts.onSecondaryTap(text(m.path), text(m.id));
                }
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            // A release outside the thumbnail cancels the click. A failed picture is left out so
            // that the release reaches the widget itself, where a tap signs and loads again.
            if (e->button() == Qt::LeftButton && thumb->rect().contains(e->position().toPoint()) &&
                thumb->state() != MediaImageWidget::State::failed) {
                if (_shown.at(index).isIframe.value_or(0) == 1) {
                    tapWebVideo(index);
                } else {
                    tapImage(index);
                }
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

vl_web_url::Query NoteImageGrid::extractPageQuery(const Media& media) {
    vl_web_url::Query query{{QStringLiteral("fileId"), text(media.id)}};
    const QJsonObject extract = media.iframeContent ? media.iframeContent->toExtractJson() : QJsonObject();
    for (auto it = extract.begin(); it != extract.end(); ++it) {
        query.append({it.key(), it.value().toString()});
    }
    return query;
}

// Chooses among three ways to show the video: the player when a local web video has a master
// address, the extraction page when it has none, and the play address for any other web content.
// The action is reported in each case, even when nothing could be opened.
void NoteImageGrid::tapWebVideo(int index) {
    const Media& m = _shown.at(index);
    if (m.iframeContent && m.iframeContent->isLocalWeb()) {
        const QString master = text(m.iframeContent->masterUrl);
        if (!master.isEmpty()) {
            if (_deps.videoPlayer) {
                // The direct address to play; the attachment keeps its web page for the fallback.
                _deps.videoPlayer->showWebVideo(m, master);
            }
        } else {
            // Without a window from the host, the grid itself serves as the page's context.
            QWidget* window = _hosts.pageWindow ? _hosts.pageWindow() : nullptr;
            vl_web_url::skipWeb(VLWebUrl::extractUrl, window ? static_cast<QObject*>(window) : this,
                                extractPageQuery(m));
        }
    } else if (m.iframeContent) {
        _deps.openWebAddress(text(m.iframeContent->playUrl));
    }
    _deps.point(PointActionType::clickExtractImgToWeb);
}

void NoteImageGrid::tapImage(int index) {
    // The key joins note and position, so that taps on different pictures do not hold each other
    // back.
    const QString key = text(_note->unique_id) + QLatin1Char('_') + QString::number(index);
    if (Debouncer::instance().tryTake(key) && _hosts.preview) {
        QPointer<NoteImageGrid> self(this);
        // The provider runs inside the manager; the grid may be gone by then.
        _hosts.preview->open([self, index]() -> QCoro::Task<std::optional<editor::ImagePreviewData>> {
            if (!self) {
                co_return std::nullopt;
            }
            // Both captures are read before the coroutine first suspends, so the rest does not
            // depend on the lambda staying alive.
            co_return co_await self->previewData(index);
        });
    }
    _deps.point(PointActionType::imagePreview);
}

QCoro::Task<std::optional<editor::ImagePreviewData>> NoteImageGrid::previewData(int index) {
    if (!_note || index < 0 || index >= _shown.size()) {
        co_return std::nullopt;
    }
    // The note and the clicked attachment are copied before the first wait, because either may
    // change or vanish during it.
    const ContentBean note = *_note;
    const Media clicked = _shown.at(index);
    preview_gallery::GalleryPlace place;
    place.listStatus = _place.listStatus;
    place.safetyBox = _place.safetyBox;
    // In the safety box, a share image or the detail page the gallery is marked as a single
    // note's.
    place.singleNote = _place.safetyBox || _place.shareLayout || _place.inNoteDetail;
    const MediaList source =
        preview_gallery::loadPreviewSourceList(note, place, _hosts.page, _hosts.store, _hosts.userId);
    // No structured bindings here: GCC 12 mishandles them in coroutine frames.
    const std::pair<int, MediaList> built = preview_gallery::buildPreviewList(source, clicked);
    const int at = built.first;
    const MediaList list = built.second;
    QPointer<NoteImageGrid> self(this);
    // Signed together: every request starts before the first answer is awaited.
    std::vector<QCoro::Task<Media>> signing;
    signing.reserve(list.size());
    for (const Media& m : list) {
        signing.push_back(withSignedPreviewUrl(m));
    }
    MediaList signedList;
    // Awaiting in list order keeps the signed list parallel to the original, so the index at fits
    // both, whichever address arrives first.
    for (auto& task : signing) {
        signedList.append(co_await std::move(task));
    }
    // Members are used again below, so the grid must still exist. After the later wait for
    // measureRemote only local values are touched, which is why no second check follows.
    if (!self) {
        co_return std::nullopt;
    }
    editor::ImagePreviewData data;
    data.media = signedList;
    data.index = at;
    data.imageSize = editor::mediaImageSize(list.at(at));
    if (!data.imageSize) {
        // A local picture is measured from its header, a stored one on its 100-wide thumbnail.
        const Media& shown = list.at(at);
        const QString local = text(shown.locationPath);
        const QString path = text(shown.path);
        // Prefers the attachment's local file, then its path if that names a file on this machine.
        // An empty result means the picture has to be measured from the storage.
        const QString file =
            QFileInfo(local).isFile() ? local : (QFileInfo(path).isFile() ? path : QString());
        if (!file.isEmpty()) {
            // Reads the size without decoding the picture. If it cannot be read, the size stays
            // unset and the storage is not asked.
            const QSize measured = QImageReader(file).size();
            if (measured.isValid() && !measured.isEmpty()) {
                data.imageSize = measured;
            }
        } else if (!path.isEmpty() && _deps.images) {
            data.imageSize = co_await _deps.images->measureRemote(shown);
            if (!data.imageSize) {
                LogUtils::e(QStringLiteral("preflight image preview size failed: no size within 800 ms"));
            }
        }
    }
    co_return data;
}

// Fills in the address the preview loads from, in order of preference: the local file, a signed
// address for the path, the address already present, and last the bare path. The attachment is
// taken by value, so the coroutine owns it while signing.
QCoro::Task<Media> NoteImageGrid::withSignedPreviewUrl(Media media) {
    const QString local = text(media.locationPath);
    if (!local.isEmpty() && QFileInfo(local).isFile()) {
        media.url = local;
        co_return media;
    }
    const QString path = text(media.path);
    if (!path.isEmpty()) {
        std::optional<QString> address;
        // A copy in this frame: the grid (and its hosts) may go while the address is signed.
        const auto sign = _hosts.signUrl;
        if (sign) {
            address = co_await sign(path);
        } else {
            address = co_await OssTokenManager::instance().getOssUrl(path);
        }
        if (address && !address->isEmpty()) {
            media.url = *address;
            co_return media;
        }
    }
    // Reached when there is no path or signing gave nothing. An address already present is kept,
    // so a failed signing does not erase it.
    if (text(media.url).isEmpty()) {
        media.url = path;
    }
    co_return media;
}

}  // namespace vorlen::controls
