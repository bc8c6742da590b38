/*
 * Draws the questionnaire's current page from UserPortraitLogic and sends each tap back to it. The
 * widgets hold no answers of their own: a tap calls the logic, whose signals lead to rebuildPage
 * for a new page or to refreshAnswers for a new choice. The chip and free-text lists hold plain
 * pointers to widgets of the current page body, so they must be emptied whenever that body is
 * replaced. The static functions decide whether and over which window the dialog opens.
 */
#include "account/ui/user_portrait_view.h"

#include "foundation/clock.h"
#include "foundation/ui/plain_text.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vorlen {

namespace {
// An answer's icon, loaded by the logic; nothing shown on failure.
QCoro::Task<> showIcon(const UserPortraitLogic& logic, const QString& url,
                       const QPointer<QPushButton>& target, int side) {
    // Copied before the co_await, since the caller passes a temporary that may be gone on
    // resumption.
    const QPointer<QPushButton> button = target;
    const std::optional<QImage> image = co_await logic.loadIcon(url);
    // Turning the page deletes its chips, possibly while an icon is still loading.
    if (!button || !image) {
        co_return;
    }
    button->setIcon(QIcon(QPixmap::fromImage(*image)));
    button->setIconSize(QSize(side, side));
}

}  // namespace

UserPortraitView::UserPortraitView(const PortraitCategoryModel& root, DioManager* client,
                                   std::function<void()> refreshUser, QWidget* parent)
    : QDialog(parent), _logic(root, client, std::move(refreshUser)) {
    setObjectName(QStringLiteral("userPortraitView"));
    setModal(true);
    // Without the title bar's close button, the user is led to the cancel and main buttons, which
    // both go through the logic.
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
    setMinimumSize(700, 520);
    setMaximumSize(880, 608);
    resize(760, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 16, 32, 24);

    auto* cancel = new QPushButton(QStringLiteral("我再想想"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setFlat(true);
    cancel->setCursor(Qt::PointingHandCursor);
    layout->addWidget(cancel, 0, Qt::AlignRight);
    _title = plainLabel(this);
    _title->setProperty("styleRole", QStringLiteral("portraitTitle"));
    layout->addWidget(_title, 0, Qt::AlignHCenter);
    auto* line = plainLabel(QStringLiteral("请提供一些您的信息，我们将为您带来更个性化的体验"), this);
    line->setProperty("styleRole", QStringLiteral("portraitLead"));
    layout->addWidget(line, 0, Qt::AlignHCenter);

    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(_scroll, 1);

    auto* bottom = new QHBoxLayout;
    _previous = new QPushButton(QStringLiteral("上一步"), this);
    _main = new QPushButton(this);
    _main->setMinimumSize(160, 40);
    _main->setProperty("styleRole", QStringLiteral("portraitMain"));
    bottom->addWidget(_previous);
    bottom->addStretch(1);
    bottom->addWidget(_main);
    bottom->addStretch(1);
    // Balances the width of the button on the left, so the main button sits in the middle of the
    // row while that button is visible.
    bottom->addSpacing(_previous->sizeHint().width());
    layout->addLayout(bottom);

    connect(cancel, &QPushButton::clicked, &_logic, &UserPortraitLogic::onCancelTap);
    connect(_previous, &QPushButton::clicked, &_logic, &UserPortraitLogic::onPreStepTap);
    // The same button serves all pages, so which action it stands for is asked at the click, not
    // fixed here.
    connect(_main, &QPushButton::clicked, this, [this]() {
        if (_logic.isLastPage()) {
            _logic.onCompleteTap();
        } else {
            _logic.onNextStepTap();
        }
    });
    connect(&_logic, &UserPortraitLogic::pagesChanged, this, &UserPortraitView::rebuildPage);
    connect(&_logic, &UserPortraitLogic::answersChanged, this, &UserPortraitView::refreshAnswers);
    // Cancelling and completing both end here: the logic decides when to close, and the dialog
    // result does not tell the two apart.
    connect(&_logic, &UserPortraitLogic::closeRequested, this, &QDialog::accept);
    rebuildPage();
}

UserPortraitView* UserPortraitView::showOnce(QWidget* window, const PortraitCategoryModel& root,
                                             DioManager* client, std::function<void()> refreshUser) {
    // Claimed before anything else, so a refused call neither resizes the window nor builds a
    // dialog.
    if (!UserPortraitLogic::claimShowing()) {
        return nullptr;
    }
    // A width of 900 becomes 920, while 901 stays as it is; the height is kept in both cases.
    if (window && window->width() <= 900) {
        window->resize(920, window->height());
    }
    auto* view = new UserPortraitView(root, client, std::move(refreshUser), window);
    // The dialog deletes itself on closing, so callers may use the returned pointer only until
    // then.
    view->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once and leaves the event loop running, unlike exec().
    view->open();
    return view;
}

QCoro::Task<> UserPortraitView::mayShowUserPortrait(QWidget* window, DioManager* client) {
    // The window may be closed while the logic fetches and waits; the callback then finds a null
    // pointer and opens nothing.
    const QPointer<QWidget> target(window);
    return UserPortraitLogic::mayShowUserPortrait(client, Clock::instance(), window,
                                                  [target, client](const PortraitCategoryModel& root) {
                                                      if (target) {
                                                          showOnce(target.data(), root, client);
                                                      }
                                                  });
}

void UserPortraitView::rebuildPage() {
    // Emptied first, because setWidget() below deletes the old body and with it the buttons and
    // fields these lists point to.
    _chips.clear();
    _freeTexts.clear();
    // A fresh body per page; the scroll area deletes the old one with all its chips.
    _body = new QWidget(_scroll);
    // The layout has to be in place before setWidget(), otherwise the scroll area would not show
    // the body.
    auto* body = new QVBoxLayout(_body);
    _scroll->setWidget(_body);
    const QList<PortraitCategoryModel>& categories = _logic.currentCategoryModels();
    // The first category lends its title to the dialog heading, so only the later ones get a
    // subtitle in the body. A page without categories clears the heading.
    _title->setText(categories.isEmpty() ? QString() : categories.front().title);
    for (int i = 0; i < categories.size(); ++i) {
        const PortraitCategoryModel& c = categories.at(i);
        if (i > 0) {
            auto* sub = plainLabel(c.title, _body);
            sub->setProperty("styleRole", QStringLiteral("portraitSubtitle"));
            body->addWidget(sub);
        }
        // The large picture form needs both a page with several categories and a first item of the
        // picture type; a lone category keeps the small chips.
        const bool pictures = categories.size() > 1 && !c.portraits.isEmpty() &&
                              c.portraits.front().type == UserPortraitLogic::kPicture;
        addCategory(body, c, pictures);
    }
    body->addStretch(1);
    _previous->setVisible(_logic.pageCount() > 1);
    _main->setText(_logic.isLastPage() ? QStringLiteral("完成") : QStringLiteral("下一步"));
    // New chips start unchecked, so answers given earlier have to be marked again after each
    // rebuild.
    refreshAnswers();
}

void UserPortraitView::addCategory(QVBoxLayout* body, const PortraitCategoryModel& category, bool pictures) {
    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    // The first item decides for the whole category: chips are 126 px wide if it is of the wide
    // type, otherwise 72 px. The picture form overrides both.
    const bool wide =
        !category.portraits.isEmpty() && category.portraits.front().type == UserPortraitLogic::kWideChip;
    std::optional<PortraitItem> freeText;
    int n = 0;
    for (const PortraitItem& item : category.portraits) {
        if (item.type == UserPortraitLogic::kFreeText) {
            freeText = item;  // the last one of this kind is the text answer
            continue;
        }
        auto* chip = new QPushButton(item.name, _body);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setProperty("styleRole", QStringLiteral("portraitChip"));
        if (pictures) {
            chip->setFixedSize(102, 102);
        } else {
            chip->setFixedSize(wide ? 126 : 72, 36);
        }
        if (!item.icon.isEmpty()) {
            (void)showIcon(_logic, item.icon, QPointer<QPushButton>(chip), pictures ? 72 : 16);
        }
        // Five chips to a row: n = 7 lands in row 1, column 2, counted from 0. Free-text items do
        // not raise n, so they leave no gap.
        grid->addWidget(chip, n / 5, n % 5);
        ++n;
        // The lambda needs its own copies, as the parameters refer to the logic's page data, which
        // can change before the click comes.
        const PortraitCategoryModel c = category;
        const PortraitItem it = item;
        connect(chip, &QPushButton::clicked, this, [this, c, it]() { _logic.onChipItemTap(c, it); });
        _chips.append(Chip{category.id, item.id, chip});
    }
    body->addLayout(grid);
    // Added after the grid, so the text answer stands below the chips wherever it was in the list.
    if (freeText) {
        addFreeText(body, category, *freeText);
    }
}

void UserPortraitView::addFreeText(QVBoxLayout* body, const PortraitCategoryModel& category,
                                   const PortraitItem& item) {
    auto* row = new QHBoxLayout;
    auto* marker = new QCheckBox(QStringLiteral("其他"), _body);
    auto* field = new QLineEdit(_body);
    field->setPlaceholderText(category.inputTitle.value_or(QStringLiteral("请填写")));
    // Typing is possible only once the marker is chosen; refreshAnswers enables the field then.
    field->setEnabled(false);
    row->addWidget(marker);
    row->addWidget(field, 1);
    body->addLayout(row);
    const PortraitCategoryModel c = category;
    const PortraitItem it = item;
    // clicked() reports user action only, so the setChecked() in refreshAnswers does not call back
    // into the logic. Ticking starts the answer with an empty text.
    connect(marker, &QCheckBox::clicked, this, [this, c, it](bool on) {
        if (on) {
            _logic.onChipItemTap(c, it, QString());
        } else {
            _logic.cancelSelectItem(c);
        }
    });
    // textEdited() is silent when code changes the text, so clearing the field in refreshAnswers
    // does not select the item again.
    connect(field, &QLineEdit::textEdited, this,
            [this, c, it](const QString& text) { _logic.onChipItemTap(c, it, text); });
    _freeTexts.append(FreeText{category.id, marker, field});
}

void UserPortraitView::refreshAnswers() {
    for (const Chip& chip : _chips) {
        const auto answer = _logic.answerOf(chip.categoryId);
        // Sets both states explicitly: a click has already toggled the chip by itself, and the
        // formerly chosen chip of the category must be released.
        chip.button->setChecked(answer && answer->item.id == chip.itemId);
    }
    for (const FreeText& ft : _freeTexts) {
        const auto answer = _logic.answerOf(ft.categoryId);
        const bool chosen = answer && answer->item.type == UserPortraitLogic::kFreeText;
        ft.marker->setChecked(chosen);
        ft.field->setEnabled(chosen);
        // Text is dropped once another answer, or none, is chosen. A chosen field is left alone,
        // so the user's cursor is not disturbed while typing.
        if (!chosen && !ft.field->text().isEmpty()) {
            ft.field->clear();
        }
    }
}

// Finds the chip by a plain search of the current page; free-text items are not in this list. The
// result is valid until the next rebuildPage.
QPushButton* UserPortraitView::chip(qint64 itemId) const {
    for (const Chip& c : _chips) {
        if (c.itemId == itemId) {
            return c.button;
        }
    }
    return nullptr;
}

QLineEdit* UserPortraitView::freeTextField(qint64 categoryId) const {
    for (const FreeText& f : _freeTexts) {
        if (f.categoryId == categoryId) {
            return f.field;
        }
    }
    // Reached for a category without a text answer as well as for one on another page.
    return nullptr;
}

QCheckBox* UserPortraitView::freeTextMarker(qint64 categoryId) const {
    for (const FreeText& f : _freeTexts) {
        if (f.categoryId == categoryId) {
            return f.marker;
        }
    }
    return nullptr;
}

}  // namespace vorlen
