/*
 * Builds the tab for template notes: a choice of template cards while there are no notes,
 * otherwise a header of note tabs, the selected note's text and a card menu that slides over it.
 * The controller owns the state. A change of templates rebuilds all the widgets, while streamed
 * text refreshes just the body, at most once a frame. Because the menu is made anew by each
 * rebuild, its open state and its position in a running slide are carried over from the old one.
 * The document for streamed text and its controller belong to the tab and outlive the views that
 * draw them.
 */
#include "detail/ui/template_tab.h"

#include <QClipboard>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "controls/ui/affirm_dialog_widget.h"
#include "controls/ui/small_buttons.h"
#include "detail/right_tab_view_controller.h"
#include "detail/ui/content_text.h"
#include "detail/ui/play_marks.h"
#include "editor/custom_quill_controller.h"
#include "editor/rich_document.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/clock.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::detail::ui {
namespace {

// Milliseconds between two renderings of streamed text.
constexpr int kFrameMs = 16;
constexpr int kMenuTop = 52;
constexpr int kMenuInset = 16;
constexpr int kMenuBottom = 8;
constexpr int kSlideMs = 200;

QPushButton* flat(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

/// The category chips in a sideways strip with a round arrow over each end: an arrow shows while
/// more than 4 px of the strip lie beyond its end, and a press moves the strip 200 px that way.
class CategoryStrip final : public QWidget {
public:
    static constexpr int kStep = 200;
    static constexpr int kSlack = 4;

    CategoryStrip(QWidget* chips, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("templateCategoryStrip"));
        _scroll = new QScrollArea(this);
        _scroll->setFrameShape(QFrame::NoFrame);
        _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The chips fill the strip when they are narrower than it, but are not squeezed below
        // their minimum width, so a long row overflows and can scroll.
        _scroll->setWidgetResizable(true);
        // The scroll area takes ownership of the chips.
        _scroll->setWidget(chips);
        using Arrow = controls::ScrollArrowButton;
        _left = new Arrow(
            Arrow::Direction::left, [this] { scrollBy(-kStep); }, 33, 18, this);
        _left->setObjectName(QStringLiteral("categoryLeftArrow"));
        _right = new Arrow(
            Arrow::Direction::right, [this] { scrollBy(kStep); }, 33, 18, this);
        _right->setObjectName(QStringLiteral("categoryRightArrow"));
        setFixedHeight(_left->height());
        QScrollBar* bar = _scroll->horizontalScrollBar();
        // The value changes when the strip moves, the range when the chips or the strip change
        // width; either can bring an arrow in or out.
        connect(bar, &QScrollBar::valueChanged, this, [this] { syncArrows(); });
        connect(bar, &QScrollBar::rangeChanged, this, [this] { syncArrows(); });
        // After the frame, once the chips have their widths.
        QTimer::singleShot(0, this, [this] { syncArrows(); });
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // The 32 px strip is centred in the height set by the arrows. It is sized before the
        // arrows are synced, since they read its scroll range.
        _scroll->setGeometry(0, (height() - 32) / 2, width(), 32);
        _left->move(0, 0);
        _right->move(width() - _right->width(), 0);
        syncArrows();
    }

private:
    void syncArrows() {
        const QScrollBar* bar = _scroll->horizontalScrollBar();
        // With a maximum of 300 and a value of 4 the left arrow is hidden and the right one shows;
        // at 297 just 3 px remain and the right one hides.
        _left->setShown(bar->value() > kSlack);
        _right->setShown(bar->maximum() - bar->value() > kSlack);
    }
    void scrollBy(int dx) {
        QScrollBar* bar = _scroll->horizontalScrollBar();
        auto* slide = new QPropertyAnimation(bar, "value", this);
        slide->setDuration(kSlideMs);
        slide->setEasingCurve(QEasingCurve::OutCubic);
        // Clamped to the range: from 150 with a maximum of 300, a step of 200 ends at 300. No
        // start value is set, so the slide begins at the current position.
        slide->setEndValue(std::clamp(bar->value() + dx, 0, bar->maximum()));
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }

    QScrollArea* _scroll = nullptr;
    controls::ScrollArrowButton* _left = nullptr;
    controls::ScrollArrowButton* _right = nullptr;
};

/// A template note's tab with its delete button, which follows the hover 800 ms after the
/// hover starts or ends (a pointer passing over the tabs shows no buttons).
class TemplateNoteTabBox final : public QWidget {
public:
    static constexpr qint64 kHoverDelayMs = 800;

