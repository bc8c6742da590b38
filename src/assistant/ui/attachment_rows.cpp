/*
 * Shows what an assistant conversation refers to: the numbered sources of an answer, and a row of
 * attachment tiles with thumbnails and video covers. The source rows are rebuilt whole when the
 * list folds or unfolds, the tiles when the items change. Clicks end in the callbacks of
 * AssistantViewHosts: web sources go through openWebAddress, note sources and note tiles through
 * openNoteById, image tiles to the preview, which loads through loadRowImages. The hosts struct is
 * copied freely, but its pointers are not owned here, so the objects behind them must outlive
 * these widgets.
 */
#include "assistant/ui/attachment_rows.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "assistant/assistant_view_rules.h"
#include "assistant/ui/assistant_widgets.h"
#include "controls/media/ui/media_image_widget.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "models/note_text.h"
#include "notes/composer/composer_ports.h"
#include "notes/utils/content_bean_ext.h"

namespace vorlen::assistant::ui {
namespace {

const QString kNoteIcon = QStringLiteral("assets/images/ai_chat_note_icon.png");
const QString kFileIcon = QStringLiteral("assets/svg/ic_ai_file.svg");
// Processing string handed to the image source when a video cover has no local file to take a
// frame from.
const QString kSnapshot = QStringLiteral("video/snapshot,t_1000,m_fast,ar_auto");

QLabel* iconLabel(const QString& asset, int size, QWidget* parent) {
    QLabel* l = plainLabel(parent);
    l->setFixedSize(size, size);
    // The pixmap is rendered for the parent's pixel ratio, so it stays sharp on scaled screens;
    // without a parent the ratio is taken as 1.
    l->setPixmap(SvgAssets::pixmap(asset, QSize(size, size), parent ? parent->devicePixelRatioF() : 1.0));
    return l;
}

QLabel* numberCircle(int number, QWidget* parent) {
    QLabel* l = plainLabel(QString::number(number), parent);
    l->setFixedSize(16, 16);
    l->setAlignment(Qt::AlignCenter);
    // A radius of 8 px, half of the 16 px side, turns the square label into a circle.
    const ThemeColors& c = Theme::current().colors;
    l->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:8px;font-size:10px;")
                         .arg(Theme::css(c.editorChip), Theme::css(c.secondaryText)));
    return l;
}

QWidget* chip(const QString& icon, const QString& text, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("sourceChip"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(6, 1, 6, 1);
    row->setSpacing(3);
    // An empty icon name still takes up a 12 px blank, so the text starts at the same place in
    // chips with and without a picture.
    if (icon.isEmpty()) {
        auto* blank = new QWidget(box);
        blank->setFixedSize(12, 12);
        row->addWidget(blank);
    } else {
        row->addWidget(iconLabel(icon, 12, box));
    }
    QLabel* label = plainLabel(text, box);
    label->setFont(Theme::current().font(12));
    row->addWidget(label);
    // The object name in the selector keeps the background on the box itself; a bare rule would
    // also reach the labels inside it.
    box->setStyleSheet(QStringLiteral("#sourceChip{background:%1;border-radius:9px;}")
                           .arg(Theme::css(Theme::current().colors.editorChip)));
    return box;
}

// A note without content is read as an empty list, so callers need no check of their own.
QString noteText(const ContentBean& note, int length) {
    return note_text::getContentStr(note.content.value_or(ContentList()), length);
}

}  // namespace

// Lets through http and https alone. A file address is refused, and so is a bare host name,
// because its scheme is empty. The log line leaves the address out, and without an opener a valid
// address does nothing.
void openWebAddress(const AssistantViewHosts& hosts, const QString& url) {
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (url.isEmpty() || !parsed.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        LogUtils::w(QStringLiteral("[AI助手] 不打开的地址"));
        return;
    }
    if (hosts.openUrl) {
        hosts.openUrl(parsed);
    }
}

// An empty id or a missing finder ends silently, while an id that finds no note is logged. Callers
// can therefore pass on whatever id they have, even an empty one.
void openNoteById(const AssistantViewHosts& hosts, const QString& uniqueId) {
    if (uniqueId.isEmpty() || !hosts.findNote) {
        return;
    }
    const std::optional<ContentBean> note = hosts.findNote(uniqueId);
    if (!note) {
        LogUtils::w(QStringLiteral("[AI助手] 本地未找到笔记 ") + uniqueId);
        return;
    }
    if (hosts.openNotePreview) {
        hosts.openNotePreview(*note);
    }
}

// ChatSourceListWidget

ChatSourceListWidget::ChatSourceListWidget(AssistantViewHosts hosts, QList<Relate> sources, bool expanded,
                                           std::function<void(bool)> setExpanded, QWidget* parent)
    : QWidget(parent),
      _hosts(std::move(hosts)),
      _sources(std::move(sources)),
      _expanded(expanded),
      _setExpanded(std::move(setExpanded)) {
    setObjectName(QStringLiteral("chatSourceList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(8);
    _header = new ClickableBox(this);
    _header->setObjectName(QStringLiteral("chatSourceHeader"));
    auto* row = new QHBoxLayout(_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The count is written once here; toggle() does not touch it, so it stays readable while the
    // list is folded.
    QLabel* count = plainLabel(headerText(), _header);
    count->setObjectName(QStringLiteral("chatSourceCount"));
    count->setFont(Theme::current().font(13));
    row->addWidget(count);
    row->addStretch(1);
    _toggleLabel = plainLabel(_header);
    _toggleLabel->setFont(Theme::current().font(12));
    row->addWidget(_toggleLabel);
    _arrow = plainLabel(_header);
    _arrow->setFixedSize(12, 12);
    row->addWidget(_arrow);
    column->addWidget(_header);
    connect(_header, &ClickableBox::clicked, this, &ChatSourceListWidget::toggle);
    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("chatSourceBody"));
    _bodyLayout = new QVBoxLayout(_body);
    _bodyLayout->setContentsMargins(12, 12, 12, 12);
    _bodyLayout->setSpacing(12);
    _body->setStyleSheet(QStringLiteral("#chatSourceBody{background:%1;border-radius:8px;}")
                             .arg(Theme::css(Theme::current().colors.fieldBackground)));
    column->addWidget(_body);
    // This has to come last: rebuildBody() writes to the toggle label, the arrow, the body and its
    // layout, which must all exist by now.
    rebuildBody();
}

QString ChatSourceListWidget::headerText() const {
    return QStringLiteral("参考%1个来源").arg(_sources.size());
}

// The new state is reported through the callback before the rows are rebuilt. The clicked header
// lies outside _body, so the sender of the click survives the rebuild.
void ChatSourceListWidget::toggle() {
    _expanded = !_expanded;
    if (_setExpanded) {
        _setExpanded(_expanded);
    }
    rebuildBody();
}

// Returns the source rows in display order, which is the order of _sources; a folded list has
// none.
QList<QWidget*> ChatSourceListWidget::items() const {
    QList<QWidget*> out;
    if (!_expanded) {
        return out;
    }
    for (int i = 0; i < _bodyLayout->count(); ++i) {
        if (QWidget* w = _bodyLayout->itemAt(i)->widget()) {
            out << w;
        }
    }
    return out;
}

void ChatSourceListWidget::rebuildBody() {
    _toggleLabel->setText(_expanded ? QStringLiteral("收起") : QStringLiteral("展开"));
    QTransform turn;
    // One picture serves both states: unturned when folded, rotated by 90 degrees when open.
    turn.rotate(_expanded ? 90 : 0);
    _arrow->setPixmap(SvgAssets::pixmap(QStringLiteral("assets/images/my_arrowright.png"), QSize(12, 12),
                                        devicePixelRatioF())
                          .transformed(turn, Qt::SmoothTransformation));
    // takeAt(0) hands over the layout item, but the row widget stays a child of _body, so both are
    // deleted. Without the widget's delete, old rows would remain on screen under the new ones.
    while (QLayoutItem* item = _bodyLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _body->setVisible(_expanded);
    // A folded list builds no rows at all; they are created again at the next unfolding.
    if (!_expanded) {
        return;
    }
    for (int i = 0; i < _sources.size(); ++i) {
        const Relate& s = _sources.at(i);
        // Numbers shown to the user start at 1, so index 0 becomes source 1. A source that carries
        // a note block becomes a note row, the others web rows.
        _bodyLayout->addWidget(s.block ? noteItem(i + 1, s, *s.block) : webItem(i + 1, s));
    }
}

QWidget* ChatSourceListWidget::webItem(int number, const Relate& source) {
    auto* item = new ClickableBox(_body);
    item->setObjectName(QStringLiteral("webSource"));
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(numberCircle(number, item));
    // The site's icon is not fetched: answers load no outside pictures.
    row->addWidget(chip(QString(), source.sourceName.value_or(QString()), item));
    QLabel* description = plainLabel(source.description.value_or(QString()), item);
    description->setFont(Theme::current().font(13));
    description->setStyleSheet(
        QStringLiteral("color:%1;").arg(Theme::css(Theme::current().colors.tertiaryText)));
    // The Ignored policy drops the label's own width from the layout, so a long description is cut
    // at the row's end instead of widening the whole list.
    description->setMinimumWidth(10);
    description->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(description, 1);
    // The number is filled in first, then the four texts in a single arg() call. That call
    // replaces its markers in one pass, so a title that happens to contain "%4" is shown as it is.
    // The description is limited to 150 characters.
    item->setToolTip(plainToolTip(QStringLiteral("%1 %2 %3\n%4\n%5")
                                      .arg(number)
                                      .arg(source.sourceName.value_or(QString()),
                                           source.date.value_or(QString()), source.title.value_or(QString()),
                                           source.description.value_or(QString()).left(150))));
    // The click handler captures copies of the address and the hosts, because `source` is a
    // reference that need not be valid when the click comes.
    const QString url = source.url.value_or(QString());
    AssistantViewHosts hosts = _hosts;
    connect(item, &ClickableBox::clicked, this, [hosts, url] { openWebAddress(hosts, url); });
    return item;
}

QWidget* ChatSourceListWidget::noteItem(int number, const Relate& source, const ContentBean& note) {
    auto* item = new ClickableBox(_body);
    item->setObjectName(QStringLiteral("noteSource"));
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(numberCircle(number, item));
    row->addWidget(chip(kNoteIcon, QStringLiteral("笔记"), item));
    // The row asks for the note's text with a length of 50, the tooltip further down with 100, so
    // hovering can show more than the row.
    QLabel* text = plainLabel(noteText(note, 50), item);
    text->setFont(Theme::current().font(13));
    text->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::css(Theme::current().colors.tertiaryText)));
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(text, 1);
    item->setToolTip(plainToolTip(notes::ContentBeanExt::showCreateTime(note) +
                                  QStringLiteral(" 引用笔记来源\n") + noteText(note, 100)));
    // The note's own id wins, then the id stored with the source. If both are missing the id is
    // empty, and openNoteById() ignores the click.
    const QString id = note.unique_id.value_or(source.blockUniqueId.value_or(QString()));
    AssistantViewHosts hosts = _hosts;
    connect(item, &ClickableBox::clicked, this, [hosts, id] { openNoteById(hosts, id); });
    return item;
}

// AttachmentTile

AttachmentTile::AttachmentTile(AssistantViewHosts hosts, ContentAnalysi item, bool removable, QWidget* parent)
    : QWidget(parent), _hosts(std::move(hosts)), _item(std::move(item)) {
    setObjectName(QStringLiteral("attachmentTile"));
    // The size is fixed because ContentAnalysisRowWidget computes its width from it: 190 px plus
    // the 8 px gap gives its 198 per tile. In height, the 48 px thumbnail and two 6 px margins
    // make exactly 60. Change these numbers together.
    setFixedSize(190, 60);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 8, 6);
    row->setSpacing(8);
    _thumb = buildThumbnail();
    _thumb->setFixedSize(48, 48);
    row->addWidget(_thumb);
    // The upload state is read while the tile is built, so a later change needs a new tile. The
    // veil is a child of the thumbnail and covers it fully; the 16 px spinner is centred by (48 -
    // 16) / 2 = 16.
    if (_item.uploadType.value_or(0) == upload_type::kUploading) {
        auto* layer = new QWidget(_thumb);
        layer->setObjectName(QStringLiteral("uploadLayer"));
        layer->setGeometry(0, 0, 48, 48);
        layer->setStyleSheet(QStringLiteral("#uploadLayer{background:%1;border-radius:4px;}")
                                 .arg(Theme::css(Theme::current().colors.editorProgressCircle)));
        auto* spin = new Spinner(16, Theme::current().colors.onDark, layer);
        spin->move(16, 16);
        _spinner = layer;
    }
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 2, 0, 2);
    texts->setSpacing(0);
    _title = plainLabel(titleText(), this);
    _title->setObjectName(QStringLiteral("attachmentTitle"));
    _title->setFont(Theme::current().font(13));
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(_title);
    texts->addStretch(1);
    _subtitle = plainLabel(subtitleText(), this);
    _subtitle->setObjectName(QStringLiteral("attachmentSubtitle"));
    _subtitle->setFont(Theme::current().font(11));
    _subtitle->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::css(subtitleColor())));
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    if (removable) {
        auto* remove = new IconButton(QStringLiteral("assets/svg/ic_close.svg"), 14, this);
        remove->setObjectName(QStringLiteral("attachmentRemove"));
        // The button lies outside the layout. The width is already fixed at 190, so it starts at
        // 174 and ends at 188, 2 px from the edge. It accepts the release itself, so removing does
        // not also count as a tap on the tile.
        remove->move(width() - 16, 2);
        connect(remove, &IconButton::clicked, this, &AttachmentTile::removeRequested);
        _remove = remove;
    }
}

