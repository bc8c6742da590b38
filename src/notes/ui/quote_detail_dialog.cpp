/*
 * Shows the notes of the quote controller's current tab, or a placeholder text when there are
 * none. Control runs in a loop: a click on a tab only tells the controller, the controller signals
 * a change, and the whole dialog is then redrawn from the controller's state. The widgets hold no
 * tab or note state of their own that decides what is shown. The close button only emits a signal,
 * so closing is left to the owner.
 */
#include "notes/ui/quote_detail_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "notes/cards/quote_detail_controller.h"

namespace vorlen::notes::ui {

using cards::QuoteType;

QuoteDetailDialog::QuoteDetailDialog(cards::QuoteDetailController& controller, NoteListViewDeps list,
                                     QWidget* parent)
    : QWidget(parent), _controller(controller) {
    const Theme& theme = Theme::current();
    setMinimumHeight(300);
    setMaximumSize(560, 560);
    auto* column = new QVBoxLayout(this);
    auto* titleRow = new QHBoxLayout;
    _title = plainLabel(this);
    _title->setFont(theme.font(theme.fonts.emphasis));
    _quoteTab = new QPushButton(this);
    _byQuoteTab = new QPushButton(this);
    for (QPushButton* b : {_quoteTab, _byQuoteTab}) {
        b->setCheckable(true);
        b->setFlat(true);
        b->setFont(theme.font(theme.fonts.body));
    }
    _quoteTab->setObjectName(QStringLiteral("quoteTab"));
    _byQuoteTab->setObjectName(QStringLiteral("byQuoteTab"));
    connect(_quoteTab, &QPushButton::clicked, this, [this] { _controller.setCurrentTab(QuoteType::quote); });
    connect(_byQuoteTab, &QPushButton::clicked, this,
            [this] { _controller.setCurrentTab(QuoteType::byQuote); });
    auto* close = new QPushButton(this);
    close->setIcon(
        QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_closeWindow.svg"), QSize(14, 14), 2.0)));
    close->setIconSize(QSize(14, 14));
    close->setFlat(true);
    connect(close, &QPushButton::clicked, this, &QuoteDetailDialog::closeRequested);
    titleRow->addWidget(_title);
    titleRow->addWidget(_quoteTab);
    titleRow->addWidget(_byQuoteTab);
    titleRow->addStretch(1);
    titleRow->addWidget(close);
    column->addLayout(titleRow);

    list.controller = nullptr;
    list.showType = NoteShowType::quoteDialog;
    list.openOnTap = false;
    // Hands the list the address of the controller's own notes instead of a copy, asked for at
    // call time so that it follows the current tab. The controller must therefore outlive this
    // widget.
    list.notes = [this] { return &_controller.shownList(); };
    _list = new NoteListView(std::move(list), this);
    _empty = plainLabel(QStringLiteral("暂无数据"), this);
    _empty->setAlignment(Qt::AlignCenter);
    // The list and the placeholder share the column with equal stretch; a hidden widget takes no
    // room in the layout, so the visible one fills it.
    column->addWidget(_list, 1);
    column->addWidget(_empty, 1);
    connect(&controller, &cards::QuoteDetailController::changed, this, &QuoteDetailDialog::sync);
    // The first fill is done by hand, as the signal reports only later changes. It has to come
    // last, because sync uses the widgets created above.
    sync();
}

QString QuoteDetailDialog::titleText() const {
    // In segmented mode the hidden label still holds the controller's title, so its text must not
    // be reported.
    return _controller.segmented() ? QString() : _title->text();
}

void QuoteDetailDialog::sync() {
    const bool segmented = _controller.segmented();
    _title->setVisible(!segmented);
    _title->setText(_controller.title());
    _quoteTab->setVisible(segmented);
    _byQuoteTab->setVisible(segmented);
    _quoteTab->setText(_controller.segmentLabel(QuoteType::quote));
    _byQuoteTab->setText(_controller.segmentLabel(QuoteType::byQuote));
    // A click toggles a checkable button by itself; setting both from the controller's tab leaves
    // at most one checked.
    _quoteTab->setChecked(_controller.currentTab() == QuoteType::quote);
    _byQuoteTab->setChecked(_controller.currentTab() == QuoteType::byQuote);
    const bool empty = _controller.shownList().isEmpty();
    _list->setVisible(!empty);
    _empty->setVisible(empty);
    _list->reload();
}

}  // namespace vorlen::notes::ui
