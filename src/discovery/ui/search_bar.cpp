/*
 * Lays out the search field with its two buttons and turns their signals into the two callbacks.
 * Typing goes to `_onEdited`; Enter and the search button go to `_onSearch`; clearing calls both,
 * in that order. The look is derived from the field alone: restyle() reads its text and focus
 * again after every text change and focus change, so no separate state has to be kept in step.
 * Either callback may be empty and is then skipped.
 */
#include "discovery/ui/search_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::discovery::ui {

namespace {
// Keeps the alpha channel, as "#AARRGGBB", which style sheets accept.
QString css(const QColor& c) {
    return c.name(QColor::HexArgb);
}
}  // namespace

SearchBar::SearchBar(const QString& hint, std::function<void(const QString&)> onEdited,
                     std::function<void()> onSearch, QWidget* parent)
    : QWidget(parent), _onEdited(std::move(onEdited)), _onSearch(std::move(onSearch)) {
    setObjectName(QStringLiteral("searchBar"));
    const Theme& theme = Theme::current();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    auto* pill = new QWidget(this);
    pill->setObjectName(QStringLiteral("searchPill"));
    pill->setFixedHeight(32);
    // The "#searchPill" selector keeps the background and the rounding off the child widgets. The
    // radius is half the fixed height of 32, which makes the ends full half circles; change both
    // together.
    pill->setStyleSheet(QStringLiteral("#searchPill { background: %1; border-radius: 16px; }")
                            .arg(css(theme.colors.controlHover)));
    auto* inner = new QHBoxLayout(pill);
    inner->setContentsMargins(12, 0, 8, 0);
    inner->setSpacing(6);
    QLabel* glass = plainLabel(pill);
    glass->setObjectName(QStringLiteral("searchIcon"));
    glass->setFixedSize(16, 16);
    glass->setPixmap(
        SvgAssets::pixmap(QStringLiteral("assets/svg/ic_seach.svg"), glass->size(), devicePixelRatioF()));
    inner->addWidget(glass);
    _field = new QLineEdit(pill);
    _field->setObjectName(QStringLiteral("searchField"));
    _field->setPlaceholderText(hint);
    _field->setFrame(false);
    _field->setFont(theme.font(theme.fonts.small));
    _field->setStyleSheet(QStringLiteral("background: transparent;"));
    // QLineEdit has no signal for gaining focus, so focus changes are caught in eventFilter().
    _field->installEventFilter(this);
    _clear = new QPushButton(pill);
    _clear->setIcon(QIcon(
        SvgAssets::pixmap(QStringLiteral("assets/svg/ic_close.svg"), QSize(8, 8), 2.0, theme.colors.onDark)));
    _clear->setIconSize(QSize(8, 8));
    _clear->setObjectName(QStringLiteral("searchClear"));
    _clear->setFixedSize(16, 16);
    _clear->setCursor(Qt::PointingHandCursor);
    _clear->setFont(theme.font(theme.fonts.caption - 4));
    // The numbers, not the order in the text, pick the arguments: %1 is the first one, the
    // icon-on-dark colour, although %2 appears before it.
    _clear->setStyleSheet(QStringLiteral("QPushButton { background: %2; color: %1; border-radius: 8px; }"
                                         "QPushButton:hover { background: %3; }"
                                         "QPushButton:pressed { background: %4; }")
                              .arg(css(theme.colors.onDark), css(theme.colors.searchClear),
                                   css(theme.colors.searchClearHover), css(theme.colors.searchClearPressed)));
    _clear->hide();
    inner->addWidget(_field, 1);
    inner->addWidget(_clear);
    row->addWidget(pill, 1);
    _search = new QPushButton(QStringLiteral("搜索"), this);
    _search->setObjectName(QStringLiteral("searchButton"));
    _search->setCursor(Qt::PointingHandCursor);
    _search->setFixedHeight(32);
    _search->setFont(theme.font(theme.fonts.small));
    row->addWidget(_search);

    // textEdited fires for the user's edits but not for setText() or clear(), so text put in by
    // showText() is not reported back as an edit.
    connect(_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (_onEdited) {
            _onEdited(text);
        }
    });
    // Unlike textEdited, textChanged also covers setText() and clear(), so the clear button and
    // the highlight follow changes made in code too.
    connect(_field, &QLineEdit::textChanged, this, [this] { restyle(); });
    connect(_field, &QLineEdit::returnPressed, this, [this] {
        if (_onSearch) {
            _onSearch();
        }
    });
    connect(_search, &QPushButton::clicked, this, [this] {
        if (_onSearch) {
            _onSearch();
        }
    });
    // clear() emits no textEdited, so the empty text is reported by hand. That happens before the
    // search runs, or the search could still work with the old text.
    connect(_clear, &QPushButton::clicked, this, [this] {
        _field->clear();
        if (_onEdited) {
            _onEdited(QString());
        }
        if (_onSearch) {
            _onSearch();
        }
    });
    restyle();
}

void SearchBar::showText(const QString& text) {
    // setText() moves the cursor to the end and drops the undo history even for equal text. With
    // the check, a user typing in the middle of "abc" keeps the cursor there when the same text is
    // shown again.
    if (_field->text() != text) {
        _field->setText(text);
    }
}

// The text is not trimmed, so a single space counts as text here and for the clear button.
bool SearchBar::searchHighlighted() const {
    return _field->hasFocus() || !_field->text().isEmpty();
}

bool SearchBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The focus change is applied after this event: restyle once it took effect.
        QMetaObject::invokeMethod(
            this, [this] { restyle(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

// Safe to repeat in any order, as it depends only on the field's present text and focus. An empty,
// unfocused field gives a hidden clear button and the plain button colour, which is the state the
// constructor ends in.
void SearchBar::restyle() {
    const Theme& theme = Theme::current();
    _clear->setVisible(!_field->text().isEmpty());
    const QColor fill = searchHighlighted() ? theme.colors.brandGreen : theme.colors.buttonBar;
    _search->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 6px; padding: 0 12px; }")
            .arg(css(fill), css(theme.colors.onDark)));
}

}  // namespace vorlen::discovery::ui
