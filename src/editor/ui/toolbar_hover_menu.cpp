/*
 * Builds the toolbar's popup menus on a shared base that paints the frame and tracks the pointer.
 * The heading and indent menus fill a column with text rows whose clicks pass a level or a step to
 * the caller's callback, while the overflow menu takes in ready-made buttons one at a time. No
 * menu closes itself: each only signals hovering, an outside press or a background press, and its
 * user decides what follows.
 */
#include "editor/ui/toolbar_hover_menu.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include "foundation/theme.h"

#include <iterator>

namespace vorlen::editor {

namespace {

constexpr int kMenuPadding = 4;

const QColor kRowHover = Theme::current().colors.editorHoverRow;
const QColor kRowMarked = Theme::current().colors.editorMarkedRow;  // the current level

// Installs the column as the menu's layout; MoreButtonMenu::addRow later casts layout() back to
// this type.
QVBoxLayout* columnOf(QWidget* menu) {
    auto* column = new QVBoxLayout(menu);
    column->setContentsMargins(kMenuPadding, kMenuPadding, kMenuPadding, kMenuPadding);
    column->setSpacing(0);
    return column;
}

}  // namespace

ToolbarHoverMenu::ToolbarHoverMenu(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
    // Showing must not activate the menu: the editor and its input method keep the focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
}

void ToolbarHoverMenu::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // The guard here and in leaveEvent makes hoverChanged fire only on a real change of state.
    if (!_hovered) {
        _hovered = true;
        Q_EMIT hoverChanged(true);
    }
}

void ToolbarHoverMenu::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (_hovered) {
        _hovered = false;
        Q_EMIT hoverChanged(false);
    }
}

void ToolbarHoverMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::current().colors.surface);
    p.setPen(Theme::current().colors.editorMenuBorder);
    // A one pixel outline reaches one pixel past its rectangle, so a 100 by 50 menu draws 99 by 49
    // to keep the right and bottom edges visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

ToolbarMenuRow::ToolbarMenuRow(const QString& text, int pixelSize, bool semiBold, QWidget* parent)
    : QAbstractButton(parent), _pixelSize(pixelSize), _semiBold(semiBold) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(34);
}

void ToolbarMenuRow::setMarked(bool marked) {
    if (marked != _marked) {
        _marked = marked;
        update();
    }
}

QSize ToolbarMenuRow::sizeHint() const {
    QFont f = font();
    f.setPixelSize(_pixelSize);
    // The 28 matches the glyph's 20 pixel box plus 8 pixels of gap in paintEvent. A 100 pixel text
    // asks for 124 without a glyph and 152 with one; short texts get 112. setGlyph does not
    // trigger a new layout, so it belongs before the menu's adjustSize.
    const int glyph = _glyph.isEmpty() ? 0 : 28;
    return {qMax(112, 24 + glyph + QFontMetrics(f).horizontalAdvance(text())), 34};
}

void ToolbarMenuRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_marked || _hover) {
        p.setPen(Qt::NoPen);
        // The mark wins over hovering, so the current level keeps its colour under the pointer.
        p.setBrush(_marked ? kRowMarked : kRowHover);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    QFont f = font();
    f.setPixelSize(_pixelSize);
    f.setWeight(_semiBold ? QFont::DemiBold : QFont::Normal);
    p.setFont(f);
    p.setPen(Theme::current().colors.editorDarkText);
    int x = 12;
    if (!_glyph.isEmpty()) {
        p.drawText(QRect(x, 0, 20, height()), Qt::AlignCenter, _glyph);
        x += 28;
    }
    p.drawText(QRect(x, 0, width() - x - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

void ToolbarMenuRow::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    _hover = true;
    update();
}

void ToolbarMenuRow::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    _hover = false;
    update();
}

namespace {

struct HeadingRow {
    const char* text;
    int pixelSize;
    bool semiBold;
    int level;
};

// The order is shared by the constructor, which builds the rows from it, and levelOfRow, which
// indexes it. Level 0 is body text.
constexpr HeadingRow kHeadingRows[] = {
    {"一级标题", 16, true, 1}, {"二级标题", 15, true, 2}, {"三级标题", 14, true, 3},
    {"四级标题", 13, true, 4}, {"正文", 13, false, 0},
};

}  // namespace

HeadingMenu::HeadingMenu(QWidget* owner, int currentLevel, std::function<void(int)> onChosen)
    : ToolbarHoverMenu(owner) {
    QVBoxLayout* column = columnOf(this);
    for (const HeadingRow& r : kHeadingRows) {
        auto* row = new ToolbarMenuRow(QString::fromUtf8(r.text), r.pixelSize, r.semiBold, this);
        row->setMarked(r.level == currentLevel);
        const int level = r.level;
        // onChosen is called unchecked, so it must not be empty. Each row holds its own copy.
        connect(row, &QAbstractButton::clicked, this, [onChosen, level] { onChosen(level); });
        column->addWidget(row);
        _rows.append(row);
    }
    adjustSize();
    // Watching the whole application is what lets the menu notice presses on other widgets without
    // grabbing the mouse.
    qApp->installEventFilter(this);
}

HeadingMenu::~HeadingMenu() {
    qApp->removeEventFilter(this);
}

int HeadingMenu::levelOfRow(int index) {
    // An index out of range gives 0, the same answer as the body text row at index 4.
    return index >= 0 && index < int(std::size(kHeadingRows)) ? kHeadingRows[index].level : 0;
}

bool HeadingMenu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && isVisible()) {
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (!geometry().contains(global)) {
            // Qt can show an application filter the same press for the window and again for the
            // widget, so receivers must cope with repeats. The press is not consumed and still
            // reaches its target.
            Q_EMIT pressedOutside();
        }
    }
    return ToolbarHoverMenu::eventFilter(watched, event);
}

IndentMenu::IndentMenu(QWidget* owner, std::function<void(int)> onChosen) : ToolbarHoverMenu(owner) {
    QVBoxLayout* column = columnOf(this);
    const struct {
        const char* text;
        const char16_t* glyph;
        int delta;
    } rows[] = {{"增加缩进", u"⇥", +1}, {"减少缩进", u"⇤", -1}};
    for (const auto& r : rows) {
        auto* row = new ToolbarMenuRow(QString::fromUtf8(r.text), 14, false, this);
        row->setGlyph(QString::fromUtf16(r.glyph));
        const int delta = r.delta;
        connect(row, &QAbstractButton::clicked, this, [onChosen, delta] { onChosen(delta); });
        column->addWidget(row);
        _rows.append(row);
    }
    adjustSize();
}

MoreButtonMenu::MoreButtonMenu(QWidget* owner) : ToolbarHoverMenu(owner) {
    columnOf(this);
    setMinimumWidth(kMinWidth);
    setMaximumWidth(kMaxWidth);
}

void MoreButtonMenu::addRow(QAbstractButton* button) {
    auto* row = new QWidget(this);
    row->setFixedHeight(kRowHeight);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 2, 4, 2);
    line->setSpacing(0);
    // The row, and through it the menu, now owns the button.
    button->setParent(row);
    line->addWidget(button);
    // The stretch takes the spare width, so the button stays at the left and leaves an area beside
    // it for background presses.
    line->addStretch();
    static_cast<QVBoxLayout*>(layout())->addWidget(row);
    _buttons.append(button);
    adjustSize();
}

void MoreButtonMenu::mousePressEvent(QMouseEvent* event) {
    // Presses on the rows' own area (beside their buttons) propagate up to here.
    event->accept();
    Q_EMIT backgroundPressed();
}

}  // namespace vorlen::editor