    TemplateNoteTabBox(Clock& clock, QWidget* parent) : QWidget(parent), _clock(clock) {}
    // The scheduled callback uses this object, so it must not fire after it is gone.
    ~TemplateNoteTabBox() override { cancel(); }
    TemplateNoteTabBox(const TemplateNoteTabBox&) = delete;
    TemplateNoteTabBox& operator=(const TemplateNoteTabBox&) = delete;
    void setDeleteButton(QWidget* button) {
        _delete = button;
        // Hidden at first; from here on just the delayed hover callback changes it.
        _delete->setVisible(false);
    }

protected:
    void enterEvent(QEnterEvent* event) override {
        QWidget::enterEvent(event);
        follow(true);
    }
    void leaveEvent(QEvent* event) override {
        QWidget::leaveEvent(event);
        follow(false);
    }

private:
    void cancel() {
        if (_pending) {
            _clock.cancel(*_pending);
            _pending.reset();
        }
    }
    // Each enter or leave restarts the wait, so the last one decides. A pointer that enters at 0
    // ms and leaves at 300 ms cancels the first timer; the second fires at 1100 ms and keeps the
    // button hidden.
    void follow(bool hovered) {
        _hovered = hovered;
        cancel();
        _pending = _clock.schedule(kHoverDelayMs, this, [this] {
            // The timer has fired, so its id is forgotten before a later cancel could use it.
            _pending.reset();
            if (_delete) {
                _delete->setVisible(_hovered);
            }
        });
    }

    Clock& _clock;
    QPointer<QWidget> _delete;
    bool _hovered = false;
    std::optional<Clock::TimerId> _pending;
};

}  // namespace

TemplateTab::TemplateTab(RightTabViewController* controller, QWidget* parent)
    : QWidget(parent),
      _controller(controller),
      _streamedDocument(std::make_unique<editor::RichDocument>(editor::Delta())),
      _streamedQuill(std::make_unique<editor::CustomQuillController>(_streamedDocument.get(), nullptr)) {
    setObjectName(QStringLiteral("templateTab"));
    _streamedQuill->setReadOnly(true);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(16, 8, 16, 8);
    // Without a controller nothing is connected and rebuild leaves the tab empty.
    if (_controller) {
        connect(_controller, &RightTabViewController::templatesChanged, this, &TemplateTab::rebuild);
        // Streamed pieces render at most once a frame, however fast they come.
        connect(_controller, &RightTabViewController::generatingTextChanged, this, [this] {
            // The flag allows one timer at a time. Pieces that come while it runs need none of
            // their own, since syncBody reads the whole current text when it fires.
            if (!_renderPending) {
                _renderPending = true;
                QTimer::singleShot(kFrameMs, this, [this] {
                    _renderPending = false;
                    syncBody();
                });
            }
        });
    }
    rebuild();
}

// Left to the base class, the child widgets would be destroyed after this class's members, and so
// after the streamed text's controller.
TemplateTab::~TemplateTab() {
    // The editor views (one shown, earlier ones awaiting deletion) go before the controller they
    // draw.
    qDeleteAll(findChildren<editor::MyQuillEditor*>());
}

