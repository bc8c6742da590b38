/*
 * Draws a note as the card that becomes the share picture. The constructor lays out header, body,
 * divider and footer from top to bottom; buildBody() picks the blocks that fit the note's type,
 * once. rebuild() then applies whatever the page state holds, such as template colours and header
 * and footer visibility, and paintEvent() paints the ground beneath the widgets from the same
 * state. Content that arrives late, such as pictures, leads to fitHeight(), since the card has a
 * fixed width and takes its height from its column.
 */
#include "sharing/ui/share_card.h"

#include "foundation/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "account/user_avatar.h"
#include "controls/media/ui/file_container_widget.h"
#include "controls/media/ui/note_image_grid.h"
#include "controls/media/ui/video_blocks.h"
#include "controls/skin_picture_cache.h"
#include "controls/ui/build_text.h"
#include "controls/ui/dialog_parts.h"
#include "controls/ui/image_widget.h"
#include "controls/ui/skin_background_painter.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/event_names.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "notes/ui/card_body_rows.h"
#include "voice/ui/voice_container_widget.h"
#include "voice/voice_body_rules.h"

namespace vorlen::sharing {

namespace {

// The outer inset is the strip of ground around the inner card, the padding the space inside its
// border; together they keep the column 32 from each edge.
constexpr int kOuterInset = 16;
constexpr int kInnerPadding = 16;

/// The template's gradient, made safe: none gives two light greys, one is doubled.
QList<QColor> safeGradient(QList<QColor> colors) {
    if (colors.isEmpty()) {
        return {Theme::current().colors.shareCardPlainGround, Theme::current().colors.shareCardPlainGround};
    }
    // Two colours at least give paintEvent() a first and a last stop to spread the gradient
    // between.
    if (colors.size() == 1) {
        colors.append(colors.first());
    }
    return colors;
}

/// What the card's body holds for a note's type.
struct BodyParts {
    bool text = false;
    bool pictures = false;
    bool video = false;
    bool file = false;
    bool location = false;
    bool voice = false;
};

/// The media blocks of a share picture: they open nothing and follow no AI state.
controls::MediaBlockDeps pictureBlocks(controls::MediaBlockDeps blocks) {
    // `blocks` is a copy, so clearing its callbacks leaves the card's own _media.blocks as it was.
    blocks.aiParse = nullptr;
    blocks.showAiAVParse = {};
    blocks.playVoice = {};
    blocks.openUrl = {};
    return blocks;
}

// Chooses the blocks by the note's type. A "textAndImage" note whose link is still parsing gets
// text = true and pictures = false, while a plain "image" note shows its pictures whatever the
// link status. A missing or unknown type leaves every part off, so the card shows only its header
// and footer.
BodyParts bodyPartsFor(const ContentBean& note) {
    const QString type = note.type.value_or(QString());
    // A link still being collected (or failed) shows its text without its media.
    const ParseLinkStatus parse = note.parseLinkStatus();
    const bool media = parse != ParseLinkStatus::waiting && parse != ParseLinkStatus::parsing &&
                       parse != ParseLinkStatus::failed;
    BodyParts p;
    if (type == QLatin1String("text") || type == QLatin1String("textAndImage")) {
        p.text = true;
        p.pictures = media;
    } else if (type == QLatin1String("longNote")) {
        p.text = true;
    } else if (type == QLatin1String("image")) {
        p.pictures = true;
    } else if (type == QLatin1String("textAndVideo")) {
        p.text = true;
        p.video = media;
    } else if (type == QLatin1String("video")) {
        p.video = true;
    } else if (type == QLatin1String("file")) {
        p.file = true;
    } else if (type == QLatin1String("location")) {
        p.text = true;
        p.location = true;
    } else if (type == QLatin1String("voice") || type == QLatin1String("audio")) {
        // A recording without a transcript has no text to show, only its voice block.
        p.text = voice_body::isTranscribed(note);
        p.voice = true;
    }
    return p;
}

/// A transcript as the picture shows it: its text without formatting or embeds.
ContentList plainTranscript(const std::optional<ContentList>& content) {
    QString text;
    for (const ContentItem& item : content.value_or(ContentList{})) {
        if (item.insert && !item.isEmbed()) {
            text += *item.insert;
        }
    }
    // The text must end in a newline, and one is added only when it is missing. The inserts "Hello
    // ", an embed and "world" become "Hello world\n"; no content at all becomes "\n".
    if (!text.endsWith(QLatin1Char('\n'))) {
        text += QLatin1Char('\n');
    }
    ContentItem plain;
    plain.insert = text;
    return {plain};
}

void setTextColour(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

}  // namespace

// The card makes its own copy of the note, because the blocks in the body are handed a raw pointer
// to it and need it for as long as they live.
ShareCard::ShareCard(SharePageState& state, std::function<QString()> userName, ShareCardMedia media,
                     QWidget* parent)
    : QWidget(parent),
      _state(state),
      _userName(std::move(userName)),
      _media(std::move(media)),
      _note(std::make_unique<ContentBean>(state.itemData())),
      _documents(std::make_unique<editor::CachedNoteDocuments>(4)) {
    setObjectName(QStringLiteral("shareCard"));
    setFixedWidth(kWidth);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(kOuterInset + kInnerPadding, kOuterInset + kInnerPadding,
                                kOuterInset + kInnerPadding, kOuterInset + kInnerPadding);
    _column->setSpacing(12);

    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    _avatar = new controls::CircleImage(QImage(), 36, 1, Theme::current().colors.shareAvatarRing, this);
    _avatar->setFixedSize(36, 36);
    _avatar->setObjectName(QStringLiteral("shareCardAvatar"));
    // The avatar has no click signal that is used here; eventFilter() catches the tap that retries
    // a failed picture.
    _avatar->installEventFilter(this);
    header->addWidget(_avatar);
    auto* who = new QVBoxLayout();
    who->setSpacing(2);
    _name = plainLabel(QString(), this);
    _name->setObjectName(QStringLiteral("shareCardName"));
    QFont bold = _name->font();
    bold.setBold(true);
    _name->setFont(bold);
    who->addWidget(_name);
    _time = plainLabel(QString(), this);
    _time->setObjectName(QStringLiteral("shareCardTime"));
    who->addWidget(_time);
    header->addLayout(who, 1);
    _column->addLayout(header);

    // Adds its widgets to the end of the column, so it has to run after the header and before the
    // divider and footer.
    buildBody();

    _divider = new QWidget(this);
    _divider->setFixedHeight(1);
    _divider->setAutoFillBackground(true);
    _column->addWidget(_divider);

    _footer = new QWidget(this);
    _footer->setObjectName(QStringLiteral("shareCardFooter"));
    auto* footerRow = new QHBoxLayout(_footer);
    footerRow->setContentsMargins(0, 0, 0, 0);
    auto* brand = new QVBoxLayout();
    auto* logos = new QHBoxLayout();
    logos->addWidget(
        controls::dialog_parts::icon(QStringLiteral("assets/svg/ic_share_vorlen_icon.svg"), 24, _footer));
    logos->addWidget(
        controls::dialog_parts::icon(QStringLiteral("assets/svg/ic_share_vorlen_name.svg"), 48, _footer));
    logos->addStretch();
    brand->addLayout(logos);
    auto* slogan = plainLabel(QStringLiteral("随手记  常回看"), _footer);
    slogan->setObjectName(QStringLiteral("shareCardSlogan"));
    brand->addWidget(slogan);
    footerRow->addLayout(brand, 1);
    footerRow->addWidget(
        controls::dialog_parts::icon(QStringLiteral("assets/image/ic_share_vorlen_code.png"), 48, _footer));
    _column->addWidget(_footer);
    // The order matters: rebuild() skips the first two entries, as name and time are coloured on
    // their own.
    _texts = {_name, _time, slogan};
    // Without a client there is no avatar source: loadAvatar() returns at once and the circle
    // keeps its empty picture.
    if (_media.avatarClient) {
        _avatarSource = std::make_unique<UserAvatar>(UserAvatar::Deps{nullptr, _media.avatarClient, {}});
        // A changed profile brings its new avatar into an open card.
        onEvent(bus::updataUserInfo, this, [this] { loadAvatar(false); });
        loadAvatar(false);
    }

    // Comes last because it touches the body, divider, footer and _texts, which must all exist.
    rebuild();
}

// Left to QWidget, these children would be deleted only after _documents and _note are gone, as
// members die before the base class does. Blocks the note's type did not call for are null, and
// deleting null does nothing.
ShareCard::~ShareCard() {
    // The text gives its document back to the cache, and the blocks point at the note: they go first.
    delete _body;
    delete _pictures;
    delete _video;
    delete _file;
    delete _voice;
}

// Runs once, so a later template change does not pick the blocks anew. _body is made even for a
// note without text and merely hidden, which lets rebuild() use it without a null check.
void ShareCard::buildBody() {
    const BodyParts parts = bodyPartsFor(*_note);
    const controls::MediaBlockDeps blocks = pictureBlocks(_media.blocks);
    _body = new controls::BuildText(*_documents, _selection, nullptr, this);
    _body->setExpandable(false);
    if (parts.text) {
        // A voice note's transcript is reduced to plain text first; other notes keep their
        // formatting.
        _body->setContent(
            parts.voice ? std::optional<ContentList>(plainTranscript(_note->content)) : _note->content,
            controls::BuildText::Note{_note->unique_id.value_or(QString()), _note->id.value_or(QString()),
                                      _note->update_time});
    } else {
        _body->setContent(std::nullopt, {});
    }
    _body->setVisible(parts.text);
    _column->addWidget(_body);
    if (parts.location) {
        _place = plainLabel(QString(), this);
        _place->setObjectName(QStringLiteral("shareCardPlace"));
        QPixmap map = QPixmap::fromImage(notes::ui::body_rows::mapPicture(3.0));
        // At a ratio of 3 a pixmap 300 pixels wide takes up 100 units on screen, which keeps the
        // map sharp when the card is drawn enlarged.
        map.setDevicePixelRatio(3.0);
        _place->setPixmap(map);
        _place->setFixedSize(notes::ui::body_rows::kMapSize);
        _column->addWidget(_place);
    }
    if (parts.pictures) {
        controls::NoteImageGrid::Place place;
        place.shareLayout = true;
        place.shareWidth = kColumnWidth;
        // The grid is given the note's address, not a copy; this is one of the blocks the
        // destructor must remove before _note.
        _pictures = new controls::NoteImageGrid(_note.get(), place, {}, blocks, this);
        _pictures->setObjectName(QStringLiteral("shareCardPictures"));
        _column->addWidget(_pictures);
        // Pictures arrive later and give the column its height.
        _pictures->installEventFilter(this);
    }
    if (parts.video) {
        _video = new controls::VideoContainerWidget(_note.get(), blocks, {}, this);
        _column->addWidget(_video, 0, Qt::AlignLeft);
    }
    if (parts.file) {
        _file = makeFile(blocks, _state.curOption().style.textColor);
        _column->addWidget(_file, 0, Qt::AlignLeft);
    }
    if (parts.voice) {
        _voice = makeVoice(_state.curOption().style.textColor);
        _column->addWidget(_voice, 0, Qt::AlignLeft);
    }
    // Skin pictures lie behind the column and do not affect its height, so a repaint is enough
    // when one arrives.
    if (_media.skinPictures) {
        connect(_media.skinPictures, &controls::SkinPictureCache::pictureReady, this,
                qOverload<>(&QWidget::update));
    }
}

// Makes the file block in the given text colour, for buildBody() and again for rebuild(). The
// colours are fixed at construction, so the one used is noted in a property that rebuild()
// compares with the new template's.
controls::FileContainerWidget* ShareCard::makeFile(const controls::MediaBlockDeps& blocks,
                                                   const QColor& text) {
    controls::FileContainerWidget::Options options;
    options.tapDisabled = true;
    options.nameColor = text;
    QColor faint = text;
    // Half of the colour's own opacity: 1.0 becomes 0.5, and an already translucent 0.8 becomes
    // 0.4.
    faint.setAlphaF(faint.alphaF() * 0.5);
    options.sizeColor = faint;
    auto* file = new controls::FileContainerWidget(_note.get(), blocks, options, this);
    file->setObjectName(QStringLiteral("shareCardFile"));
    file->setProperty("shareTextColor", text);
    return file;
}

voice::ui::VoiceContainerWidget* ShareCard::makeVoice(const QColor& text) {
    // The picture's body plays nothing and offers no AI action: it only shows the note.
    voice::ui::VoiceBodyDeps deps;
    deps.media = pictureBlocks(_media.blocks);
    voice::ui::VoiceBodyInputs inputs;
    inputs.textColor = text;
    // Its text toggle shows or hides the transcript above it.
    QPointer<ShareCard> self(this);
    // Hiding or showing the transcript changes the column's height, so the card is fitted again.
    // The text is shown only if there is a transcript, whatever the toggle says.
    inputs.onShowTextChanged = [self](bool shown) {
        if (self && self->_body) {
            self->_body->setVisible(shown && voice_body::isTranscribed(*self->_note));
            self->fitHeight();
        }
    };
    auto* body = new voice::ui::VoiceContainerWidget(_note.get(), std::move(deps), std::move(inputs), this);
    body->setObjectName(QStringLiteral("shareCardVoice"));
    // A block that would like to be wider than the column is held to kColumnWidth.
    body->setFixedSize(std::min(body->sizeHint().width(), kColumnWidth), body->sizeHint().height());
    body->setProperty("shareTextColor", text);
    return body;
}

// Starts a load and shows its result when it arrives. Each call takes a new number, and a result
// whose number is no longer the latest is dropped. If a profile change starts load 2 while load 1
// is still running, a late answer from load 1 finds 2 in the counter and cannot replace the newer
// avatar.
void ShareCard::loadAvatar(bool resign) {
    if (!_avatarSource) {
        return;
    }
    const quint64 generation = ++_avatarGeneration;
    QPointer<ShareCard> self(this);
    auto show = [self, generation](UserAvatar::Loaded loaded) {
        if (!self || self->_avatarGeneration != generation) {
            return;
        }
        // No avatar: the neutral default; a picture that fails to load: the failure picture,
        // which signs the address again when tapped.
        const bool none = loaded.objectKey.isEmpty();
        // An empty object key means that the user has no avatar, which is not a failure. Only a
        // key without an image sets the flag that makes the circle tappable in eventFilter().
        self->_avatarFailed = !none && loaded.image.isNull();
        auto* circle = static_cast<controls::CircleImage*>(self->_avatar);
        const QString picture =
            none ? QStringLiteral("assets/ic_avatar.svg") : QStringLiteral("assets/ic_imageFail.png");
        circle->setImage(none || self->_avatarFailed
                             ? SvgAssets::pixmap(picture, QSize(36, 36), 3.0).toImage()
                             : loaded.image);
        circle->setCursor(self->_avatarFailed ? Qt::PointingHandCursor : Qt::ArrowCursor);
    };
    auto loading = _avatarSource->load(resign);
    // With `this` as the context, the result is handled for as long as the card exists.
    QCoro::connect(std::move(loading), this, std::move(show));
}

bool ShareCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _avatar && event->type() == QEvent::MouseButtonRelease && _avatarFailed &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Passes true so that the address is signed anew, where the ordinary loads pass false.
        loadAvatar(true);
        return true;
    }
    // The grid's event is only observed here: it goes on to the base class, so the grid still
    // handles it.
    if (watched == _pictures && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        fitHeight();
    }
    return QWidget::eventFilter(watched, event);
}

