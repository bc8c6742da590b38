#include "detail/ui/right_tab_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "detail/right_tab_view_controller.h"
#include "detail/ui/append_records_tab.h"
#include "detail/ui/related_notes_tab.h"
#include "detail/ui/template_tab.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::detail::ui {
namespace {

constexpr int kChatTab = 3;

}  // namespace

RightTabView::RightTabView(RightTabViewController* controller,
                           std::optional<notes::ui::NoteListViewDeps> list, QWidget* parent, ChatFactory chat,
                           AppendEditorFactory appendEditor)
    : QWidget(parent), _controller(controller), _chatFactory(std::move(chat)) {
    setObjectName(QStringLiteral("rightTabView"));
    if (!_controller) {
        return;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 16, 0);
    const QStringList labels = RightTabViewController::tabLabels();
    for (int i = 0; i < labels.size(); ++i) {
        auto* tab = new QPushButton(labels[i], bar);
        tab->setObjectName(QStringLiteral("rightTab_%1").arg(i));
        tab->setFlat(true);
        tab->setCheckable(true);
        tab->setCursor(Qt::PointingHandCursor);
        connect(tab, &QPushButton::clicked, this, [this, i] {
            if (_controller) {
                _controller->setCurrentTab(i);
            }
        });
        row->addWidget(tab);
        _tabs.append(tab);
    }
    row->addStretch(1);
    column->addWidget(bar);
    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:#E3E4E5;"));
    column->addWidget(line);
    _pages = new QStackedWidget(this);
    _appends = new AppendRecordsTab(_controller, std::move(appendEditor), _pages, list ? &*list : nullptr);
    _pages->addWidget(_appends);
    _templates = new TemplateTab(_controller, _pages);
    _pages->addWidget(_templates);
    _related = new RelatedNotesTab(_controller, std::move(list), _pages);
    _pages->addWidget(_related);
    // The chat's place; the assistant's page takes it when the tab first shows.
    QLabel* chatPlace = plainLabel(QString(), _pages);
    chatPlace->setObjectName(QStringLiteral("chatTab"));
    _pages->addWidget(chatPlace);
    column->addWidget(_pages, 1);
    connect(_controller, &RightTabViewController::tabChanged, this, &RightTabView::syncBar);
    connect(_controller, &RightTabViewController::badgesChanged, this, &RightTabView::syncBar);
    syncBar();
}

void RightTabView::syncBar() {
    if (!_controller) {
        return;
    }
    const QStringList labels = RightTabViewController::tabLabels();
    for (int i = 0; i < _tabs.size(); ++i) {
        const auto badge = _controller->badge(i);
        _tabs[i]->setText(badge ? labels[i] + QStringLiteral(" ") + QString::number(*badge) : labels[i]);
        _tabs[i]->setChecked(i == _controller->currentTab());
        _tabs[i]->setFont(Theme::current().font(15, i == _controller->currentTab()));
    }
    const int current = _controller->currentTab();
    if (current == kChatTab && !_chat && _chatFactory) {
        if (QWidget* made = _chatFactory(_pages)) {
            QWidget* place = _pages->widget(kChatTab);
            _chat = made;
            _pages->insertWidget(kChatTab, made);
            _pages->removeWidget(place);
            place->deleteLater();
        }
    }
    _pages->setCurrentIndex(current);
}

}  // namespace vorlen::detail::ui
