/*
 * Builds the right pane's tab bar and page stack and keeps both in step with the controller. A
 * click only sets the controller's current tab; the buttons, badges and page follow when its
 * signals reach syncBar. Tabs are known by index throughout, so labels, icons and stack pages must
 * keep the same order. The chat page starts as an empty label and is swapped for the factory's
 * widget when that tab is first shown.
 */
#include "detail/ui/right_tab_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "detail/right_tab_view_controller.h"
#include "detail/ui/append_records_tab.h"
#include "detail/ui/detail_tab_button.h"
#include "detail/ui/related_notes_tab.h"
#include "detail/ui/template_tab.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::detail::ui {
namespace {

// Must equal the chat's position in the labels and in the stack, as syncBar replaces the page at
// this index.
constexpr int kChatTab = 3;

}  // namespace

RightTabView::RightTabView(RightTabViewController* controller,
                           std::optional<notes::ui::NoteListViewDeps> list, QWidget* parent, ChatFactory chat,
                           AppendEditorFactory appendEditor)
    : QWidget(parent), _controller(controller), _chatFactory(std::move(chat)) {
    setObjectName(QStringLiteral("rightTabView"));
    // Leaves `_tabs` empty and `_pages` null; tabButton and tabBadge then answer null and none.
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
    // The append and template tabs carry their pictures; the chat has its own glyph.
    const QStringList icons{QStringLiteral("assets/svg/append_note.svg"),
                            QStringLiteral("assets/images/ic_template.png"), QString(),
                            QStringLiteral("assets/svg/ic_chat_tab.svg")};
    row->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto* tab = new DetailTabButton(labels[i], bar);
        tab->setObjectName(QStringLiteral("rightTab_%1").arg(i));
        // `value` gives an empty string past the end, so a label without an icon entry is no
        // out-of-range read.
        tab->setIconAsset(icons.value(i));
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
    line->setStyleSheet(
        QStringLiteral("background:%1;").arg(Theme::css(Theme::current().colors.controlBorder)));
    column->addWidget(line);
    _pages = new QStackedWidget(this);
    // Comes before the related tab because that one moves `list` away. The pointer is to a
    // parameter of this constructor and is good no longer than the constructor runs.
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

QPushButton* RightTabView::tabButton(int index) const {
    return _tabs.value(index);
}

// An index outside the bar gives a null tab and so no badge, not an error.
std::optional<qint64> RightTabView::tabBadge(int index) const {
    const DetailTabButton* tab = _tabs.value(index);
    return tab ? tab->badge() : std::nullopt;
}

// Runs for a tab change as well as a badge change, so it must stay harmless when repeated.
void RightTabView::syncBar() {
    if (!_controller) {
        return;
    }
    const QStringList labels = RightTabViewController::tabLabels();
    for (int i = 0; i < _tabs.size(); ++i) {
        _tabs[i]->setBadge(_controller->badge(i));
        _tabs[i]->setChecked(i == _controller->currentTab());
    }
    const int current = _controller->currentTab();
    // If the factory returns null the label stays, and the next sync on this tab asks again.
    if (current == kChatTab && !_chat && _chatFactory) {
        if (QWidget* made = _chatFactory(_pages)) {
            // Fetched before the insertion, after which index 3 means the new widget. The label
            // moves to 4 and is then removed, leaving pages 0 to 3. removeWidget does not delete
            // it, hence the deleteLater.
            QWidget* place = _pages->widget(kChatTab);
            _chat = made;
            _pages->insertWidget(kChatTab, made);
            _pages->removeWidget(place);
            place->deleteLater();
        }
    }
    // Comes after the swap, which can shift the stack's current index.
    _pages->setCurrentIndex(current);
}

}  // namespace vorlen::detail::ui
