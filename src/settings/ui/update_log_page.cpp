/*
 * Shows the release entries held by UpdateLogList as a scrolling column of panels. The constructor
 * first builds the column from the entries already there, then starts a load if one is needed and
 * rebuilds once it succeeds. The entries live outside the page, so rebuild() takes no data and can
 * be repeated at will.
 */
#include "settings/ui/update_log_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "controls/ui/title_widget.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "settings/update_log_list.h"

namespace vorlen::settings::ui {

UpdateLogPage::UpdateLogPage(DioManager& client, bool updateAnnounced, std::function<void()> back,
                             QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("updateLogPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 10, 20, 10);
    column->addWidget(new controls::TitleWidget(QStringLiteral("更新日志"), std::move(back), this));
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    _panels = new QVBoxLayout(inner);
    _panels->setContentsMargins(0, 0, 0, 0);
    // This stretch keeps the panels at the top and must remain the last item: rebuild() counts on
    // it.
    _panels->addStretch(1);
    scroll->setWidget(inner);
    column->addWidget(scroll, 1);
    rebuild();
    if (UpdateLogList::needsLoad(updateAnnounced)) {
        [](QPointer<UpdateLogPage> self, DioManager* client) -> QCoro::Task<> {
            auto loading = UpdateLogList::load(*client);
            const bool read = co_await std::move(loading);
            if (self && read) {
                self->rebuild();
            }
            // Emitted after a failed load too, with the earlier panels left in place. When
            // needsLoad() is false the signal is not emitted at all.
            if (self) {
                Q_EMIT self->loaded();
            }
        }(this, &client);
    }
}

void UpdateLogPage::rebuild() {
    // Empties the column down to the trailing stretch: two entries make divider, panel, divider,
    // panel and stretch, so four of five items go. takeAt() only detaches an item, hence the
    // separate deletes for widget and item. Deleting at once, not later, keeps old labels out of
    // the findChildren() lookups below.
    while (_panels->count() > 1) {
        QLayoutItem* item = _panels->takeAt(0);
        delete item->widget();
        delete item;
    }
    // Insert position ahead of the stretch: the first entry takes 0 and 1, the second 2 and 3.
    int at = 0;
    for (const UpdataLogInfo& info : UpdateLogList::entries()) {
        auto* divider = new QWidget(_panels->parentWidget());
        divider->setFixedHeight(1);
        divider->setStyleSheet(
            QStringLiteral("background:%1;").arg(Theme::css(Theme::current().colors.divider)));
        _panels->insertWidget(at++, divider);
        auto* panel = new QWidget(_panels->parentWidget());
        panel->setObjectName(QStringLiteral("updateLogPanel"));
        auto* panelColumn = new QVBoxLayout(panel);
        auto* heading = new QHBoxLayout();
        auto* dot = new QWidget(panel);
        dot->setFixedSize(6, 6);
        dot->setStyleSheet(QStringLiteral("background:%1; border-radius:3px;")
                               .arg(Theme::css(Theme::current().colors.brandGreen)));
        heading->addWidget(dot);
        QLabel* title = plainLabel(UpdateLogList::title(info), panel);
        title->setObjectName(QStringLiteral("updateLogTitle"));
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        heading->addWidget(title);
        heading->addStretch(1);
        panelColumn->addLayout(heading);
        // An entry without a change text still gets a body label, so shownTitles() and
        // shownBodies() have equal lengths and match by index.
        QLabel* body = plainLabel(UpdateLogList::body(info.changeBlog.value_or(QString())), panel);
        body->setObjectName(QStringLiteral("updateLogBody"));
        body->setWordWrap(true);
        panelColumn->addWidget(body);
        _panels->insertWidget(at++, panel);
    }
}

QStringList UpdateLogPage::shownTitles() const {
    QStringList out;
    for (QLabel* l : findChildren<QLabel*>(QStringLiteral("updateLogTitle"))) {
        out << l->text();
    }
    return out;
}

QStringList UpdateLogPage::shownBodies() const {
    QStringList out;
    for (QLabel* l : findChildren<QLabel*>(QStringLiteral("updateLogBody"))) {
        out << l->text();
    }
    return out;
}

}  // namespace vorlen::settings::ui
