/*
 * Shows the editor's formatting buttons in a sideways-scrolling bar, puts those left out of the
 * bar into an overflow menu, and turns clicks into calls on the rich-text controller. A width
 * change leads to rebuild(), which asks splitButtons() what goes where; bar buttons and menu rows
 * both come from buttonItem() and so share act(). Toggles, heading levels and indents pass through
 * runAfterImeCommits(), so text still being composed is committed before the format is applied.
 * The overflow, heading and indent menus each keep hover flags and a hide timer, and closeMenu()
 * is the one place that tears a menu down.
 */
#include "editor/ui/quill_toolbar.h"

#include "editor/rich_text_controller.h"
#include "editor/search_replace.h"
#include "editor/ui/highlight_colors_bar.h"
#include "editor/ui/my_quill_editor.h"
#include "editor/ui/search_replace_strip.h"
#include "editor/ui/toolbar_hover_menu.h"
#include "editor/usage_points.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>

namespace vorlen::editor {

namespace {

// Both strings point at literals, so a Face can be returned and copied freely without owning
// anything.
struct Face {
    const char* label;
    const char* asset;
};

// Single source of the label and icon path for a button type. A type without a case gives two
// empty strings rather than null pointers, so the QString conversions in label() and asset() still
// work.
Face faceOf(ToolbarButtonType t) {
    switch (t) {
        case ToolbarButtonType::bold:
            return {"加粗", "assets/svg/ic_font_bold.svg"};
        case ToolbarButtonType::underline:
            return {"下划线", "assets/svg/ic_font_undeline.svg"};
        case ToolbarButtonType::highlight:
            return {"高亮", "assets/svg/ic_font_background.svg"};
        case ToolbarButtonType::ul:
            return {"无序列表", "assets/svg/ic_font_order.svg"};
        case ToolbarButtonType::ol:
            return {"有序列表", "assets/svg/ic_font_ul.svg"};
        case ToolbarButtonType::check:
            return {"清单", "assets/svg/ic_font_check.svg"};
        case ToolbarButtonType::divider:
            return {"分割线", "assets/images/toolbar_divider.png"};
        case ToolbarButtonType::indent:
            return {"缩进", "assets/images/toolbar_indent_increase.png"};
        case ToolbarButtonType::heading:
            return {"切换标题", "assets/images/toolbar_h1.png"};
        case ToolbarButtonType::timestamp:
            return {"时间戳", "assets/svg/time.svg"};
        case ToolbarButtonType::emoji:
            return {"表情", "assets/svg/ic_emoji.svg"};
        case ToolbarButtonType::image:
            return {"图片", "assets/svg/ic_album.svg"};
        case ToolbarButtonType::file:
            return {"文件", "assets/svg/ic_addFile.svg"};
    }
    return {"", ""};
}

// Decides the route in act(): these types are applied through runAfterImeCommits() and also
// remember the selection on press. Highlight is left out because its click opens a colour bar
// instead of flipping a state.
bool isToggle(ToolbarButtonType t) {
    return t == ToolbarButtonType::bold || t == ToolbarButtonType::underline || t == ToolbarButtonType::ul ||
           t == ToolbarButtonType::ol || t == ToolbarButtonType::check;
}

// A host that leaves a callback unset gets no action; calling an empty std::function would throw
// std::bad_function_call.
void runHost(const std::function<void()>& callback) {
    if (callback) {
        callback();
    }
}

// A collapsed caret such as 5..5 is valid; a negative offset at either end means there is no
// selection to restore.
bool valid(const TextSelection& s) {
    return s.baseOffset >= 0 && s.extentOffset >= 0;
}

// The delay gives the pointer time to cross the gap of kMenuGap pixels between a button and its
// menu before the menu closes.
constexpr qint64 kHideDelayMs = 180;
constexpr int kMenuGap = 4;
constexpr int kMenuLabelX = 34;
constexpr int kMenuLabelPx = 14;
const QColor kActiveFace = Theme::current().colors.editorActiveFace;

}  // namespace

// The initialiser list sets _type and _placement before the body runs, which matters because
// sizeHint() reads both to compute the fixed size of a menu row.
ToolbarButton::ToolbarButton(ToolbarButtonType type, Placement placement, QWidget* parent)
    : ToolbarHoverButton(parent), _type(type), _placement(placement) {
    if (placement == Placement::bar) {
        setFixedSize(28, 28);
    } else {
        setFixedSize(sizeHint());
    }
    setCursor(Qt::PointingHandCursor);
    // A click must not pull the focus out of the editor: runAfterImeCommits() looks at the
    // editor's focus to decide whether a composition may need committing.
    setFocusPolicy(Qt::NoFocus);
    // In the menu the label is shown; in the bar it is the tooltip, except for indent and heading.
    if (placement == Placement::bar && type != ToolbarButtonType::indent &&
        type != ToolbarButtonType::heading) {
        setToolTip(plainToolTip(label(type)));
    }
    setAccessibleName(label(type));
}

// The labels are Chinese literals, so they are decoded as UTF-8; the asset paths are plain ASCII,
// for which Latin-1 is enough.
QString ToolbarButton::label(ToolbarButtonType type) {
    return QString::fromUtf8(faceOf(type).label);
}
QString ToolbarButton::asset(ToolbarButtonType type) {
    return QString::fromLatin1(faceOf(type).asset);
}

// A menu row is the label's start at 34, plus the text width, plus 10 on the right: a label 28
// pixels wide gives a row of 72 by 32. The font size has to match the one paintEvent() sets, or
// the text would be cut off.
QSize ToolbarButton::sizeHint() const {
    if (_placement == Placement::bar) {
        return {28, 28};
    }
    QFont f = font();
    f.setPixelSize(kMenuLabelPx);
    return {kMenuLabelX + QFontMetrics(f).horizontalAdvance(label(_type)) + 10, 32};
}

// refreshActive() calls this for each button on every change of text or selection, so a repaint is
// asked for only when the state really flips.
void ToolbarButton::setActive(bool active) {
    if (active != _active) {
        _active = active;
        update();
    }
}

// Enter and leave are turned into one signal so that the toolbar can feed buttonHovered() from any
// button that owns a menu.
void ToolbarHoverButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    Q_EMIT hoverChanged(true);
}

void ToolbarHoverButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    Q_EMIT hoverChanged(false);
}

void ToolbarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // isDown() gives the same face while the mouse button is held, so buttons that never become
    // active still answer a press.
    if (_active || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(kActiveFace);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    const bool inMenu = _placement == Placement::menu;
    // In a row 32 pixels high the box is 20 by 20 at (6, 6) and ends 8 pixels before the label; in
    // the bar the whole button is the box.
    const QRect glyphBox = inMenu ? QRect(6, (height() - 20) / 2, 20, 20) : rect();
    const QPixmap icon = SvgAssets::pixmap(asset(_type), QSize(16, 16), devicePixelRatioF(),
                                           Theme::current().colors.editorDarkText);
    // QRect::center() rounds down, so the offset is 7 and not 8. In a 28 pixel button the centre
    // is 13 and the icon starts at 6, which leaves 6 pixels on both sides of its 16.
    p.drawPixmap(glyphBox.center() - QPoint(7, 7), icon);
    p.setPen(Theme::current().colors.editorDarkText);
    if (_type == ToolbarButtonType::highlight) {
        const QPoint c = glyphBox.center();
        // The colour strip lies under the glyph: with the centre at (13, 13) it covers x 7 to 19
        // and y 20 to 23, inside the 28 pixel button.
        p.fillRect(QRectF(c.x() - 6, c.y() + 7, 12, 3), Theme::current().colors.editorHighlightMark);
    }
    if (inMenu) {
        QFont lf = font();
        lf.setPixelSize(kMenuLabelPx);
        p.setFont(lf);
        p.drawText(QRect(kMenuLabelX, 0, width() - kMenuLabelX, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   label(_type));
    }
}

ToolbarMoreButton::ToolbarMoreButton(QWidget* parent) : ToolbarHoverButton(parent) {
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("更多"));
}

