/*
 * Shows the shelf as a view of BookListLogic and keeps no book state of its own. Clicks, search
 * text and sort choices go to the logic; five of its change signals lead back to rebuild, which
 * copies the logic's state into the widgets again. The grid reports clicks as indexes, which are
 * looked up in the logic's book list at that moment. Connectivity takes a separate path, through
 * applyOnline, and affects the sort button alone.
 */
#include "discovery/ui/book_list_page.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "controls/ui/affirm_dialog_widget.h"
#include "discovery/book_helpers.h"
#include "discovery/book_list_logic.h"
#include "discovery/sort_options.h"
#include "discovery/ui/cover_grid_view.h"
#include "discovery/ui/list_page_parts.h"
#include "discovery/ui/search_bar.h"
#include "discovery/ui/sort_menu_button.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/theme.h"
#include "foundation/ui/empty_view.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::discovery::ui {

BookListPage::BookListPage(BookListPageDeps deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("bookListPage"));
    // The controller may go first (a sign-out removes it): every use checks it.
    QPointer<BookListLogic> logic = _deps.logic;
    const ListTop top = addListTop(this, {logic->title(), _deps.discovery, QStringLiteral("请输入书籍名称"),
                                          whileAlive(logic, &BookListLogic::refreshBookDetail),
                                          [logic] { return logic && logic->loading(); },
                                          whileAlive(logic, &BookListLogic::setSearchText),
                                          whileAlive(logic, &BookListLogic::refreshBooks), 8});
    _header = top.header;
    _search = top.search;
    _counts = top.counts;
    QHBoxLayout* countsRow = top.countsRow;
    _edit = new QPushButton(this);
    _edit->setObjectName(QStringLiteral("editSwitch"));
    _edit->setFlat(true);
    _edit->setCursor(Qt::PointingHandCursor);
    // The logic is the receiver here, so Qt drops the connection when it is destroyed; the button
    // needs no guard of its own.
    connect(_edit, &QPushButton::clicked, logic, &BookListLogic::showDeleteButton);
    // The button asks for the current sort way through the guard and gets 0 once the logic is
    // gone.
    _sort = new SortMenuButton(
        bookSortChoices(), [logic] { return logic ? logic->sortWay() : 0; },
        [logic](int way) {
            if (logic) {
                logic->updateSortOption(way);
            }
        },
        this);
    countsRow->addWidget(_counts);
    countsRow->addStretch(1);
    countsRow->addWidget(_edit);
    countsRow->addWidget(_sort);
    // The grid and the empty view share one place in the column; rebuild picks which of them is in
    // front.
    _body = new QStackedWidget(this);
    _grid = new CoverGridView(_deps.images, _body);
    _empty = new EmptyView(_body);
    _body->addWidget(_grid);
    _body->addWidget(_empty);
    top.column->addWidget(_body, 1);

    // The index counts the cards last given to the grid, while the book comes from the logic's
    // current list. The bounds check covers a list that has become shorter than the grid. The grid
    // emits no negative index, so the upper bound is enough.
    connect(_grid, &CoverGridView::cardClicked, this, [this](int index) {
        if (!_deps.logic || _deps.logic->deleteMode() || index >= _deps.logic->books().size() ||
            !_deps.openBook) {
            return;
        }
        _deps.openBook(_deps.logic->books().at(index));
    });
    // Takes the same bounds check as a card click, but leads to the confirmation dialog rather
    // than straight to a deletion.
    connect(_grid, &CoverGridView::deleteClicked, this, [this](int index) {
        if (_deps.logic && index < _deps.logic->books().size()) {
            askDelete(_deps.logic->books().at(index));
        }
    });
    // The signals share one slot because rebuild reads the whole state anyway, so it does not
    // matter which of them fired or in what order.
    for (auto signal :
         {&BookListLogic::booksChanged, &BookListLogic::countsChanged, &BookListLogic::deleteModeChanged,
          &BookListLogic::loadingChanged, &BookListLogic::searchTextChanged}) {
        connect(logic, signal, this, &BookListPage::rebuild);
    }
    if (_deps.connectivity) {
        connect(_deps.connectivity, &ConnectivityManager::connectedChanged, this, &BookListPage::applyOnline);
    }
    // The signals report changes from now on, so the state at construction has to be applied by
    // hand once.
    applyOnline();
    rebuild();
}