QString AttachmentTile::titleText() const {
    return attachmentTitle(_item);
}

QString AttachmentTile::subtitleText() const {
    return attachmentSubTitle(_item);
}

// A failed upload turns the line red for files and images; notes and entries without a type keep
// the normal colour whatever their upload state.
QColor AttachmentTile::subtitleColor() const {
    const qint64 type = _item.contentType.value_or(0);
    const bool failed = (type == content_type::kFile || type == content_type::kImage) &&
                        _item.uploadType.value_or(0) == upload_type::kFailed;
    return failed ? Theme::current().colors.dangerRed : Theme::current().colors.tertiaryText;
}

// Chooses the thumbnail by type first and by extension second, and records the choice in _kind.
// The order matters: the general file case must come after the image and video cases, or it would
// swallow them. A missing type counts as 0.
QWidget* AttachmentTile::buildThumbnail() {
    const qint64 type = _item.contentType.value_or(0);
    const QString ext = attachmentExtension(_item);
    const auto image = [this]() -> QWidget* {
        _kind = QStringLiteral("image");
        // Without an image source a static icon stands in, though _kind still says "image".
        if (!_hosts.images) {
            return iconLabel(QStringLiteral("assets/svg/ic_ai_image.svg"), 48, this);
        }
        controls::MediaImageWidget::Options o;
        o.resizeWidth = 280;
        o.box = QSizeF(48, 48);
        o.fit = controls::MediaImageFit::cover;
        o.cornerRadius = 4;
        return new controls::MediaImageWidget(_hosts.images, _item.media(), o, this);
    };
    if (type == content_type::kNote) {
        _kind = QStringLiteral("note");
        return iconLabel(kNoteIcon, 48, this);
    }
    // A file with an image extension gets the same thumbnail as a real image attachment, so how it
    // was attached makes no difference here.
    if (type == content_type::kImage || (type == content_type::kFile && isImageExtension(ext))) {
        return image();
    }
    if (type == content_type::kFile && isVideoExtension(ext)) {
        _kind = QStringLiteral("video");
        return new AiAssistantVideoCover(_hosts, _item, this);
    }
    if (type == content_type::kFile) {
        _kind = QStringLiteral("file");
        return iconLabel(kFileIcon, 48, this);
    }
    _kind = QStringLiteral("unknown");
    return iconLabel(QStringLiteral("assets/svg/ic_ai_unknown.svg"), 48, this);
}

void AttachmentTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Theme::current().colors.controlBorder, 1));
    p.setBrush(Theme::current().colors.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

void AttachmentTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT tapped();
    }
}

// AiAssistantVideoCover

AiAssistantVideoCover::AiAssistantVideoCover(AssistantViewHosts hosts, ContentAnalysi item, QWidget* parent)
    : QWidget(parent), _hosts(std::move(hosts)), _item(std::move(item)) {
    setFixedSize(48, 48);
    const QString path = _item.filePath.value_or(QString());
    // A file on disk takes precedence over the remote snapshot. Once it exists, the snapshot is
    // not tried: without an extractor the cover goes straight to the fallback.
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on by
        // itself, reporting through setShown() when done.
        if (_hosts.frames) {
            (void)extract(path);
        } else {
            setShown(QStringLiteral("fallback"));
        }
        return;
    }
    if (!_hosts.images) {
        setShown(QStringLiteral("fallback"));
        return;
    }
    controls::MediaImageWidget::Options o;
    o.resizeWidth = 280;
    o.process = kSnapshot;
    o.box = QSizeF(48, 48);
    o.fit = controls::MediaImageFit::cover;
    o.video = true;
    // The load callback may arrive after the cover is gone, so it holds a QPointer and does
    // nothing once that is null.
    QPointer<AiAssistantVideoCover> self(this);
    o.onLoad = [self](bool loaded) {
        if (self) {
            self->setShown(loaded ? QStringLiteral("snapshot") : QStringLiteral("fallback"));
        }
    };
    auto* snapshot = new controls::MediaImageWidget(_hosts.images, _item.media(), o, this);
    snapshot->setGeometry(rect());
    // Mouse events pass through the picture to the cover, which does not handle them either, so
    // they reach the tile and count as a tap.
    snapshot->setAttribute(Qt::WA_TransparentForMouseEvents);
    _snapshot = snapshot;
}

