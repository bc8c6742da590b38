/*
 * Switches the header between a small search button and a keyword field, with one of the two shown
 * at a time. Pressing the button opens the field, and Enter hands its text to the logic, which
 * does the searching. In the other direction the logic's searchFieldReset signal empties the field
 * and may also close it. A field that holds text can't be collapsed, so code that wants it closed
 * has to clear the text first.
 */
#include "detail/ui/note_header_search_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "detail/note_detail_logic.h"
#include "foundation/theme.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::detail::ui {

NoteHeaderSearchBar::NoteHeaderSearchBar(NoteDetailLogic* logic, QWidget* parent)
    : QWidget(parent), _logic(logic) {
    setObjectName(QStringLiteral("noteHeaderSearchBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // Collapsed: a white pill with a light grey border, the grey search picture and "搜索" centred.
    const ThemeColors& colors = Theme::current().colors;
    _collapsed = new QPushButton(QStringLiteral("搜索"), this);
    _collapsed->setObjectName(QStringLiteral("searchCollapsed"));
    _collapsed->setFixedSize(88, 32);
    _collapsed->setCursor(Qt::PointingHandCursor);
    _collapsed->setIcon(
        QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_seach.svg"), QSize(16, 16), 2.0)));
    _collapsed->setIconSize(QSize(16, 16));
    _collapsed->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %3;"
                                             "border-radius:16px;padding:0;}")
                                  .arg(Theme::css(colors.surface), Theme::css(colors.secondaryText),
                                       Theme::css(colors.controlBorder)));
    row->addWidget(_collapsed);
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("detailSearchField"));
    _field->setPlaceholderText(QStringLiteral("关键词"));
    _field->setClearButtonEnabled(true);
    _field->addAction(QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_seach.svg"), QSize(16, 16), 2.0)),
                      QLineEdit::LeadingPosition);
    _field->setFixedSize(200, 32);
    _field->installEventFilter(this);
    row->addWidget(_field);
    connect(_collapsed, &QPushButton::clicked, this, [this] {
        // The field is made visible before it gets the focus.
        setExpanded(true);
        _field->setFocus();
    });
    connect(_field, &QLineEdit::returnPressed, this, [this] {
        if (_logic) {
            _logic->performSearch(_field->text());
        }
    });
    // The field's own clear button: the search mode stays, the keyword and hits go.
    connect(_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The keyword test leaves the logic alone when no search has been submitted, for example
        // when typed text is deleted before Enter.
        if (text.isEmpty() && _logic && !_logic->searchKeyword().isEmpty()) {
            _logic->clearCurrentSearch();
        }
    });
    if (_logic) {
        connect(_logic, &NoteDetailLogic::searchFieldReset, this, [this](bool unfocus) {
            // The text goes first, since setExpanded(false) keeps the field open while it holds
            // any. When the field had the focus, clearFocus already collapses it through the event
            // filter; the explicit call covers a field without focus.
            _field->clear();
            if (unfocus) {
                _field->clearFocus();
                setExpanded(false);
            }
        });
    }
    setExpanded(false);
}

void NoteHeaderSearchBar::setExpanded(bool expanded) {
    // Text wins over the request: with "abc" in the field, setExpanded(false) leaves it expanded.
    _expanded = expanded || !_field->text().isEmpty();
    _collapsed->setVisible(!_expanded);
    _field->setVisible(_expanded);
}

bool NoteHeaderSearchBar::eventFilter(QObject* watched, QEvent* event) {
    // The event is watched, not consumed, so the line edit still does its own work on losing the
    // focus.
    if (watched == _field && event->type() == QEvent::FocusOut && _field->text().isEmpty()) {
        setExpanded(false);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vorlen::detail::ui