// Makes the category strip and the cards, both for the tab without notes and for the inside of the
// menu. The controller must not be null here. Cards without a value mean they are still loading;
// an empty list means there are none.
QWidget* TemplateTab::buildSelection(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("templateSelection"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    const QList<TemplateCategoryModel> categories = _controller->templateCategories();
    if (!categories.isEmpty()) {
        // No parent yet: CategoryStrip hands it to its scroll area, which then owns it.
        auto* chips = new QWidget();
        auto* row = new QHBoxLayout(chips);
        row->setContentsMargins(0, 0, 0, 0);
        for (int i = 0; i < categories.size(); ++i) {
            QPushButton* chip = flat(categories[i].name.value_or(QString()),
                                     QStringLiteral("templateCategory_%1").arg(i), chips);
            chip->setCheckable(true);
            chip->setChecked(i == _controller->selectedCategoryIndex());
            connect(chip, &QPushButton::clicked, this, [this, i] {
                if (_controller) {
                    _controller->selectCategory(i);
                }
            });
            row->addWidget(chip);
        }
        row->addStretch(1);
        column->addWidget(new CategoryStrip(chips, box));
    }
    const auto& cards = _controller->templateCards();
    if (!cards) {
        column->addWidget(plainLabel(QStringLiteral("加载中..."), box));
    } else if (cards->isEmpty()) {
        column->addWidget(plainLabel(QStringLiteral("暂无模板"), box));
    } else {
        auto* grid = new QGridLayout();
        grid->setSpacing(12);
        for (int i = 0; i < cards->size(); ++i) {
            const TemplateCardModel card = cards->at(i);
            QPushButton* b = flat(card.subtitle.value_or(QString()) + u'\n' + card.title.value_or(QString()),
                                  QStringLiteral("templateCard_%1").arg(i), box);
            b->setStyleSheet(QStringLiteral("text-align:left;"));
            // Keeps the card's id and not its place in the list, so the click does not depend on
            // the list staying the same.
            connect(b, &QPushButton::clicked, this, [this, id = card.id.value_or(0)] {
                if (_controller) {
                    // The menu is closed before the generation starts, so that it does not cover
                    // the note being written.
                    _controller->closeTemplateMenu();
                    QCoro::connect(_controller->generateTemplateNote(id), this, [] {});
                }
            });
            // Two cards a row: card 3 goes to row 1, column 1.
            grid->addWidget(b, i / 2, i % 2);
        }
        column->addLayout(grid);
    }
    column->addStretch(1);
    return box;
}

// Replaces all the widgets by new ones made from the controller's present state. The old menu's
// place is read before it goes, and the new menu takes up the slide from there.
void TemplateTab::rebuild() {
    while (QLayoutItem* item = _column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Deleted later, not now: when a click on one of these widgets leads to the rebuild,
            // that widget is still handling the click. Hiding it takes it off the screen at once.
            w->deleteLater();
        }
        // The layout item is separate from its widget and belongs to the caller after takeAt.
        delete item;
    }
    // syncBody returns while the body is null, so a delayed rendering cannot reach the old views,
    // nor run when the tab has no notes.
    _body = nullptr;
    _streamed = nullptr;
    _actions = nullptr;
    _save = nullptr;
    // A slide under way goes on from where the old menu stands.
    std::optional<QPoint> sliding;
    if (_menu) {
        // A slide is a child of the menu and deletes itself when it stops, so finding one means
        // the menu is still moving.
        if (_menu->findChild<QPropertyAnimation*>()) {
            sliding = _menu->pos();
        }
        _menu->hide();
        _menu->deleteLater();
    }
    if (!_controller) {
        return;
    }
    const QList<ContentBean> notes = _controller->templateNotes();
    if (notes.isEmpty()) {
        // Recorded though no menu is built here, so that the next rebuild with notes slides just
        // on a real change.
        _menuWasOpen = _controller->isTemplateMenuOpen();
        _column->addWidget(buildSelection(this), 1);
        return;
    }
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("templateNotesHeader"));
    // Opaque: the closed menu slides away behind it.
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("#templateNotesHeader{background:%1;}")
                              .arg(Theme::css(Theme::current().colors.surface)));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < notes.size(); ++i) {
        const QString title = notes[i].title.value_or(QString());
        // The tab and its delete button share one box, so moving the pointer from one to the other
        // does not count as leaving.
        auto* box = new TemplateNoteTabBox(_controller->clock(), header);
        box->setObjectName(QStringLiteral("templateNoteTabBox_%1").arg(i));
        auto* boxRow = new QHBoxLayout(box);
        boxRow->setContentsMargins(0, 0, 0, 0);
        boxRow->setSpacing(0);
        QPushButton* tab = flat(title.isEmpty() ? QStringLiteral("模板") : title,
                                QStringLiteral("templateNoteTab_%1").arg(i), box);
        tab->setCheckable(true);
        tab->setChecked(i == _controller->selectedTemplateNoteIndex());
        connect(tab, &QPushButton::clicked, this, [this, i] {
            if (_controller) {
                _controller->selectTemplateNote(i);
            }
        });
        boxRow->addWidget(tab);
        QPushButton* remove = flat(QString(), QStringLiteral("templateNoteDelete_%1").arg(i), box);
        remove->setFixedSize(18, 18);
        remove->setIcon(
            QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_closeWindow.svg"), QSize(10, 10), 2.0)));
        remove->setIconSize(QSize(10, 10));
        connect(remove, &QPushButton::clicked, this, [this, i] { confirmDelete(i); });
        boxRow->addWidget(remove, 0, Qt::AlignTop);
        box->setDeleteButton(remove);
        row->addWidget(box);
    }
    row->addStretch(1);
    const bool open = _controller->isTemplateMenuOpen();
    QPushButton* more = flat(QStringLiteral("更多模板"), QStringLiteral("moreTemplates"), header);
    // The green chevron after the label: down while the menu is closed, up while it is open.
    more->setIcon(QIcon(chevron(open, 12, Theme::current().colors.brandGreen, 2.0)));
    more->setIconSize(QSize(12, 12));
    // Right to left puts the icon after the label.
    more->setLayoutDirection(Qt::RightToLeft);
    // Opens the menu but does not close it, so it is disabled while the menu is open.
    more->setEnabled(!open);
    connect(more, &QPushButton::clicked, this, [this] {
        if (_controller) {
            _controller->openTemplateMenu();
        }
    });
    row->addWidget(more);
    _column->addWidget(header);
    _body = new QPlainTextEdit(this);
    _body->setObjectName(QStringLiteral("templateNoteBody"));
    _body->setReadOnly(true);
    _body->setFrameShape(QFrame::NoFrame);
    // The plain and the streamed view both sit in the column with the same stretch; syncBody shows
    // one and hides the other, which gives that one the space.
    _column->addWidget(_body, 1);
    // A new view on the lasting controller. It starts hidden, which makes syncBody render a
    // running stream again even if its text has not changed.
    _streamed = new editor::MyQuillEditor(_streamedQuill.get(), this);
    _streamed->setObjectName(QStringLiteral("templateNoteStreamed"));
    _streamed->hide();
    _column->addWidget(_streamed, 1);
    _actions = new QWidget(this);
    auto* actionRow = new QHBoxLayout(_actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->addStretch(1);
    QPushButton* copy = flat(QStringLiteral("复制全文"), QStringLiteral("templateCopy"), _actions);
    connect(copy, &QPushButton::clicked, this, [this] {
        if (_body) {
            // The plain body is the right source: the actions are hidden while the streamed view
            // is shown.
            QGuiApplication::clipboard()->setText(_body->toPlainText());
            ToastUtil::showToast(QStringLiteral("已复制全文"));
        }
    });
    actionRow->addWidget(copy);
    _save = flat(QStringLiteral("存为新笔记"), QStringLiteral("templateSaveNew"), _actions);
    connect(_save, &QPushButton::clicked, this, [this] {
        if (_controller) {
            // The index is read at the click. The call is tied to the controller and not to this
            // tab, so its completion does not depend on the tab.
            QCoro::connect(_controller->saveTemplateNoteAsNew(_controller->selectedTemplateNoteIndex()),
                           _controller.data(), [] {});
        }
    });
    _save->setVisible(_controller->canSaveAsNote());
    actionRow->addWidget(_save);
    _column->addWidget(_actions);
    // Runs after the actions are made, because it also shows or hides them.
    syncBody();

    // The card menu lies over the selected note, under the header.
    _menu = new QFrame(this);
    _menu->setObjectName(QStringLiteral("templateMenu"));
    _menu->setStyleSheet(QStringLiteral("#templateMenu{background:%1;border-radius:12px;}")
                             .arg(Theme::css(Theme::current().colors.surface)));
    auto* inside = new QVBoxLayout(_menu);
    inside->setContentsMargins(12, 12, 12, 12);
    inside->addWidget(buildSelection(_menu), 1);
    // Slides just when the open state has changed and no slide was under way. To open, the
    // smallest int stands for "from the closed place", which depends on the menu's height and is
    // unknown until placeMenu sizes it. To close, it starts at the open place.
    if (open != _menuWasOpen && !sliding) {
        sliding = open ? QPoint(kMenuInset, std::numeric_limits<int>::min()) : menuOpenPos();
    }
    _menuWasOpen = open;
    placeMenu(sliding);
    // The menu was created after the header and would lie over it; raised, the header covers the
    // menu as it slides past.
    header->raise();
}

QPoint TemplateTab::menuOpenPos() const {
    return {kMenuInset, kMenuTop};
}

// Above the tab by 1.2 times the menu's height: 400 px tall gives y = -480, so the whole menu is
// out of sight. The height must be set first.
QPoint TemplateTab::menuClosedPos() const {
    const int h = _menu ? _menu->height() : 0;
    return {kMenuInset, -static_cast<int>(h * 1.2)};
}

// Sizes the menu and brings it to the place for its open state, at once without a start point,
// otherwise by a slide from there.
void TemplateTab::placeMenu(std::optional<QPoint> slideFrom) {
    if (!_menu || !_controller) {
        return;
    }
    const bool open = _controller->isTemplateMenuOpen();
    // A tab of 800 x 600 gives a menu of 768 x 540. The size comes first because the closed place
    // is worked out from it.
    _menu->resize(std::max(0, width() - 2 * kMenuInset), std::max(0, height() - kMenuTop - kMenuBottom));
    if (open) {
        auto* shadow = new QGraphicsDropShadowEffect(_menu);
        shadow->setBlurRadius(16);
        shadow->setOffset(0, 4);
        shadow->setColor(Theme::current().colors.templateMenuShadow);
        // Setting an effect replaces and deletes the one before, so repeated placing does not pile
        // up shadows.
        _menu->setGraphicsEffect(shadow);
    }
    const QPoint to = open ? menuOpenPos() : menuClosedPos();
    if (!slideFrom) {
        _menu->move(to);
        _menu->setVisible(open);
        return;
    }
    // From out of sight when it opens afresh.
    _menu->move(slideFrom->y() == std::numeric_limits<int>::min() ? menuClosedPos() : *slideFrom);
    // Shown for closing too: after a rebuild the menu is a new, hidden widget and would otherwise
    // vanish without sliding.
    _menu->show();
    // The menu is the parent, so the slide ends with it, and rebuild and resizeEvent can find it
    // there.
    auto* slide = new QPropertyAnimation(_menu, "pos", _menu);
    slide->setDuration(kSlideMs);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setEndValue(to);
    // A closing menu is hidden when the slide ends and not before, or there would be no movement
    // to see.
    if (!open) {
        QPointer<QFrame> menu = _menu;
        connect(slide, &QPropertyAnimation::finished, _menu, [menu] {
            if (menu) {
                menu->hide();
            }
        });
    }
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void TemplateTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Placing without a start point jumps to the end position, so a slide under way is left to
    // finish.
    if (_menu && !_menu->findChild<QPropertyAnimation*>()) {
        placeMenu(std::nullopt);
    }
}

void TemplateTab::confirmDelete(int index) {
    if (!_controller || !_controller->canDeleteTemplateNote()) {
        return;
    }
    // The callback is handed to the dialog's constructor, before there is a pointer to capture;
    // the shared holder is filled just after.
    auto holder = std::make_shared<QPointer<controls::AffirmDialogWidget>>();
    // The dialog belongs to the window and can outlast this tab, so the callback captures the
    // guarded controller and not the tab.
    QPointer<RightTabViewController> controller = _controller;
    auto* dialog = new controls::AffirmDialogWidget(
        window(), QStringLiteral("删除"), QStringLiteral("模板笔记删除后无法恢复，是否确定删除？"),
        QStringLiteral("确定删除"), {}, [holder, controller, index] {
            if (*holder) {
                (*holder)->accept();
            }
            if (controller) {
                QCoro::connect(controller->deleteTemplateNote(index), controller.data(), [](bool) {});
            }
        });
    dialog->setObjectName(QStringLiteral("templateDeleteDialog"));
    *holder = dialog;
    dialog->show();
}

// Brings the body into line with the selected note in one of three forms: streamed text, a waiting
// line, or the stored content. It can be called at any time, since it writes to a view just when
// there is something new.
void TemplateTab::syncBody() {
    if (!_controller || !_body) {
        return;
    }
    const QList<ContentBean> notes = _controller->templateNotes();
    const int index = _controller->selectedTemplateNoteIndex();
    // No valid selection leaves an empty plain body without actions.
    if (index < 0 || index >= notes.size()) {
        _body->clear();
        _streamed->hide();
        _body->show();
        _actions->hide();
        return;
    }
    const ContentBean& note = notes[index];
    const QString uid = note.unique_id.value_or(QString());
    // A note without a status counts as not started: its content is shown, but no actions.
    const auto status = note.cardSummaryStatus.value_or(CardSummaryStatus::NOT_START);
    const auto streamed =
        status == CardSummaryStatus::GENERATING ? _controller->generatingText(uid) : std::nullopt;
    // Text that streams in is Markdown, shown as the rich text it converts to; the stored note
    // shows its text as it stands.
    if (streamed && !streamed->isEmpty()) {
        // The whole Markdown is converted again for each change, since a new piece can alter the
        // meaning of what came before, such as closing a bold run. The same text in a view already
        // shown is skipped.
        if (_streamedMarkdown != *streamed || _streamed->isHidden()) {
            ++_renders;
            _streamedMarkdown = *streamed;
            _streamedQuill->replaceAllWithMarkdownText(_streamedMarkdown);
            _body->hide();
            _streamed->show();
            // While it streams the end stays in view.
            if (QScrollBar* bar = _streamed->verticalScrollBar()) {
                bar->setValue(bar->maximum());
            }
        }
        // Copying and saving wait until the text is complete.
        _actions->hide();
        return;
    }
    // Forgets the last stream, so the next one is compared with nothing.
    _streamedMarkdown.clear();
    _streamed->hide();
    _body->show();
    // While generating with no text yet, the waiting line stands in for the content.
    const QString text = status == CardSummaryStatus::GENERATING
                             ? QStringLiteral("正在生成中...")
                             : plainTextOf(note.content.value_or(ContentList()));
    // Setting the same text again would lose the reader's selection and scroll position.
    if (_body->toPlainText() != text) {
        ++_renders;
        _body->setPlainText(text);
        // While it streams the end stays in view.
        _body->verticalScrollBar()->setValue(_body->verticalScrollBar()->maximum());
    }
    // A failed or unstarted note shows its content without the copy and save buttons.
    _actions->setVisible(status == CardSummaryStatus::SUCCESS);
}

}  // namespace vorlen::detail::ui