// The path is taken by value because the coroutine outlives the constructor that started it; a
// reference would dangle after the first suspension.
QCoro::Task<> AiAssistantVideoCover::extract(QString path) {
    QPointer<AiAssistantVideoCover> self(this);
    notes::VideoFrameExtractor* frames = _hosts.frames;
    QCoro::Task<Result<QString>> extracting = frames->extractFirstFrame(path, QStringLiteral("file"));
    Result<QString> made = co_await std::move(extracting);
    // The cover may have been deleted during the wait, so no member may be touched before this
    // check.
    if (!self) {
        co_return;
    }
    // A failed extraction, a missing output file and a picture that cannot be decoded all leave
    // _frame null, so one test below leads each of them to the fallback.
    if (made.ok() && QFileInfo(made.value()).isFile()) {
        QImageReader reader(made.value());
        _frame = reader.read();
    }
    setShown(_frame.isNull() ? QStringLiteral("fallback") : QStringLiteral("frame"));
}

// Switches the cover to "frame", "snapshot" or "fallback". The picture child exists for remote
// videos alone, hence the null check, and the signal goes out after the state is updated.
void AiAssistantVideoCover::setShown(const QString& shown) {
    _shown = shown;
    if (_snapshot) {
        _snapshot->setVisible(shown == QLatin1String("snapshot"));
    }
    update();
    Q_EMIT shownChanged();
}

