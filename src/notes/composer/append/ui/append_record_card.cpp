/*
 * Draws one append record as a rounded card and turns clicks into calls on the hosts it was given.
 * The constructor builds the widgets once from its own copy of the record, the header first and
 * then text and media; no method swaps in another record. Hover shows or hides the action buttons,
 * and each resize decides whether they carry their labels. Edit and delete ask the host for the
 * current parent when they run. The host callbacks are optional and are tested before they are
 * called.
 */
#include "notes/composer/append/ui/append_record_card.h"

#include <QCursor>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "controls/menu_entries.h"
#include "controls/ui/build_text.h"
#include "controls/ui/native_context_menu.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "notes/cards/card_rules.h"
#include "notes/composer/append/ui/append_record_delete.h"

namespace vorlen::notes {

namespace {

using Rules = AppendRecordCardRules;

// syncCompact subtracts kPadX twice to get the header's width, so the column's side margins have
// to stay in step with it.
constexpr int kPadX = 10;
constexpr int kPadY = 8;
constexpr int kHeaderHeight = 18;
constexpr int kGap = 6;
constexpr int kIcon = 14;
const QString kErrorIcon = QStringLiteral(":/assets/svg/ic_error.svg");

QIcon tinted(const QString& asset, const QColor& colour) {
    return QIcon(SvgAssets::pixmap(asset, QSize(kIcon, kIcon), 2.0, colour));
}

// The hover colour reaches the label text only, as the icon is a pixmap tinted beforehand.
// QColor::name() writes #rrggbb, so an alpha value in the theme colour is dropped.
QString toolStyle(const QColor& normal, const QColor& hover) {
    return QStringLiteral(
               "QToolButton{border:none;background:transparent;padding:0;color:%1;}"
               "QToolButton:hover{color:%2;}")
        .arg(normal.name(), hover.name());
}

}  // namespace

// Both notes are copied, so the caller's objects need not outlive this call. The record sits on
// the heap to give the media blocks an address that stays the same.
AppendRecordCard::AppendRecordCard(const ContentBean& record, const ContentBean& parentNote,
                                   AppendRecordCardHosts hosts, QWidget* parent)
    : QWidget(parent),
      _record(std::make_unique<ContentBean>(record)),
      _parentNote(parentNote),
      _hosts(std::move(hosts)) {
    setObjectName(QStringLiteral("appendRecord_") + uniqueId());
    setAttribute(Qt::WA_Hover);
    // Without tracking, move events come only while a button is held, and mouseMoveEvent could not
    // notice a pointer that was already here.
    setMouseTracking(true);
    auto* column = new QVBoxLayout(this);
    // A missing status counts as 0 and gives a normal card. The early return leaves _header null
    // and _actions empty, which is why syncCompact tests the header: resize events still reach
    // such a card.
    if (_record->status.value_or(0) == 2) {
        // In the recycle bin: no space at all.
        column->setContentsMargins(0, 0, 0, 0);
        setFixedHeight(0);
        hide();
        return;
    }
    column->setContentsMargins(kPadX, kPadY, kPadX, kPadY);
    column->setSpacing(kGap);
    buildHeader(column);
    buildBody(column);
    // The action buttons start hidden; enterEvent or mouseMoveEvent brings them up.
    setHovered(false);
}

AppendRecordCard::~AppendRecordCard() = default;

// An empty unique_id counts as a missing one: unique_id "" with id "42" gives "42". With neither,
// the result is an empty string.
QString AppendRecordCard::uniqueId() const {
    const QString uid = _record->unique_id.value_or(QString());
    return uid.isEmpty() ? _record->id.value_or(QString()) : uid;
}

// Lays out label, time, stretch, state tag and actions in that order, so the last two sit at the
// right edge. Fonts and colours are taken from the theme once, while building.
void AppendRecordCard::buildHeader(QVBoxLayout* column) {
    const ThemeColors& c = Theme::current().colors;
    const QFont caption = Theme::current().font(Theme::current().fonts.caption);
    _header = new QWidget(this);
    _header->setObjectName(QStringLiteral("appendRecordHeader"));
    _header->setFixedHeight(kHeaderHeight);
    _header->installEventFilter(this);
    auto* row = new QHBoxLayout(_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const QString style = QStringLiteral("color:%1;").arg(c.appendCardText.name());
    QLabel* head = plainLabel(QStringLiteral("追记"), _header);
    head->setFont(caption);
    head->setStyleSheet(style);
    row->addWidget(head);
    QLabel* time = plainLabel(_record->getCreateTime(), _header);
    time->setObjectName(QStringLiteral("appendRecordTime"));
    time->setFont(caption);
    time->setStyleSheet(style);
    row->addWidget(time);
    row->addStretch(1);
    switch (Rules::stateOf(*_record)) {
        case Rules::State::waiting: {
            QLabel* waiting = plainLabel(QStringLiteral("待同步"), _header);
            waiting->setFont(caption);
            waiting->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:4px;padding:0 6px;")
                                       .arg(c.secondaryText.name(), c.placeholderFill.name()));
            _state = waiting;
            break;
        }
        case Rules::State::failed: {
            auto* failed = new QToolButton(_header);
            failed->setText(QStringLiteral("上传失败"));
            failed->setIcon(tinted(kErrorIcon, c.dangerRed));
            failed->setIconSize(QSize(15, 15));
            failed->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            failed->setFont(caption);
            failed->setCursor(Qt::PointingHandCursor);
            failed->setStyleSheet(toolStyle(c.dangerRed, c.dangerRed));
            // The callback is looked up at the click; without one the button still shows but does
            // nothing.
            connect(failed, &QToolButton::clicked, this, [this] {
                if (_hosts.card.reUpload) {
                    _hosts.card.reUpload(*_record);
                }
            });
            _state = failed;
            break;
        }
        case Rules::State::none:
            break;
    }
    if (_state) {
        _state->setObjectName(QStringLiteral("appendRecordState"));
        row->addWidget(_state);
    }
    for (const Rules::Action& action : Rules::actions(*_record)) {
        auto* button = new QToolButton(_header);
        button->setObjectName(action.name);
        button->setText(action.label);
        button->setIcon(tinted(action.icon, c.closeIcon));
        button->setIconSize(QSize(kIcon, kIcon));
        button->setFont(caption);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(toolStyle(
            c.closeIcon, action.kind == Rules::ActionKind::remove ? c.appendDeleteHover : c.brandGreen));
        // Copied by value for the handler: `action` refers into a list that lives only as long as
        // this loop, while clicks come later.
        const Rules::ActionKind kind = action.kind;
        connect(button, &QToolButton::clicked, this, [this, kind] {
            switch (kind) {
                case Rules::ActionKind::edit:
                    edit();
                    break;
                case Rules::ActionKind::copy:
                    copy();
                    break;
                case Rules::ActionKind::remove:
                    remove();
                    break;
                case Rules::ActionKind::share:
                    share();
                    break;
            }
        });
        row->addWidget(button);
        // Keyed by kind, so the kinds of one record have to differ. A second button of the same
        // kind would push the first out of the hash, and hover and compact changes would no longer
        // reach it.
        _actions.insert(int(kind), button);
    }
    column->addWidget(_header);
    // The card may get another width when its parent lays it out; resizeEvent then runs this
    // again.
    syncCompact();
}

// Adds the parts in a fixed order: voice, text, pictures, video, file. A part is left out when
// bodyPartsFor does not report it, when there is no media host, or when the host returns no block;
// mediaBlock then gives null for it.
void AppendRecordCard::buildBody(QVBoxLayout* column) {
    const cards::BodyParts parts = cards::bodyPartsFor(*_record);
    auto addMedia = [&](ui::MediaPart part) {
        if (!_hosts.media) {
            return;
        }
        // The block keeps the callback and may not be owned by the card, so it holds a QPointer
        // rather than a bare `this` that could dangle.
        QPointer<AppendRecordCard> self(this);
        QWidget* block = _hosts.media->liveBlock(_record.get(), part, this, [self] {
            if (self) {
                self->openMenu();
            }
        });
        if (block) {
            block->setObjectName(QStringLiteral("appendRecordMedia_%1").arg(int(part)));
            column->addWidget(block, 0, Qt::AlignLeft);
            _media.insert(int(part), block);
        }
    };
    if (parts.voice) {
        addMedia(ui::MediaPart::voice);
    }
    // A voice block can take the place of the text. The media host is asked only for a record with
    // a voice part; otherwise this is false and the text conditions below decide alone.
    const bool textHidden = parts.voice && _hosts.media && _hosts.media->hidesText(*_record);
    // Documents and selection are dereferenced in the constructor call below, so both must be
    // present. If a condition fails, _text stays null, and text() reports that to callers.
    if (parts.text && !textHidden && _record->content && !_record->content->isEmpty() && _hosts.documents &&
        _hosts.selection) {
        _text = new controls::BuildText(*_hosts.documents, *_hosts.selection, _hosts.expand, this);
        _text->setObjectName(QStringLiteral("appendRecordText"));
        _text->setExpandable(true);
        _text->setContent(_record->content, controls::BuildText::Note{uniqueId(), QStringLiteral("append"),
                                                                      _record->update_time});
        // A double click on the text edits the record, as one anywhere else on the card.
        _text->installEventFilter(this);
        column->addWidget(_text);
    }
    if (parts.pictures) {
        addMedia(ui::MediaPart::pictures);
    }
    if (parts.video) {
        addMedia(ui::MediaPart::video);
    }
    if (parts.file) {
        addMedia(ui::MediaPart::file);
    }
}

// QHash::value gives null for a kind the record does not offer, and so for every kind on a card
// from the recycle bin.
QToolButton* AppendRecordCard::actionButton(AppendRecordCardRules::ActionKind kind) const {
    return _actions.value(int(kind));
}

// Starts from the entries the rules allow and drops those the window says it cannot carry out. The
// result may be empty, in which case openMenu shows nothing.
QList<OperateItem> AppendRecordCard::menuEntries() const {
    QList<OperateItem> items = Rules::popUpEntries(*_record);
    if (_hosts.offers) {
        items.removeIf([this](const OperateItem& item) { return !_hosts.offers(item.value); });
    }
    return items;
}

void AppendRecordCard::openMenu() {
    const QList<OperateItem> items = menuEntries();
    if (items.isEmpty() || !window()) {
        return;
    }
    // The card can be deleted while the menu is open. That is why `self` is tested after the call
    // and before _hosts or _record is read.
    QPointer<AppendRecordCard> self(this);
    const std::optional<QString> chosen = controls::popUpContextMenu(
        this, window()->mapFromGlobal(QCursor::pos()), controls::menu_entries::nativeItems(items),
        QStringLiteral("appendRecordMenu"));
    if (chosen && self && _hosts.menuOperation) {
        _hosts.menuOperation(*_record, *chosen);
    }
}

// The copy from construction can fall behind the list. The host's current note wins, and the copy
// serves only when there is no callback or it returns nothing.
ContentBean AppendRecordCard::parentNote() const {
    if (_hosts.currentParent) {
        if (std::optional<ContentBean> now = _hosts.currentParent()) {
            return *now;
        }
    }
    return _parentNote;
}

// The action button and double clicks both end here. The report is sent even when the host has no
// edit callback.
void AppendRecordCard::edit() {
    if (_hosts.card.edit) {
        _hosts.card.edit(parentNote(), *_record);
    }
    Rules::reportEdit();
}

void AppendRecordCard::copy() {
    Rules::copy(*_record);
}

// Opens the question and leaves the card itself as it is. The returned dialog is not needed, since
// the confirmed delete reports the changed parent through the card hosts.
void AppendRecordCard::remove() {
    (void)confirmAppendRecordDelete(window(), parentNote(), *_record, _hosts.card);
}

void AppendRecordCard::share() {
    if (_hosts.card.share) {
        _hosts.card.share(*_record);
    }
}

void AppendRecordCard::setHovered(bool hovered) {
    _hovered = hovered;
    // The actions show only under the pointer; the upload state always.
    for (QToolButton* button : std::as_const(_actions)) {
        button->setVisible(hovered);
    }
}

// Takes the side margins off before asking the rules: a card 320 wide passes 320 - 2 * 10 = 300.
// The buttons keep their text in both styles, which is where the tip of the icon-only form comes
// from.
void AppendRecordCard::syncCompact() {
    if (!_header) {
        return;
    }
    // Below the width the header would need, the actions are icons with their labels as tips.
    _compact = Rules::compact(width() - 2 * kPadX);
    for (QToolButton* button : std::as_const(_actions)) {
        button->setToolButtonStyle(_compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        button->setToolTip(_compact ? plainToolTip(button->text()) : QString());
    }
}

// Sees double clicks on the text and the header before those widgets do. Returning true ends the
// event here; passed on, it could travel up to mouseDoubleClickEvent and start a second edit.
bool AppendRecordCard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick && (watched == _text || watched == _header) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        edit();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void AppendRecordCard::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovered(true);
}

// Moving onto a child widget of the card sends the card no leave event, so the buttons stay up
// while the pointer travels to them.
void AppendRecordCard::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovered(false);
}

void AppendRecordCard::mouseMoveEvent(QMouseEvent* event) {
    // A pointer already over the card when it was built is there without an entry.
    if (!_hovered && rect().contains(event->position().toPoint())) {
        setHovered(true);
    }
    QWidget::mouseMoveEvent(event);
}

// Gets the double clicks that neither eventFilter nor a child widget has taken. Buttons other than
// the left one go to the base class.
void AppendRecordCard::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        edit();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void AppendRecordCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    syncCompact();
}

// The card paints its own background, reading the theme at each paint. The child widgets are drawn
// on top, and outside the rounded corners the parent shows through.
void AppendRecordCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::current().colors.appendCardBackground);
    p.drawRoundedRect(QRectF(rect()), 6, 6);
}

}  // namespace vorlen::notes
