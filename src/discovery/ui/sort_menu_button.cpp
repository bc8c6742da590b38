/*
 * Draws a sort icon and opens a menu of choices in an overlay laid over the whole window. A left
 * release calls openMenu(), which builds the overlay, panel and rows afresh and reads the current
 * choice through a callback; a row click closes the menu and then reports its number. _menu is the
 * only record of whether a menu is open. The overlay is a child of the window, not of the button,
 * so closeMenu() and the destructor have to remove it.
 */
#include "discovery/ui/sort_menu_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/theme.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::discovery::ui {

namespace {

constexpr int kRowHeight = 40;
constexpr int kPanelPadding = 8;

/// The full-window backdrop of the open menu; a press outside the panel or Escape closes it.
class MenuOverlay final : public QWidget {
public:
    MenuOverlay(QWidget* window, std::function<void()> close) : QWidget(window), _close(std::move(close)) {
        setObjectName(QStringLiteral("sortMenuOverlay"));
        setGeometry(window->rect());
        // Without a focus policy and the setFocus() in openMenu() the Escape key would not arrive
        // here.
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor scrim = Theme::current().colors.black;
        scrim.setAlphaF(0.25);
        p.fillRect(rect(), scrim);
    }
    void mousePressEvent(QMouseEvent*) override {
        if (_close) {
            _close();
        }
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && _close) {
            _close();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> _close;
};

// Keeps the alpha channel in the style sheet. The plain name() drops it, which would turn a
// transparent background opaque.
QString css(const QColor& c) {
    return c.name(QColor::HexArgb);
}

}  // namespace

SortMenuButton::SortMenuButton(QList<SortChoice> choices, std::function<int()> current,
                               std::function<void(int)> onChosen, QWidget* parent)
    : QWidget(parent),
      _choices(std::move(choices)),
      _current(std::move(current)),
      _onChosen(std::move(onChosen)) {
    setObjectName(QStringLiteral("sortButton"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(18 + 24, 18 + 24);
}

SortMenuButton::~SortMenuButton() {
    // Not deleteLater: the backdrop's tap calls back into this button.
    delete _menu.data();
}

// Besides resizing, withdrawing the button closes an open menu, which would otherwise hang at a
// button that is no longer drawn.
void SortMenuButton::setOffered(bool offered) {
    _offered = offered;
    setFixedSize(offered ? QSize(42, 42) : QSize(10, 42));
    setCursor(offered ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!offered) {
        closeMenu();
    }
    update();
}

// The flag has two readers: paintEvent() dims the icon and mouseReleaseEvent() ignores clicks.
void SortMenuButton::setLocked(bool locked) {
    _locked = locked;
    update();
}

QWidget* SortMenuButton::menuPanel() const {
    // Found by object name, so the name must stay the one openMenu() gives the panel.
    return _menu ? _menu->findChild<QWidget*>(QStringLiteral("sortMenu")) : nullptr;
}

// Keeps the menu 12 from both window edges. For a button at left 700, bottom 100 in a window 800
// wide with 3 rows: width 170, left pulled back from 700 to 618, top 106, height 3 * 40 + 16 =
// 136. In a window 150 wide the width shrinks to 126 and the left edge is 12.
QRect SortMenuButton::menuGeometry(int buttonLeft, int buttonBottom, int windowWidth, int rows) {
    const int width = std::min(kMenuWidth, windowWidth - 24);
    const int left = std::clamp(buttonLeft, 12, std::max(12, windowWidth - 12 - width));
    return QRect(left, buttonBottom + 6, width, rows * kRowHeight + 2 * kPanelPadding);
}

void SortMenuButton::openMenu() {
    QWidget* host = window();
    if (!host || _menu) {
        return;
    }
    const Theme& theme = Theme::current();
    QPointer<SortMenuButton> self(this);
    auto* overlay = new MenuOverlay(host, [self] {
        if (self) {
            self->closeMenu();
        }
    });
    _menu = overlay;
    // The button's lower left corner in window coordinates, which are also the overlay's because
    // it fills the window from its origin.
    const QPoint at = mapTo(host, QPoint(0, height()));
    auto* panel = new QWidget(overlay);
    panel->setObjectName(QStringLiteral("sortMenu"));
    panel->setGeometry(menuGeometry(at.x(), at.y(), host->width(), static_cast<int>(_choices.size())));
    panel->setStyleSheet(
        QStringLiteral("#sortMenu { background: %1; border-radius: 10px; }").arg(css(theme.colors.surface)));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
    column->setSpacing(0);
    // Asked at each opening, so the mark follows changes made elsewhere. Without a callback -1 is
    // compared with the choices' numbers.
    const int current = _current ? _current() : -1;
    for (const SortChoice& choice : _choices) {
        auto* row = new QPushButton(choice.label, panel);
        row->setObjectName(QStringLiteral("sortRow") + QString::number(choice.number));
        row->setCursor(Qt::PointingHandCursor);
        row->setFixedHeight(kRowHeight);
        row->setCheckable(true);
        row->setChecked(choice.number == current);
        QFont font = theme.font(theme.fonts.body, choice.number == current);
        row->setFont(font);
        row->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; padding: 10px 12px; border-radius: 6px;"
                           " background: %1; color: %2; }")
                .arg(css(choice.number == current ? theme.colors.appColorAlpha10 : theme.colors.clear),
                     css(choice.number == current ? theme.colors.brandGreen : theme.colors.dialogText)));
        const int number = choice.number;
        connect(row, &QPushButton::clicked, this, [this, number] {
            // Closed before reporting, so the receiver already sees menuOpen() as false. The row
            // survives its own click because the overlay is deleted later.
            closeMenu();
            if (_onChosen) {
                _onChosen(number);
            }
        });
        column->addWidget(row);
    }
    overlay->show();
    overlay->raise();
    overlay->setFocus(Qt::PopupFocusReason);
}

// Hidden at once but deleted later, since the call may come from a row's click or the overlay's
// own event handler. Clearing _menu right away lets openMenu() build a new overlay before the old
// one is gone.
void SortMenuButton::closeMenu() {
    if (_menu) {
        _menu->hide();
        _menu->deleteLater();
        _menu = nullptr;
    }
}

void SortMenuButton::paintEvent(QPaintEvent*) {
    if (!_offered) {
        return;
    }
    QPainter p(this);
    const QRect icon(12, 12, 18, 18);
    QPixmap picture =
        SvgAssets::pixmap(QStringLiteral("assets/book/ic_sort_list.png"), icon.size(), devicePixelRatioF());
    if (_locked) {
        p.setOpacity(0.4);
    }
    p.drawPixmap(icon, picture);
}

// Toggles the menu; any other button, a withdrawn button or a locked one leaves it as it is.
void SortMenuButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !_offered || _locked) {
        return;
    }
    if (_menu) {
        closeMenu();
    } else {
        openMenu();
    }
}

}  // namespace vorlen::discovery::ui