void AiAssistantVideoCover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& c = Theme::current().colors;
    if (_shown == QLatin1String("frame")) {
        // Scales the frame until it covers the square, then cuts out the middle. At pixel ratio 1
        // a 1920 x 1080 frame becomes 85 x 48, and the 48 px wide cut starts at x = 18.5.
        const QImage scaled = _frame.scaled(size() * devicePixelRatioF(), Qt::KeepAspectRatioByExpanding,
                                            Qt::SmoothTransformation);
        QRectF src(QPointF(0, 0), QSizeF(size() * devicePixelRatioF()));
        src.moveCenter(QRectF(scaled.rect()).center());
        p.drawImage(QRectF(rect()), scaled, src);
    } else if (_shown != QLatin1String("snapshot")) {
        p.fillRect(rect(), c.fieldBackground);
        p.drawPixmap(QRect(12, 12, 24, 24), SvgAssets::pixmap(kFileIcon, QSize(24, 24), devicePixelRatioF()));
        // Returning here keeps the veil and the play icon off the fallback, which shows the file
        // icon instead.
        return;
    }
    p.fillRect(rect(), Theme::current().colors.snapshotVeil);
    p.drawPixmap(QRect(16, 16, 16, 16), SvgAssets::pixmap(QStringLiteral("assets/svg/ic_ai_play.svg"),
                                                          QSize(16, 16), devicePixelRatioF()));
}