// Driven by openMenu() and closeMenu(), so the pressed look follows the overflow menu and not the
// mouse.
void ToolbarMoreButton::setOpen(bool open) {
    if (open != _open) {
        _open = open;
        update();
    }
}

void ToolbarMoreButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (_open) {
        p.setBrush(kActiveFace);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    const QPixmap icon = SvgAssets::pixmap(QStringLiteral("assets/svg/ic_more.svg"), QSize(16, 16),
                                           devicePixelRatioF(), Theme::current().colors.editorDarkText);
    p.drawPixmap(rect().center() - QPoint(7, 7), icon);
}

// Nothing has been measured yet, so the first rebuild() lets splitButtons() work without a width;
// the first resize event supplies one. updateStrip() then covers the case where a search on this
// controller is already open.
MyQuillToolbar::MyQuillToolbar(RichTextController* controller, MyQuillEditor* editor, Options options,
                               QWidget* parent)
    : QWidget(parent), _controller(controller), _editor(editor), _options(std::move(options)) {
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(8);
    // The bar scrolls sideways when it is squeezed (beside the find strip); it never holds the
    // toolbar wider than the host gives it, or nothing would ever overflow.
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the button row grow to the viewport's width, so the stretch at its end keeps the
    // buttons at the left.
    _scroll->setWidgetResizable(true);
    _scroll->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _scroll->setMinimumHeight(28);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setAutoFillBackground(false);
    _row->addWidget(_scroll, 1);
    setMinimumHeight(32);
    connect(controller, &RichTextController::changed, this, &MyQuillToolbar::refreshActive);
    connect(controller, &RichTextController::selectionChanged, this, &MyQuillToolbar::refreshActive);
    connect(&QuillSearchStrip::instance(), &QuillSearchStrip::controllerChanged, this,
            &MyQuillToolbar::updateStrip);
    rebuild();
    updateStrip();
}

// The overflow menu goes first and takes along any menu opened from its rows; closing one that is
// no longer open does no harm.
MyQuillToolbar::~MyQuillToolbar() {
    // Closing the menus also cancels their three hide timers.
    closeMenu(Menu::overflow);
    closeMenu(Menu::heading);
    closeMenu(Menu::indent);
}

MoreButtonMenu* MyQuillToolbar::overflowMenu() const {
    return static_cast<MoreButtonMenu*>(_menus[size_t(Menu::overflow)].menu.data());
}
HeadingMenu* MyQuillToolbar::headingMenu() const {
    return static_cast<HeadingMenu*>(_menus[size_t(Menu::heading)].menu.data());
}
IndentMenu* MyQuillToolbar::indentMenu() const {
    return static_cast<IndentMenu*>(_menus[size_t(Menu::indent)].menu.data());
}

// Rows exist only while the overflow menu is open, so this gives null at other times even for a
// type that belongs there.
ToolbarButton* MyQuillToolbar::overflowButton(ToolbarButtonType type) const {
    if (MoreButtonMenu* menu = overflowMenu()) {
        for (QAbstractButton* b : menu->buttons()) {
            auto* tb = qobject_cast<ToolbarButton*>(b);
            if (tb && tb->type() == type) {
                return tb;
            }
        }
    }
    return nullptr;
}

// Each flag is true when the host has set that callback, so splitButtons() knows which host
// buttons can do something.
ToolbarHostButtons MyQuillToolbar::hostButtons() const {
    return {bool(_options.onTimestamp), bool(_options.onEmoji), bool(_options.onImage),
            bool(_options.onFile)};
}