// Fits the card to its column. The layout caches its sizes, so it is invalidated and activated
// first; otherwise a block just shown, hidden or replaced would be measured by its old size.
// Wrapped text gets taller as it gets narrower, hence the height for kWidth where the layout
// supports it. The column's minimum height is the lower limit.
void ShareCard::fitHeight() {
    _column->invalidate();
    _column->activate();
    const int height =
        _column->hasHeightForWidth() ? _column->heightForWidth(kWidth) : _column->sizeHint().height();
    resize(kWidth, std::max(height, _column->minimumSize().height()));
}

// Brings the card in line with the page state: header, colours, footer and size. It is to be
// called after the template or a visibility choice changes, since the widgets do not read the
// state themselves. Most widgets are only recoloured, but the file and voice blocks are replaced
// when the text colour differs.
void ShareCard::rebuild() {
    const ShareTemplateStyle& style = _state.curOption().style;
    const bool hidden = _state.hideHeader();
    _avatar->setVisible(!hidden);
    _name->setVisible(!hidden);
    _name->setText(_userName ? _userName() : QString());
    _time->setText(_state.itemData().getCreateTime());
    setTextColour(_name, style.textColor);
    QColor faint = style.textColor;
    faint.setAlphaF(faint.alphaF() * 0.5);
    setTextColour(_time, faint);
    // Starts at the third entry, the slogan; the name keeps the full text colour and the time was
    // set just above.
    for (QLabel* l : _texts.mid(2)) {
        setTextColour(l, faint);
    }
    QPalette dividerPalette = _divider->palette();
    dividerPalette.setColor(QPalette::Window, style.dividerColor);
    _divider->setPalette(dividerPalette);
    _divider->setVisible(_state.footerAllowed());
    _footer->setVisible(_state.footerAllowed());
    editor::EmbedSkinColors skin;
    _body->setSkin(skin);
    QPalette bodyPalette = _body->palette();
    bodyPalette.setColor(QPalette::WindowText, style.textColor);
    bodyPalette.setColor(QPalette::Text, style.textColor);
    _body->setPalette(bodyPalette);
    // The colour noted by makeFile() tells whether the block is out of date; with the same text
    // colour it is kept.
    if (_file && _file->property("shareTextColor").value<QColor>() != style.textColor) {
        // The file block takes its colours when made: a new template makes it again.
        const int at = _column->indexOf(_file);
        // The position is read before this, because deleting a widget takes it out of the layout.
        // Inserting at the same index puts the new block back between its neighbours.
        delete _file;
        _file = makeFile(pictureBlocks(_media.blocks), style.textColor);
        _column->insertWidget(at, _file, 0, Qt::AlignLeft);
    }
    if (_voice && _voice->property("shareTextColor").value<QColor>() != style.textColor) {
        // As with the file block, the position has to be known before the old widget goes.
        const int at = _column->indexOf(_voice);
        delete _voice;
        _voice = makeVoice(style.textColor);
        _column->insertWidget(at, _voice, 0, Qt::AlignLeft);
    }
    // Comes after all visibility changes and swaps, so that the measured height includes them.
    fitHeight();
    update();
}