// ContentAnalysisRowWidget

ContentAnalysisRowWidget::ContentAnalysisRowWidget(AssistantViewHosts hosts, Options options, QWidget* parent)
    : QWidget(parent), _hosts(std::move(hosts)), _options(std::move(options)) {
    setObjectName(QStringLiteral("contentAnalysisRow"));
    setFixedHeight(60);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidgetResizable(true);
    _scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent because setWidget() makes the scroll area its owner.
    _strip = new QWidget;
    _strip->setAutoFillBackground(false);
    _stripLayout = new QHBoxLayout(_strip);
    _stripLayout->setContentsMargins(0, 0, 0, 0);
    _stripLayout->setSpacing(8);
    _scroll->setWidget(_strip);
    // For right alignment the stretch takes the free space and the scroll area gets a stretch of
    // 0; otherwise the scroll area fills the row.
    if (_options.alignRight) {
        outer->addStretch(1);
    }
    outer->addWidget(_scroll, _options.alignRight ? 0 : 1);
}

void ContentAnalysisRowWidget::setItems(const ContentAnalysiList& items) {
    // Unchanged items keep their tiles, so thumbnails are not loaded again. The other two tests
    // catch a row not yet built: an empty first list equals the initial _items, but must still go
    // on when an add button is wanted and _add is null.
    if (items == _items && (!_tiles.isEmpty() || items.isEmpty()) && (_add || !_options.onAdd)) {
        return;
    }
    _items = items;
    // This also takes out the trailing stretch of the previous build, so stretches do not pile up;
    // such an item has no widget, and deleting null does nothing.
    while (QLayoutItem* item = _stripLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The widgets behind these pointers were just deleted, so both must be reset before anything
    // reads them.
    _tiles.clear();
    _add = nullptr;
    for (int i = 0; i < _items.size(); ++i) {
        // A tile gets a remove button when the row has a remove handler and the item itself
        // permits it. The captured index stays right because a changed list always builds new
        // tiles.
        auto* tile =
            new AttachmentTile(_hosts, _items.at(i), _options.onRemove && _items.at(i).isRemove, _strip);
        connect(tile, &AttachmentTile::tapped, this, [this, i] { onTap(i); });
        if (_options.onRemove) {
            // The handler gets a copy of the entry rather than an index, so it still names the
            // right attachment if the list changes meanwhile.
            const ContentAnalysi entry = _items.at(i);
            connect(tile, &AttachmentTile::removeRequested, this,
                    [this, entry] { _options.onRemove(entry); });
        }
        _stripLayout->addWidget(tile);
        _tiles << tile;
    }
    if (_options.onAdd) {
        auto* add = new PillBox(_strip);
        add->setObjectName(QStringLiteral("attachmentAdd"));
        add->setRadius(8);
        add->setColors(Theme::current().colors.controlBorder, std::nullopt);
        add->setFixedSize(60, 60);
        auto* plus = new QHBoxLayout(add);
        // Margins of 18 px on both sides leave 60 - 36 = 24 px, exactly the icon's size.
        plus->setContentsMargins(18, 18, 18, 18);
        plus->addWidget(iconLabel(QStringLiteral("assets/svg/ic_ai_add.svg"), 24, add));
        connect(add, &ClickableBox::clicked, this, [this] { _options.onAdd(); });
        _stripLayout->addWidget(add);
        _add = add;
    }
    if (!_options.alignRight) {
        _stripLayout->addStretch(1);
    }
    // Each tile counts 190 + 8 and the add button 60 + 8; the last gap is taken off below. Two
    // tiles with an add button give 396 + 68 - 8 = 456. An empty row would give -8, which std::max
    // raises to 0.
    const int width = int(_items.size()) * 198 + (_options.onAdd ? 68 : 0);
    if (_options.alignRight) {
        // As wide as its tiles where there is room; narrower rows scroll.
        _scroll->setMaximumWidth(std::max(0, width - 8));
    }
}

// Opens the tapped item: images in the preview, notes by their id. Other kinds do nothing here.
void ContentAnalysisRowWidget::onTap(int index) {
    if (index < 0 || index >= _items.size()) {
        return;
    }
    const ContentAnalysi& tapped = _items.at(index);
    if (isPreviewableImage(tapped)) {
        // The preview pages through the row's images alone, so the row index is translated. With
        // image, note, image and a tap on index 2, the list holds two images and `at` becomes 1.
        ContentAnalysiList images;
        int at = 0;
        for (int i = 0; i < _items.size(); ++i) {
            if (isPreviewableImage(_items.at(i))) {
                if (i == index) {
                    at = int(images.size());
                }
                images << _items.at(i);
            }
        }
        const editor::MediaHosts media = _hosts.media ? _hosts.media() : editor::MediaHosts{};
        if (!media.imagePreview) {
            return;
        }
        // The loader captures copies, so it does not depend on this row still existing or on its
        // items when the preview calls it.
        AssistantViewHosts hosts = _hosts;
        media.imagePreview->open([hosts, images, at]() { return loadRowImages(hosts, images, at); });
        return;
    }
    if (tapped.contentType.value_or(0) == content_type::kNote) {
        openNoteById(_hosts, tapped.contentId.value_or(QString()));
    }
}

// Parameters are taken by value so that they live in the coroutine itself while it waits for
// signatures. Images are signed one after another and each is added even when signing yields
// nothing, which keeps `index` pointing at the tapped one.
QCoro::Task<std::optional<editor::ImagePreviewData>> loadRowImages(AssistantViewHosts hosts,
                                                                   ContentAnalysiList images, int index) {
    editor::ImagePreviewData data;
    data.index = index;
    const editor::MediaHosts media = hosts.media ? hosts.media() : editor::MediaHosts{};
    for (const ContentAnalysi& item : images) {
        Media m = item.media();
        // Finished uploads with a path have their address replaced by a signed one; other items
        // keep what media() gave them.
        if (item.uploadType.value_or(0) == upload_type::kReady && item.filePath &&
            !item.filePath->isEmpty()) {
            QCoro::Task<std::optional<QString>> signing = editor::signMediaUrl(media, *item.filePath);
            const std::optional<QString> signedUrl = co_await std::move(signing);
            m.url = signedUrl;
        }
        data.media << m;
    }
    // The starting image's size comes from its stored width and height, or else is read from the
    // local file without loading the whole picture. If neither works imageSize keeps its default,
    // and the preview data is returned all the same.
    if (index >= 0 && index < data.media.size()) {
        const Media& start = data.media.at(index);
        if (start.width && start.height) {
            data.imageSize = QSize(int(*start.width), int(*start.height));
        } else if (start.path && QFileInfo(*start.path).isFile()) {
            const QSize measured = QImageReader(*start.path).size();
            if (measured.isValid()) {
                data.imageSize = measured;
            } else {
                LogUtils::w(QStringLiteral("[AI助手] 图片尺寸读取失败"));
            }
        }
    }
    co_return data;
}

}  // namespace vorlen::assistant::ui
