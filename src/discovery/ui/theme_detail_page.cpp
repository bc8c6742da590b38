/*
 * Lays out one theme's page as a column of header, folding remark and tags, note list and
 * composer, and keeps it in step with its controller. The constructor builds the first two; the
 * list, composer and header buttons are handed in later through the setters. Scrolling runs in a
 * loop: the list's scroll bar feeds an offset to the controller, whose at-top signal opens or
 * closes the remark. The controller is held weakly and may be destroyed before the page.
 */
#include "discovery/ui/theme_detail_page.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "discovery/theme_detail_logic.h"
#include "discovery/ui/detail_page_parts.h"
#include "foundation/theme.h"
#include "notes/ui/note_list_view.h"

namespace vorlen::discovery::ui {

ThemeDetailPage::ThemeDetailPage(ThemeDetailLogic& logic, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), _logic(&logic) {
    setObjectName(QStringLiteral("themeDetailPage"));
    // The header keeps these callbacks, so they hold a weak pointer: once the controller is gone,
    // a sync tap does nothing and the state reads as not refreshing.
    QPointer<ThemeDetailLogic> guard(&logic);
    _header = new DetailHeader(
        kUnnamed, std::move(onBack),
        [guard] {
            if (guard) {
                (void)guard->refreshThemeDetail();
            }
        },
        [guard] { return guard && guard->isRefreshing(); }, this);
    _remarkTags = new SlidingRemarkTags(logic.isAtTop(), this);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 15, 0, 0);
    _column->setSpacing(0);
    _column->addWidget(_header);
    _column->addWidget(_remarkTags);
    connect(&logic, &DetailListHost::isRefreshingChanged, _header, &DetailHeader::refresh);
    connect(&logic, &ThemeDetailLogic::themeChanged, this, &ThemeDetailPage::showTheme);
    connect(&logic, &ThemeDetailLogic::isAtTopChanged, this, [this] {
        if (_logic) {
            _remarkTags->setOpen(_logic->isAtTop());
        }
    });
    // The signal only reports later changes, so the theme already loaded is shown here.
    showTheme();
}

void ThemeDetailPage::showTheme() {
    if (!_logic) {
        return;
    }
    const ThemeCover& theme = _logic->theme();
    const QString name = theme.themeName.value_or(QString());
    // A missing name and an empty one both fall back to the default title.
    _header->setTitle(name.isEmpty() ? kUnnamed : name);
    _remarkTags->setContent(theme.remark.value_or(QString()), theme.themeTags.value_or(QStringList{}));
}

void ThemeDetailPage::setList(notes::ui::NoteListView* list) {
    _list = list;
    auto* area = new QWidget(this);
    auto* padding = new QVBoxLayout(area);
    padding->setContentsMargins(16, 0, 16, 0);
    padding->addWidget(list);
    // Index 2 is right after the header and the remark, so the list lands above a composer that
    // was added earlier. Stretch 1 gives it the spare height.
    _column->insertWidget(2, area, 1);
    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, &ThemeDetailPage::followScroll);
    // In a reversed list the offset depends on the maximum, so a change of range can move it while
    // the value stays put.
    connect(list->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ThemeDetailPage::followScroll);
}

void ThemeDetailPage::followScroll() {
    if (!_logic || !_list) {
        return;
    }
    // The list starts at its newest end: the bottom while it is reversed.
    const QScrollBar* bar = _list->verticalScrollBar();
    // With a maximum of 500 and a value of 480, a reversed list gives 20 and a plain one 480.
    _logic->setScrollOffset(_list->isReverse() ? bar->maximum() - bar->value() : bar->value());
}

// `name` is both the object name and the style sheet's selector, so it must be a valid identifier.
// `open` must be callable, which both callers check first.
QPushButton* ThemeDetailPage::addHeaderButton(const QString& text, const QString& name,
                                              std::function<void()> open) {
    const Theme& theme = Theme::current();
    auto* button = new QPushButton(text, _header);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(34);
    button->setFont(theme.font(theme.fonts.large));
    button->setStyleSheet(
        QStringLiteral("QPushButton#%1 { color: %2; background: %3; border: none; "
                       "border-radius: 17px; padding: 0 14px; }")
            .arg(name, theme.colors.brandGreen.name(), theme.colors.appColorAlpha10.name(QColor::HexArgb)));
    connect(button, &QPushButton::clicked, this, [open = std::move(open)] { open(); });
    _header->row()->addWidget(button);
    _header->row()->addSpacing(16);
    return button;
}

void ThemeDetailPage::setImportNote(std::function<void()> open) {
    // Only the first callable `open` counts; later calls leave the existing button and its action
    // alone.
    if (_import || !open) {
        return;
    }
    _import = addHeaderButton(QStringLiteral("导入笔记"), QStringLiteral("importNote"), std::move(open));
}

void ThemeDetailPage::setEditTheme(std::function<void()> open) {
    if (_edit || !open) {
        return;
    }
    _edit = addHeaderButton(QStringLiteral("编辑主题"), QStringLiteral("editTheme"), std::move(open));
}

void ThemeDetailPage::setComposer(QWidget* composer) {
    _composer = composer;
    composer->setParent(this);
    _column->addWidget(composer);
}

}  // namespace vorlen::discovery::ui
