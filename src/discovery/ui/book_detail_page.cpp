/*
 * Stacks a header, a list area and a composer in one column without gaps. The constructor builds
 * just the header; the list and the composer are handed in later through setList and setComposer,
 * which reparent them to the page. The header reaches the logic through callbacks, and the logic's
 * isRefreshingChanged signal makes the header refresh itself.
 */
#include "discovery/ui/book_detail_page.h"

#include <QVBoxLayout>

#include "discovery/book_detail_logic.h"
#include "discovery/ui/detail_page_parts.h"
#include "foundation/theme.h"

namespace vorlen::discovery::ui {

BookDetailPage::BookDetailPage(BookDetailLogic& logic, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), _logic(&logic) {
    setObjectName(QStringLiteral("bookDetailPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#bookDetailPage { background: %1; }")
                      .arg(Theme::current().colors.fieldBackground.name()));
    const QString name = logic.book().bookName.value_or(QString());
    // The header's callbacks hold this guard, not the reference, so once the logic is destroyed a
    // refresh does nothing and busy reads false.
    QPointer<BookDetailLogic> guard(&logic);
    _header = new DetailHeader(
        name.isEmpty() ? kUnnamed : name, std::move(onBack),
        [guard] {
            if (guard) {
                (void)guard->refreshBookDetail();
            }
        },
        [guard] { return guard && guard->isRefreshing(); }, this);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _column->addWidget(_header);
    connect(&logic, &DetailListHost::isRefreshingChanged, _header, &DetailHeader::refresh);
}

void BookDetailPage::setList(QWidget* list) {
    _list = list;
    list->setParent(this);
    auto* area = new QWidget(this);
    auto* padding = new QVBoxLayout(area);
    padding->setContentsMargins(16, 0, 16, 0);
    padding->addWidget(list);
    // Index 1 is right under the header, so the order holds even when the composer was added
    // first. The stretch of 1 gives the list the spare height.
    _column->insertWidget(1, area, 1);
}

void BookDetailPage::setComposer(QWidget* composer) {
    _composer = composer;
    composer->setParent(this);
    _column->addWidget(composer);
}

}  // namespace vorlen::discovery::ui