bool BookListPage::showsEmptyView() const {
    return _body->currentWidget() == _empty;
}

void BookListPage::applyOnline() {
    // Without a connectivity manager the page counts as online and the sort button stays offered.
    _sort->setOffered(!_deps.connectivity || _deps.connectivity->isConnected());
}

void BookListPage::rebuild() {
    BookListLogic* logic = _deps.logic;
    // With the logic gone the widgets keep what they last showed.
    if (!logic) {
        return;
    }
    _header->refresh();
    _search->showText(logic->searchText());
    _counts->setRuns({{QString::number(logic->noteTotal()), true},
                      {QStringLiteral(" 条笔记"), false},
                      {QStringLiteral("  ") + QString::number(logic->bookTotal()), true},
                      {QStringLiteral("本书"), false}});
    // Off: the edit icon (its name for the tip and for readers); on: the text that ends editing.
    if (logic->deleteMode()) {
        // One button serves both states, so each branch clears what the other one set: the icon
        // here, the text below.
        _edit->setIcon(QIcon());
        _edit->setText(QStringLiteral("取消编辑"));
        _edit->setToolTip(QString());
    } else {
        _edit->setText(QString());
        _edit->setIcon(
            QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_tagpage_edit.svg"), QSize(18, 18), 2.0)));
        _edit->setIconSize(QSize(18, 18));
        _edit->setToolTip(plainToolTip(QStringLiteral("编辑")));
    }
    // Outside delete mode the button has an icon and no text, so a screen reader needs the name
    // set here.
    _edit->setAccessibleName(logic->deleteMode() ? QStringLiteral("取消编辑") : QStringLiteral("编辑"));
    // The order cannot be changed while books are being deleted.
    _sort->setLocked(logic->deleteMode());
    QList<CoverCard> cards;
    const auto exists = [](const QString& path) { return QFileInfo::exists(path); };
    for (const BookCover& book : logic->books()) {
        CoverCard card;
        card.title = cutTitle(book.bookName.value_or(QString()));
        // A book without a count shows as "0条".
        card.count = QString::number(book.blockCount.value_or(0)) + QStringLiteral("条");
        card.selfMade = book.type == 2;
        card.waiting = waitsForSync(book.syncState);
        // The chain gets the file check as a function, so the helper itself need not touch the
        // disk to be used elsewhere.
        card.chain = bookCoverChain(book, exists);
        cards.append(card);
    }
    _grid->setCards(cards);
    _grid->setDeleteMode(logic->deleteMode());
    _body->setCurrentWidget(cards.isEmpty() ? _empty : static_cast<QWidget*>(_grid));
}

// Returns as soon as the dialog is shown; the deletion happens later in the click handler, and
// closing the dialog in another way deletes nothing.
void BookListPage::askDelete(const BookCover& book) {
    QPointer<BookListLogic> logic = _deps.logic;
    auto* dialog = new controls::AffirmDialogWidget(window(), QStringLiteral("确定删除书籍？"),
                                                    QStringLiteral("此操作不会删除书籍下的笔记，是否继续？"),
                                                    QStringLiteral("确认删除"), {}, {});
    dialog->setObjectName(QStringLiteral("deleteBookDialog"));
    QPointer<controls::AffirmDialogWidget> guard(dialog);
    // The book is captured by value: a rebuild or a reload of the list while the dialog is open
    // changes neither which book is deleted nor the validity of the data. The handler uses the
    // logic's guard and not the page.
    QObject::connect(dialog->confirmButton(), &QAbstractButton::clicked, dialog, [logic, guard, book] {
        if (logic) {
            logic->confirmDelete(book);
        }
        if (guard) {
            guard->close();
        }
    });
    // The dialog is not kept in a member, so closing it must also free it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

}  // namespace vorlen::discovery::ui