// Gives null for a type that the current split left out of the bar. The pointer is good only until
// the next rebuild().
ToolbarButton* MyQuillToolbar::barButton(ToolbarButtonType type) const {
    return _barButtons.value(type, nullptr);
}

void MyQuillToolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _measuredWidth = event->size().width();
    // A change of height alone keeps the width and asks for nothing. When several resizes arrive
    // before the timer fires, the first rebuild already uses the newest width and the later ones
    // find the split unchanged.
    if (_measuredWidth != _requestedWidth) {
        _requestedWidth = _measuredWidth;
        // One rebuild after this frame, so a resize does not loop.
        QTimer::singleShot(0, this, &MyQuillToolbar::rebuild);
    }
}

void MyQuillToolbar::rebuild() {
    ToolbarSplit next = splitButtons(_measuredWidth ? std::optional<double>(*_measuredWidth) : std::nullopt,
                                     hostButtons(), _options.openMenusDownward);
    // The same split keeps the existing buttons, along with their hover state and open menus. The
    // check on _buttons forces the first build even if the split is empty.
    if (_buttons && next.bar == _split.bar && next.overflow == _split.overflow) {
        return;
    }
    _split = std::move(next);
    // The menus' anchors go with the old buttons.
    for (Menu m : {Menu::overflow, Menu::heading, Menu::indent}) {
        closeMenu(m);
        // A button deleted under the pointer sends no leave to the toolbar, and a flag left set
        // would keep the next menu from ever timing out.
        state(m).buttonHovered = false;
    }
    // The menus are closed above this point because closeMenu() still touches _more, which is a
    // child of this widget and dies with it.
    delete _buttons;
    _barButtons.clear();
    _buttons = new QWidget;
    auto* row = new QHBoxLayout(_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (ToolbarButtonType t : _split.bar) {
        // These three types start a new group, so each gets a separator in front of it.
        if (t == ToolbarButtonType::ul || t == ToolbarButtonType::divider ||
            t == ToolbarButtonType::timestamp) {
            auto* sep = new QFrame(_buttons);
            sep->setFrameShape(QFrame::VLine);
            sep->setFixedSize(1, 16);
            row->addWidget(sep);
        }
        ToolbarButton* b = buttonItem(t, ToolbarButton::Placement::bar, _buttons);
        _barButtons.insert(t, b);
        row->addWidget(b);
    }
    _more = nullptr;
    if (!_split.overflow.isEmpty()) {
        _more = new ToolbarMoreButton(_buttons);
        connect(_more, &QAbstractButton::clicked, this, [this] {
            // Hovering has usually opened the menu by the time of a click, so a click then closes
            // it; with no menu open it opens one.
            if (overflowMenu()) {
                closeMenu(Menu::overflow);
            } else {
                openMenu(Menu::overflow, _more);
            }
        });
        connect(_more, &ToolbarMoreButton::hoverChanged, this,
                [this](bool hovered) { buttonHovered(Menu::overflow, _more, hovered); });
        row->addWidget(_more);
    }
    row->addStretch();
    _scroll->setWidget(_buttons);
    // This must follow setWidget(), because QScrollArea turns background filling on for the widget
    // it is given.
    _buttons->setAutoFillBackground(false);
    refreshActive();
}

ToolbarButton* MyQuillToolbar::buttonItem(ToolbarButtonType type, ToolbarButton::Placement placement,
                                          QWidget* parent) {
    auto* b = new ToolbarButton(type, placement, parent);
    // The pressed signal comes before clicked, so the selection is saved as it was when the user
    // aimed at the button, before focus changes can move it.
    if (isToggle(type) || type == ToolbarButtonType::highlight) {
        connect(b, &QAbstractButton::pressed, this, &MyQuillToolbar::notePointerDownSelection);
    }
    connect(b, &QAbstractButton::clicked, this, [this, type, b] { act(type, b); });
    if (type == ToolbarButtonType::heading || type == ToolbarButtonType::indent) {
        const Menu which = type == ToolbarButtonType::heading ? Menu::heading : Menu::indent;
        connect(b, &ToolbarButton::hoverChanged, this,
                [this, which, b](bool hovered) { buttonHovered(which, b, hovered); });
    }
    return b;
}

void MyQuillToolbar::updateStrip() {
    // The search strip is shared by all editors; this toolbar shows it only while the search
    // belongs to its own controller.
    const bool mine = _controller && QuillSearchStrip::instance().controller() == _controller;
    if (mine && !_strip) {
        _strip = new QuillToolbarSearchReplaceStrip(
            _controller, [this] { updateStrip(); }, this);
        // Stretch 3 against the bar's 1 gives the strip most of the row, and the bar scrolls in
        // what remains.
        _row->addWidget(_strip, 3);
    } else if (!mine && _strip) {
        // The callback handed to the strip leads back here, so the strip may still be on the call
        // stack and must not be deleted at once.
        _strip->deleteLater();
        _strip = nullptr;
    }
}

void MyQuillToolbar::refreshActive() {
    if (!_controller) {
        return;
    }
    const QJsonObject style = ToolbarActions::selectionStyle(*_controller, _controller->selection());
    // Kept for clickHighlight(), which uses it to tell whether the selection already has a colour.
    _highlight = HighlightColors::fromAttribute(style.value(QStringLiteral("background")));
    for (auto it = _barButtons.begin(); it != _barButtons.end(); ++it) {
        it.value()->setActive(ToolbarActions::isActive(it.key(), style));
    }
    if (MoreButtonMenu* menu = overflowMenu()) {
        for (QAbstractButton* b : menu->buttons()) {
            if (auto* tb = qobject_cast<ToolbarButton*>(b)) {
                tb->setActive(ToolbarActions::isActive(tb->type(), style));
            }
        }
    }
}

void MyQuillToolbar::notePointerDownSelection() {
    if (_controller && valid(_controller->selection())) {
        _pointerDownSelection = _controller->selection();
    }
}

TextSelection MyQuillToolbar::selectionForAction() {
    // Reading also clears the remembered selection, so it serves one action only. A call without a
    // press, as from trigger(), falls back to the controller's current selection.
    const std::optional<TextSelection> remembered = std::exchange(_pointerDownSelection, std::nullopt);
    return remembered && valid(*remembered) ? *remembered : _controller->selection();
}

// Runs the action at once when the editor has no focus, and otherwise one event-loop turn after
// the focus is taken away. In both cases the editor gets the focus and the given selection back
// before the action runs. The action may capture the toolbar, since self is checked first.
void MyQuillToolbar::runAfterImeCommits(TextSelection selection, std::function<void(TextSelection)> action) {
    QPointer<MyQuillToolbar> self(this);
    auto run = [self, selection, action] {
        if (!self || !self->_controller) {
            return;
        }
        if (self->_editor) {
            self->_editor->setFocus();
        }
        if (valid(selection)) {
            // Committing the composition can move the caret, so the selection is put back before
            // the format is applied to it.
            self->_controller->updateSelection(selection);
        }
        action(selection);
    };
    if (_editor && _editor->hasFocus()) {
        // Taking the focus away makes the input method commit what it composes.
        _editor->clearFocus();
        QTimer::singleShot(0, this, run);
        return;
    }
    run();
}

// Acts as a click on the button would. If the type is neither in the bar nor in an open overflow
// menu, source is null and act() anchors menus to the toolbar itself.
void MyQuillToolbar::trigger(ToolbarButtonType type) {
    ToolbarButton* source = barButton(type);
    act(type, source ? source : overflowButton(type));
}

void MyQuillToolbar::focusEditor() {
    if (_editor && isVisible()) {
        _editor->setFocus();
    }
}

void MyQuillToolbar::act(ToolbarButtonType type, ToolbarButton* source) {
    if (!_controller) {
        return;
    }
    // Toggles leave before focusEditor(), because runAfterImeCommits() handles the focus itself
    // and has to see it as it was at the click.
    if (isToggle(type)) {
        runAfterImeCommits(selectionForAction(), [this, type](TextSelection s) {
            ToolbarActions::toggle(*_controller, s, type);
            EditorUsagePoints::report(PointActionType::clickRichTextButton);
            closeMenu(Menu::overflow);
        });
        return;
    }
    focusEditor();
    QWidget* anchor = source ? static_cast<QWidget*>(source) : this;
    switch (type) {
        case ToolbarButtonType::highlight:
            clickHighlight(anchor);
            break;
        case ToolbarButtonType::divider:
            ToolbarActions::insertDivider(*_controller);
            break;
        case ToolbarButtonType::indent:
            openMenu(Menu::indent, anchor);
            break;
        case ToolbarButtonType::heading:
            break;  // its menu opens on hover; a click only gives the editor the focus
        case ToolbarButtonType::timestamp:
            runHost(_options.onTimestamp);
            break;
        case ToolbarButtonType::emoji:
            runHost(_options.onEmoji);
            break;
        case ToolbarButtonType::image:
            runHost(_options.onImage);
            break;
        case ToolbarButtonType::file:
            runHost(_options.onFile);
            break;
        default:
            break;
    }
}

void MyQuillToolbar::clickHighlight(QWidget* anchor) {
    const TextSelection s = selectionForAction();
    // With no colour on the selection, one click applies the last stored colour right away, and
    // the bar then opens with that colour as the current one. With nothing stored, the bar just
    // opens.
    if (!_highlight) {
        if (const auto color = HighlightColors::stored(_options.store)) {
            _highlight = color;
            if (valid(s)) {
                _controller->updateSelection(s);
            }
            _controller->formatText(s.start(), s.end() - s.start(), QStringLiteral("background"),
                                    HighlightColors::colorText(*color));
        }
    }
    const QRect global(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    // The colour is picked later, when the toolbar may be gone or the caret elsewhere; hence the
    // guarded pointer and the selection copied into the callback.
    QPointer<MyQuillToolbar> self(this);
    HighLightColorsBar::show(
        window(), _highlight, global,
        [self, s](std::optional<quint32> color) {
            if (!self || !self->_controller) {
                return;
            }
            if (self->_editor) {
                self->_editor->setFocus();
            }
            if (valid(s)) {
                self->_controller->updateSelection(s);
            }
            if (color) {
                HighlightColors::store(self->_options.store, *color);
            }
            self->_highlight = color;
            // An empty choice is sent as JSON null in the background attribute, and the stored
            // colour then stays as it was, ready for the next click.
            self->_controller->formatText(
                s.start(), s.end() - s.start(), QStringLiteral("background"),
                color ? QJsonValue(HighlightColors::colorText(*color)) : QJsonValue(QJsonValue::Null));
        },
        !_options.openMenusDownward);
    EditorUsagePoints::report(PointActionType::clickRichTextButton);
}

void MyQuillToolbar::applyHeaderLevel(int level) {
    // A press that never became a click could have left a selection behind; dropping it keeps a
    // later toggle from using it. The level goes to the current selection.
    _pointerDownSelection.reset();
    runAfterImeCommits(_controller->selection(), [this, level](TextSelection s) {
        ToolbarActions::applyHeaderLevel(*_controller, s, level);
        EditorUsagePoints::report(PointActionType::clickRichTextButton);
    });
}

void MyQuillToolbar::applyIndentDelta(int delta) {
    _pointerDownSelection.reset();
    runAfterImeCommits(_controller->selection(), [this, delta](TextSelection s) {
        ToolbarActions::applyIndentDelta(*_controller, s, delta);
        EditorUsagePoints::report(PointActionType::clickRichTextButton);
    });
}

// Entering cancels a pending close before opening, and openMenu() does nothing if the menu is
// already there, so going back and forth between button and menu does not rebuild it.
void MyQuillToolbar::buttonHovered(Menu which, QWidget* source, bool hovered) {
    HoverMenu& st = state(which);
    st.buttonHovered = hovered;
    if (hovered) {
        cancelHideTimer(which);
        openMenu(which, source);
    } else {
        startHideTimer(which);
    }
}

// Going from an overflow row to its heading menu leaves both the row and the overflow menu, which
// starts two timers; reaching the heading menu within 180 ms cancels both.
void MyQuillToolbar::menuHovered(Menu which, bool hovered) {
    HoverMenu& st = state(which);
    st.menuHovered = hovered;
    // A menu opened from an overflow row holds the overflow menu open while the pointer is on it.
    const bool nested = st.fromOverflow;
    if (hovered) {
        cancelHideTimer(which);
        if (nested) {
            cancelHideTimer(Menu::overflow);
        }
    } else {
        startHideTimer(which);
        if (nested) {
            startHideTimer(Menu::overflow);
        }
    }
}

// Each call starts the delay afresh. The flags are read when the timer fires, not now, so a
// pointer that has come back in the meantime keeps the menu open.
void MyQuillToolbar::startHideTimer(Menu which) {
    cancelHideTimer(which);
    if (!state(which).menu) {
        return;
    }
    state(which).hideTimer = Clock::instance().schedule(kHideDelayMs, this, [this, which] {
        HoverMenu& st = state(which);
        // The timer has fired, so its handle is dropped before closeMenu() could try to cancel it.
        st.hideTimer.reset();
        if (st.buttonHovered || st.menuHovered) {
            return;
        }
        if (which == Menu::overflow) {
            for (Menu nested : {Menu::heading, Menu::indent}) {
                if (state(nested).fromOverflow && state(nested).menuHovered) {
                    return;
                }
            }
        }
        closeMenu(which);
    });
}

void MyQuillToolbar::cancelHideTimer(Menu which) {
    HoverMenu& st = state(which);
    if (st.hideTimer) {
        Clock::instance().cancel(*st.hideTimer);
        st.hideTimer.reset();
    }
}

void MyQuillToolbar::openMenu(Menu which, QWidget* source) {
    HoverMenu& st = state(which);
    // Hover and click can both ask for the same menu; the second request is ignored instead of
    // stacking another one on top.
    if (st.menu || !_controller) {
        return;
    }
    auto* sourceButton = qobject_cast<ToolbarButton*>(source);
    // Only a heading or indent row inside the overflow menu counts as nested. The more button is
    // no ToolbarButton, so the cast fails and the overflow menu itself is never nested.
    const bool fromOverflow = which != Menu::overflow && sourceButton &&
                              sourceButton->placement() == ToolbarButton::Placement::menu;
    ToolbarHoverMenu* menu = buildMenu(which);
    st.menu = menu;
    st.menuHovered = false;
    st.fromOverflow = fromOverflow;
    connect(menu, &ToolbarHoverMenu::hoverChanged, this,
            [this, which](bool hovered) { menuHovered(which, hovered); });
    // Placing comes before show() so that the menu does not appear in one spot and then jump.
    placeMenu(menu, source ? source : this, fromOverflow);
    menu->show();
    if (which == Menu::overflow && _more) {
        _more->setOpen(true);
    }
}

ToolbarHoverMenu* MyQuillToolbar::buildMenu(Menu which) {
    switch (which) {
        case Menu::heading: {
            const int current = ToolbarActions::currentLevel(
                ToolbarActions::selectionStyle(*_controller, _controller->selection()),
                QStringLiteral("header"));
            auto* menu = new HeadingMenu(this, current, [this](int level) { chooseHeading(level); });
            connect(menu, &HeadingMenu::pressedOutside, this, [this] { closeMenu(Menu::heading); });
            return menu;
        }
        case Menu::indent:
            return new IndentMenu(this, [this](int delta) { chooseIndent(delta); });
        case Menu::overflow:
            break;
    }
    auto* menu = new MoreButtonMenu(this);
    for (ToolbarButtonType t : _split.overflow) {
        menu->addRow(buttonItem(t, ToolbarButton::Placement::menu, menu));
    }
    connect(menu, &MoreButtonMenu::backgroundPressed, this, [this] { closeMenu(Menu::overflow); });
    // The rows show the same active faces as the bar.
    _menus[size_t(Menu::overflow)].menu = menu;
    // refreshActive() finds the rows through overflowMenu(), so the slot has to be filled before
    // this call and cannot wait for openMenu() to do it.
    refreshActive();
    return menu;
}

void MyQuillToolbar::placeMenu(QWidget* menu, QWidget* source, bool fromOverflow) const {
    const QSize size = menu->size();
    if (fromOverflow) {
        // Beside the overflow row that opened it.
        QWidget* row = source->parentWidget() ? source->parentWidget() : source;
        const QPoint topRight = row->mapToGlobal(QPoint(row->width(), 0));
        // Opening upward lines up the bottom edges: a row at y 500 with height 32 and a menu 100
        // high give y 432, and both end at 532.
        const int y =
            _options.openMenusDownward ? topRight.y() : topRight.y() + row->height() - size.height();
        menu->move(topRight.x() + kMenuGap, y);
        return;
    }
    const QPoint centre = source->mapToGlobal(QPoint(source->width() / 2, 0));
    // For a button at y 300 with height 28 and a menu 150 high, downward gives 332 and upward
    // gives 146, each leaving the gap of 4. Sideways the menu is centred on the button.
    const int y = _options.openMenusDownward ? centre.y() + source->height() + kMenuGap
                                             : centre.y() - kMenuGap - size.height();
    menu->move(centre.x() - size.width() / 2, y);
}

// May be called for a menu that is not open; it then still cancels the timer and resets the flags.
// The recursion goes one level deep, since only the overflow menu closes others.
void MyQuillToolbar::closeMenu(Menu which) {
    HoverMenu& st = state(which);
    cancelHideTimer(which);
    st.menuHovered = false;
    if (which == Menu::overflow) {
        // Menus opened from its rows lose their anchors with it, and those rows give no last leave.
        for (Menu nested : {Menu::heading, Menu::indent}) {
            if (state(nested).fromOverflow) {
                closeMenu(nested);
            }
            const ToolbarButtonType kind =
                nested == Menu::heading ? ToolbarButtonType::heading : ToolbarButtonType::indent;
            if (_split.overflow.contains(kind)) {
                state(nested).buttonHovered = false;
            }
        }
        if (_more) {
            _more->setOpen(false);
        }
    }
    st.fromOverflow = false;
    if (ToolbarHoverMenu* menu = st.menu) {
        // The slot is emptied before the menu is hidden, so code asking for the menu from here on
        // sees it as closed.
        st.menu = nullptr;
        // Hiding sends a last leave; nothing of a closed menu may reach the hover state.
        disconnect(menu, nullptr, this, nullptr);
        for (QObject* child : menu->findChildren<QObject*>()) {
            disconnect(child, nullptr, this, nullptr);
        }
        menu->hide();
        // A click on one of the menu's own rows can lead here, so deletion waits until that signal
        // has returned.
        menu->deleteLater();
    }
}

void MyQuillToolbar::chooseHeading(int level) {
    // Read first, because closeMenu() resets the flag and the overflow menu would then stay open
    // after a choice made through it.
    const bool fromOverflow = state(Menu::heading).fromOverflow;
    closeMenu(Menu::heading);
    applyHeaderLevel(level);
    if (fromOverflow) {
        closeMenu(Menu::overflow);
    }
}

void MyQuillToolbar::chooseIndent(int delta) {
    closeMenu(Menu::indent);
    // Closing the overflow menu needs no check here: if the indent menu was opened from the bar,
    // this call finds nothing to hide.
    closeMenu(Menu::overflow);
    applyIndentDelta(delta);
}

}  // namespace vorlen::editor
