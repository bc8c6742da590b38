/*
 * Shows the user's themes as a grid of cover cards under a header, a search field and a row with
 * counts, sorting and an optional add button. User input goes to the controller, and its change
 * signals come back to one rebuild that redraws the header, search text, counts and cards from its
 * current state. Connectivity is followed separately and only decides whether sorting is offered.
 */
#include "discovery/ui/theme_list_page.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "discovery/book_helpers.h"
#include "discovery/sort_options.h"
#include "discovery/theme_list_logic.h"
#include "discovery/ui/cover_grid_view.h"
#include "discovery/ui/list_page_parts.h"
#include "discovery/ui/search_bar.h"
#include "discovery/ui/sort_menu_button.h"
#include "foundation/connectivity/connectivity_manager.h"

namespace vorlen::discovery::ui {

ThemeListPage::ThemeListPage(ThemeListPageDeps deps, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("themeListPage"));
    // The controller may go first (a sign-out removes it): every use checks it.
    QPointer<ThemeListLogic> logic = _deps.logic;
    // The title is read directly, so the controller must exist during construction; only the
    // callbacks cope with its later removal.
    const ListTop top = addListTop(this, {logic->title(), _deps.discovery, QStringLiteral("请输入主题名称"),
                                          whileAlive(logic, &ThemeListLogic::onRefresh),
                                          [logic] { return logic && logic->refreshing(); },
                                          whileAlive(logic, &ThemeListLogic::setSearchText),
                                          whileAlive(logic, &ThemeListLogic::refreshThemes)});
    _header = top.header;
    _search = top.search;
    _counts = top.counts;
    QHBoxLayout* countsRow = top.countsRow;
    _sort = new SortMenuButton(
        themeSortChoices(), [logic] { return logic ? static_cast<int>(logic->sortOrder()) : -1; },
        [logic](int order) {
            if (logic) {
                logic->updateSortOption(static_cast<db::ThemeSortType>(order));
            }
        },
        this);
    countsRow->addWidget(_counts);
    countsRow->addStretch(1);
    countsRow->addWidget(_sort);
    // Without a callback there is no button, so the click handler can call it unchecked.
    if (_deps.addTheme) {
        _add = new QPushButton(QStringLiteral("＋ 添加主题"), this);
        _add->setObjectName(QStringLiteral("addTheme"));
        _add->setFlat(true);
        _add->setCursor(Qt::PointingHandCursor);
        connect(_add, &QPushButton::clicked, this, [this] { _deps.addTheme(); });
        countsRow->addWidget(_add);
    }
    _grid = new CoverGridView(_deps.images, this);
    top.column->addWidget(_grid, 1);

    connect(_grid, &CoverGridView::cardClicked, this, [this](int index) {
        // Cards are built one per theme in the same order, so a card's index is also its theme's.
        // The bound is checked against the current list, which may have become shorter than the
        // one drawn.
        if (_deps.logic && index < _deps.logic->themes().size() && _deps.openTheme) {
            _deps.openTheme(_deps.logic->themes().at(index));
        }
    });
    connect(logic, &ThemeListLogic::themesChanged, this, &ThemeListPage::rebuild);
    connect(logic, &ThemeListLogic::refreshingChanged, this, &ThemeListPage::rebuild);
    connect(logic, &ThemeListLogic::searchTextChanged, this, &ThemeListPage::rebuild);
    if (_deps.connectivity) {
        connect(_deps.connectivity, &ConnectivityManager::connectedChanged, this,
                &ThemeListPage::applyOnline);
    }
    // Both calls set the starting state, since the signals connected above only tell of later
    // changes.
    applyOnline();
    rebuild();
}

void ThemeListPage::applyOnline() {
    // With no connectivity manager the page counts as online and sorting stays offered.
    _sort->setOffered(!_deps.connectivity || _deps.connectivity->isConnected());
}

void ThemeListPage::rebuild() {
    ThemeListLogic* logic = _deps.logic;
    if (!logic) {
        return;
    }
    _header->refresh();
    _search->showText(logic->searchText());
    // The flag is true for the numbers and false for the words around them. 12 notes in 3 themes
    // read "12 条笔记  3 个主题"; the two spaces before the 3 part the two counts.
    _counts->setRuns({{QString::number(logic->noteTotal()), true},
                      {QStringLiteral(" 条笔记"), false},
                      {QStringLiteral("  ") + QString::number(logic->themes().size()), true},
                      {QStringLiteral(" 个主题"), false}});
    QList<CoverCard> cards;
    // The cards are made anew on each rebuild and handed over as a full list, in the controller's
    // order, which the click handler relies on.
    for (const ThemeCover& theme : logic->themes()) {
        CoverCard card;
        card.title = cutTitle(theme.themeName.value_or(QString()));
        card.count = QString::number(theme.noteCount) + QStringLiteral("条");
        card.waiting = waitsForSync(theme.syncState);
        card.chain = themeCoverChain(theme);
        card.reloadMark = true;
        cards.append(card);
    }
    _grid->setCards(cards);
}

}  // namespace vorlen::discovery::ui