// Paints from the bottom up: the gradient over the whole card, then either the inner card of a
// built-in design or the pictures of a skin. A skin without pictures shows the gradient alone.
void ShareCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ShareTemplateStyle& style = _state.curOption().style;
    const QList<QColor> colours = safeGradient(style.gradientColors);
    QLinearGradient ground(rect().topLeft(), rect().bottomRight());
    for (int i = 0; i < colours.size(); ++i) {
        // Spreads the colours evenly from corner to corner: three of them stand at 0, 0.5 and 1.
        ground.setColorAt(colours.size() == 1 ? 0 : double(i) / double(colours.size() - 1), colours.at(i));
    }
    p.fillRect(rect(), ground);
    if (!_state.curOption().isSkin()) {
        const QRectF inner = QRectF(rect()).adjusted(kOuterInset, kOuterInset, -kOuterInset, -kOuterInset);
        QPainterPath path;
        // The border is 1 wide and centred on the path. The half-unit inset makes it cover one
        // whole pixel, where antialiasing would otherwise smear it over two.
        path.addRoundedRect(inner.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(path, style.cardColor);
        p.setPen(QPen(style.cardBorderColor, 1));
        p.drawPath(path);
    } else if (const auto& images = _state.curOption().backgroundImages; images && !images->isEmpty()) {
        // A skin's pictures lie behind the column, inside the card.
        p.save();
        // Keeps pictures that reach past the card from being painted outside it; save() and
        // restore() limit the clip to this step.
        p.setClipRect(rect());
        controls::paintSkinImages(p, QRectF(rect()), *images, _media.skinPictures);
        p.restore();
    }
}

}  // namespace vorlen::sharing
