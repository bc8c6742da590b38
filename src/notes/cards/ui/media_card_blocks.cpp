/*
 * Draws the media parts of note cards by rendering real widgets that live off screen in hidden
 * holders. A paint or height request goes through blockFor(), which finds or builds the widget for
 * a note and part, refreshes it when the note's signature or the width changed, and moves it to
 * the front of a bounded list. Parts without such a widget go to the fallback painter. Presses are
 * replayed into the cached widget, and state changes inside a widget repaint the surface of the
 * last widget paint. liveBlock() uses the same factory to hand out ordinary widgets for a host to
 * show.
 */
#include "notes/cards/ui/media_card_blocks.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QPainter>

#include "controls/media/ui/file_container_widget.h"
#include "controls/media/ui/media_image_widget.h"
#include "controls/media/ui/video_blocks.h"
#include "notes/ui/card_body_rows.h"

namespace vorlen::notes::cards {

using ui::MediaPart;

namespace {

// Identity of a note in the cache: the unique id when it is set and not empty, else the id. A note
// with neither yields an empty key, so two such notes would share a block.
QString noteKey(const ContentBean& note) {
    const QString uid = note.unique_id.value_or(QString());
    return uid.isEmpty() ? note.id.value_or(QString()) : uid;
}

/// Everything of the note a media block draws; a change builds the block again.
QString signatureOf(const ContentBean& note) {
    QJsonArray media;
    if (note.attachment) {
        // The media go in whole and in list order, so a reordered, added or changed attachment
        // gives another signature just as a new update time does.
        for (const Media& m : *note.attachment) {
            media.append(m.toJson());
        }
    }
    // The "@" keeps neighbouring numbers apart: 1 and 23 give "1@23", while 12 and 3 give "12@3".
    // Missing polish, summary and content values become -1, so an absent content differs from an
    // empty one, whose size is 0. Whatever a block widget starts to draw has to be added here, or
    // blockFor() keeps showing the old state.
    return QString::number(note.update_time.value_or(0)) + QLatin1Char('@') +
           QString::number(int(note.isUploadSuccess)) + QLatin1Char('@') +
           QString::number(note.fileSummaryStatus.value_or(0)) + QLatin1Char('@') +
           // The voice body's states: polish, summary, transcription, the transcript's presence.
           QString::number(note.polish_status.value_or(-1)) + QLatin1Char('@') +
           QString::number(note.summaryStatus.value_or(-1)) + QLatin1Char('@') +
           QString::number(int(note.isTranslationText.value_or(TransTexting::unTransText))) +
           QLatin1Char('@') + QString::number(note.content ? note.content->size() : -1) + QLatin1Char('@') +
           QString::fromUtf8(QJsonDocument(media).toJson(QJsonDocument::Compact));
}

}  // namespace

// The action runner is created before any block exists, and its pointer is put into the voice deps
// that make() hands to each voice body. Members are destroyed in reverse order of declaration, so
// the cached blocks go before the runner they point at.
MediaCardBlocks::MediaCardBlocks(MediaCardBlocksDeps deps) : _deps(std::move(deps)) {
    if (_deps.voiceActions) {
        _voiceActions = std::make_unique<VoiceNoteActions>(*_deps.voiceActions);
        _deps.voice.actions = _voiceActions.get();
    }
}

MediaCardBlocks::~MediaCardBlocks() {
    // The live blocks use the window's trackers and managers as the painted ones do: none
    // outlives the blocks, whatever host still shows it.
    for (const QPointer<QWidget>& w : std::as_const(_live)) {
        // A host may have deleted its widget already; the QPointer is null then and deleting null
        // does nothing.
        delete w.data();
    }
}

// The parts that are painted, pressed and handed out as widgets. The summary picture is left out
// although make() can build it: summaryPicture() asks blockFor() for it directly and the card
// draws the image.
bool MediaCardBlocks::hasBlock(MediaPart part) {
    return part == MediaPart::pictures || part == MediaPart::video || part == MediaPart::file ||
           part == MediaPart::voice;
}

// Looks a block up without building it or changing the order of the list. A null result means that
// the part was not drawn yet or has been evicted.
MediaCardBlocks::Block* MediaCardBlocks::find(const ContentBean& note, MediaPart part) const {
    const QString key = noteKey(note);
    for (Block& b : _blocks) {
        if (b.key == key && b.part == part) {
            return &b;
        }
    }
    return nullptr;
}

// Returns the up-to-date block and leaves it at the front of the list. Use the reference before
// the next call for another note: that call may evict blocks from the back.
MediaCardBlocks::Block& MediaCardBlocks::blockFor(const ContentBean& note, MediaPart part, int width) const {
    const QString key = noteKey(note);
    auto it = std::find_if(_blocks.begin(), _blocks.end(),
                           [&](const Block& b) { return b.key == key && b.part == part; });
    if (it != _blocks.end()) {
        _blocks.splice(_blocks.begin(), _blocks, it);  // the most recently drawn goes first
    } else {
        Block b;
        b.key = key;
        b.part = part;
        // The block gets its own copy of the note, because the widget keeps pointing at it after
        // the caller's note is gone.
        b.note = std::make_unique<ContentBean>(note);
        b.holder = std::make_unique<QWidget>();
        _blocks.push_front(std::move(b));
        while (int(_blocks.size()) > kMaxLive) {
            // The new block stands at the front, so the one drawn longest ago goes: with 24 blocks
            // alive, a 25th drops the last. Within a block the holder is destroyed before the note
            // copy, so the widget never outlives the bean it points at.
            _blocks.pop_back();
        }
    }
    Block& b = _blocks.front();
    const QString signature = signatureOf(note);
    // A block whose widget could not be made is tried again on each request, since its null widget
    // counts as out of date.
    if (!b.widget || b.signature != signature || b.width != width) {
        *b.note = note;
        // The note is assigned into the existing bean instead of a new one, so the address the
        // widget holds stays valid while its content changes.
        b.signature = signature;
        b.width = width;
        b.holder->resize(width, b.holder->height());
        if (!b.widget) {
            b.widget = build(b);
        } else if (auto* grid = qobject_cast<controls::NoteImageGrid*>(b.widget)) {
            // An existing widget takes the changed note over instead of being rebuilt, which keeps
            // the widget and the signals connected to it.
            grid->setNote(b.note.get());
        } else if (auto* file = qobject_cast<controls::FileContainerWidget*>(b.widget)) {
            file->setNote(b.note.get());
        } else if (auto* video = qobject_cast<controls::VideoContainerWidget*>(b.widget)) {
            video->setNote(b.note.get());
        } else if (auto* voiceBody = qobject_cast<voice::ui::VoiceContainerWidget*>(b.widget)) {
            voiceBody->setNote(b.note.get());
        } else if (auto* image = qobject_cast<controls::MediaImageWidget*>(b.widget);
                   image && note.attachment && !note.attachment->isEmpty()) {
            image->setMedia(note.attachment->first());
        }
        // Needed after an update too: taking over a note may have created new picture widgets that
        // nothing is connected to yet.
        watch(b.widget);
        const QSize hint = b.widget->sizeHint();
        // The widgets of the other parts get the card's width and their hinted height. The picture
        // grid is not resized here, so height() reports the height the grid has by itself.
        if (part != MediaPart::pictures) {
            b.widget->resize(width, std::max(0, hint.height()));
        }
    }
    return b;
}

QWidget* MediaCardBlocks::build(Block& b) const {
    QWidget* w = make(b.note.get(), b.part, b.holder.get(), b.key, false, {});
    if (w) {
        w->show();  // shown inside its holder, which is never shown on screen
    }
    return w;
}

// Factory for both uses: build() passes the cached note copy and the hidden holder, liveBlock()
// the host's own note and parent. Returns null for a part without a widget and for a summary
// without an attachment.
QWidget* MediaCardBlocks::make(ContentBean* note, MediaPart part, QWidget* parent, const QString& key,
                               bool inDetail, std::function<void()> onSecondaryTap) const {
    switch (part) {
        case MediaPart::pictures: {
            controls::NoteImageGrid::Hosts hosts = _deps.grid;
            if (!inDetail) {
                // Its holder is never shown: the pages it opens go over the window of the list.
                hosts.pageWindow = [this]() -> QWidget* { return _surface ? _surface->window() : nullptr; };
            }
            return new controls::NoteImageGrid(
                note, controls::NoteImageGrid::Place{_deps.listStatus, false, _deps.safetyBox, inDetail},
                std::move(hosts), _deps.media, parent);
        }
        case MediaPart::file:
            return new controls::FileContainerWidget(note, _deps.media, {}, parent);
        case MediaPart::video:
            return new controls::VideoContainerWidget(note, _deps.media, std::move(onSecondaryTap), parent);
        case MediaPart::voice: {
            voice::ui::VoiceBodyInputs inputs;
            inputs.onPlayTap = _deps.media.playVoice;
            inputs.showTransRow = false;  // the card draws the conversion row with its retry
            // The key is captured by value, so the choice stays tied to this note whatever the
            // widget shows later. Painted and live bodies write to the same set, which hidesText()
            // reads.
            inputs.onShowTextChanged = [this, key](bool shown) {
                if (shown) {
                    _hiddenText.remove(key);
                } else {
                    _hiddenText.insert(key);
                }
                changed();
            };
            return new voice::ui::VoiceContainerWidget(note, _deps.voice, std::move(inputs), parent);
        }
        case MediaPart::aiSummary: {
            // The summary row's leading picture: the first attachment, drawn by the row itself.
            if (!note->attachment || note->attachment->isEmpty()) {
                return nullptr;
            }
            controls::MediaImageWidget::Options options;
            options.resizeWidth = 280;
            options.box = QSizeF(ui::body_rows::kSummaryHeight, ui::body_rows::kSummaryHeight);
            options.fit = controls::MediaImageFit::cover;
            return new controls::MediaImageWidget(_deps.media.images, note->attachment->first(), options,
                                                  parent);
        }
        default:
            return nullptr;
    }
}

// Gives a host a widget to show itself. It is not cached and not watched, and the note is passed
// on without a copy, so the caller's bean has to stay alive as long as the widget uses it. The
// pointer is remembered only so that the destructor can delete the widget.
QWidget* MediaCardBlocks::liveBlock(ContentBean* note, MediaPart part, QWidget* parent,
                                    std::function<void()> onSecondaryTap) {
    if (!note || !hasBlock(part)) {
        return nullptr;
    }
    QWidget* w = make(note, part, parent, noteKey(*note), true, std::move(onSecondaryTap));
    // Entries whose widget was deleted by its host are dropped here, so the list does not grow
    // with every page opened.
    _live.removeIf([](const QPointer<QWidget>& p) { return p.isNull(); });
    if (w) {
        _live.append(w);
    }
    return w;
}

void MediaCardBlocks::watch(QWidget* widget) const {
    // A picture or transfer that changes later redraws the list that shows it.
    static const char* const kWatched = "vorlenCardWatched";
    // Marks an object with a dynamic property and returns true only the first time. blockFor()
    // calls watch() after each update, and without the mark one state change would trigger as many
    // repaints as there were updates.
    auto once = [](QObject* o) {
        if (o->property(kWatched).toBool()) {
            return false;
        }
        o->setProperty(kWatched, true);
        return true;
    };
    QList<controls::MediaImageWidget*> images = widget->findChildren<controls::MediaImageWidget*>();
    // findChildren() does not return the widget it is called on, and the summary block is itself a
    // picture widget.
    if (auto* self = qobject_cast<controls::MediaImageWidget*>(widget)) {
        images.append(self);
    }
    for (auto* image : images) {
        if (once(image)) {
            QObject::connect(image, &controls::MediaImageWidget::stateChanged, image, [this] { changed(); });
        }
    }
    controls::FileBlockModel* model = nullptr;
    if (auto* file = qobject_cast<controls::FileContainerWidget*>(widget)) {
        model = &file->model();
    } else if (auto* video = qobject_cast<controls::VideoContainerWidget*>(widget)) {
        model = &video->model();
    }
    if (model && once(model)) {
        QObject::connect(model, &controls::FileBlockModel::changed, widget, [this] { changed(); });
    }
    if (auto* voiceBody = qobject_cast<voice::ui::VoiceContainerWidget*>(widget);
        voiceBody && once(voiceBody)) {
        QObject::connect(voiceBody, &voice::ui::VoiceContainerWidget::changed, voiceBody, [this, voiceBody] {
            // A new row (a state that adds or drops one) needs the body's new height.
            const int h = std::max(0, voiceBody->sizeHint().height());
            // Resized before the repaint is asked for, so that height() already answers with the
            // new height when the card is laid out again.
            if (voiceBody->height() != h) {
                voiceBody->resize(voiceBody->width(), h);
            }
            changed();
        });
    }
}

// Schedules a repaint of the last painted surface; Qt merges several requests into one paint.
// Before the first paint, or once the surface is deleted, it does nothing.
void MediaCardBlocks::changed() const {
    if (_surface) {
        _surface->update();
    }
}

// Measuring builds or refreshes the block, so it also counts as a use in the eviction order. A
// part whose widget could not be made takes no height.
int MediaCardBlocks::height(const ContentBean& note, MediaPart part, int width) const {
    if (!hasBlock(part)) {
        return _fallback.height(note, part, width);
    }
    const Block& b = blockFor(note, part, width);
    return b.widget ? std::max(0, b.widget->height()) : 0;
}

void MediaCardBlocks::paint(QPainter& painter, const QRect& rect, const ContentBean& note, MediaPart part,
                            const ThemeColors& colors) const {
    // The painter's device is the list only when it paints to a widget. Painting into an image or
    // pixmap leaves the surface remembered earlier in place.
    if (auto* surface = dynamic_cast<QWidget*>(painter.device())) {
        _surface = surface;
    }
    if (!hasBlock(part)) {
        _fallback.paint(painter, rect, note, part, colors);
        return;
    }
    const Block& b = blockFor(note, part, rect.width());
    if (!b.widget) {
        return;
    }
    painter.save();
    // Intersecting keeps the clip the list has set, so a half-scrolled card stays inside both its
    // own rect and the list's exposed area.
    painter.setClipRect(rect, Qt::IntersectClip);
    // DrawChildren without the window background flag lets the card's own background show through
    // behind the block.
    b.widget->render(&painter, rect.topLeft(), QRegion(), QWidget::DrawChildren);
    painter.restore();
}

// Replays a click, given in block coordinates, into the off-screen widget and tells whether the
// widget took it. Only a block that is already cached can be pressed; nothing is built here.
bool MediaCardBlocks::press(const ContentBean& note, MediaPart part, QPoint local) {
    Block* b = hasBlock(part) ? find(note, part) : nullptr;
    if (!b || !b->widget || !b->widget->rect().contains(local)) {
        return false;
    }
    QWidget* target = b->widget->childAt(local);
    if (!target) {
        target = b->widget;
    }
    // Events carry coordinates of the child that receives them: a press at (50, 25) on a child
    // whose corner is at (40, 10) arrives as (10, 15).
    const QPointF at = target->mapFrom(b->widget, local);
    const QPointF global = target->mapToGlobal(at);
    // The card takes the click as a whole; the block sees a press and its release in place.
    QMouseEvent down(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    up.setAccepted(true);
    QApplication::sendEvent(target, &up);
    // Only the release decides. Qt's default widget handlers ignore mouse events, so false means
    // that no widget handled it.
    return up.isAccepted();
}

// Returns an empty image until the picture has loaded. The load's state change then repaints the
// surface through watch(), and the card asks again and gets it.
QImage MediaCardBlocks::summaryPicture(const ContentBean& note) const {
    if (!note.attachment || note.attachment->isEmpty()) {
        return {};
    }
    const Block& b = blockFor(note, MediaPart::aiSummary, ui::body_rows::kSummaryHeight);
    auto* image = qobject_cast<controls::MediaImageWidget*>(b.widget);
    return image && image->state() == controls::MediaImageWidget::State::loaded ? image->image() : QImage();
}

bool MediaCardBlocks::hidesText(const ContentBean& note) const {
    return _hiddenText.contains(noteKey(note));
}

std::optional<ui::CardPicture> MediaCardBlocks::pictureAt(const ContentBean& note, MediaPart part,
                                                          QPoint local) const {
    // Uses find(), so a lookup under the pointer neither builds a grid nor changes the eviction
    // order.
    Block* b = part == MediaPart::pictures ? find(note, part) : nullptr;
    auto* grid = b ? qobject_cast<controls::NoteImageGrid*>(b->widget) : nullptr;
    if (!grid) {
        return std::nullopt;
    }
    for (controls::MediaImageWidget* thumb : grid->thumbnails()) {
        // The first thumbnail under the point settles the answer, even when it turns out to name
        // nothing.
        if (!thumb->geometry().contains(local)) {
            continue;
        }
        const Media& m = thumb->request().media;
        const QString path = m.path.value_or(QString());
        const QString id = m.id.value_or(QString());
        // As the grid's own right-click: a picture without its path or id names nothing.
        if (path.isEmpty() || id.isEmpty()) {
            return std::nullopt;
        }
        return ui::CardPicture{path, id};
    }
    return std::nullopt;
}

// The list status and safety box flag are not parameters here, so these blocks run with the
// defaults: status 1 and no safety box.
std::unique_ptr<ui::CardMediaBlocks> makeCardMediaBlocks(controls::MediaBlockDeps media,
                                                         controls::NoteImageGrid::Hosts grid,
                                                         voice::ui::VoiceBodyDeps voice,
                                                         std::optional<VoiceNoteActionsDeps> actions) {
    MediaCardBlocksDeps deps;
    deps.media = std::move(media);
    deps.grid = std::move(grid);
    deps.voice = std::move(voice);
    deps.voiceActions = std::move(actions);
    return std::make_unique<MediaCardBlocks>(std::move(deps));
}

}  // namespace vorlen::notes::cards
