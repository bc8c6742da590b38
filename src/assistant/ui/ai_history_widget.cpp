/*
 * Shows the dialogue history in a popup and keeps its list in step with a HistoryRecordLogic.
 * showHistoryDialog gets that controller from the page host, initialises it, puts the widget into
 * an overlay and has the controller removed after closing. The constructor builds the fixed frame
 * once, and rebuild refills the list on each changed signal. A tapped row closes the popup and
 * then runs the select callback. A confirmed deletion runs as a coroutine in deleteChat, which
 * ends in the same close-then-callback order or, on failure, reloads the list.
 */
#include "assistant/ui/ai_history_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "assistant/assistant_view_rules.h"
#include "assistant/history_record_logic.h"
#include "assistant/ui/assistant_colors.h"
#include "assistant/ui/assistant_page_host.h"
#include "assistant/ui/assistant_popups_view.h"
#include "assistant/ui/assistant_widgets.h"
#include "foundation/dialog_presenter.h"
#include "foundation/theme.h"
#include "foundation/ui/loading_overlay.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::assistant::ui {

// Builds the parts that outlast a refresh and ends with a first fill. The logic must exist here,
// but it is kept as a QPointer, so rebuild and deleteChat do nothing once it is gone.
AiHistoryWidget::AiHistoryWidget(HistoryRecordLogic& logic, std::function<void(const ChatItem&)> onDelete,
                                 std::function<void(const ChatItem&)> onSelect, QWidget* parent)
    : QWidget(parent), _logic(&logic), _onDelete(std::move(onDelete)), _onSelect(std::move(onSelect)) {
    setObjectName(QStringLiteral("aiHistoryDialog"));
    // Qt paints no style sheet background on a plain QWidget subclass without this attribute. The
    // id selector below keeps the background from cascading to the children.
    setAttribute(Qt::WA_StyledBackground);
    const ThemeColors& c = Theme::current().colors;
    setStyleSheet(
        QStringLiteral("#aiHistoryDialog{background:%1;border-radius:8px;}").arg(Theme::css(c.surface)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(0);
    auto* handle = new QWidget(this);
    handle->setFixedSize(39, 4);
    QColor grey = c.iconGrey;
    grey.setAlphaF(0.3);
    handle->setStyleSheet(QStringLiteral("background:%1;border-radius:2px;").arg(Theme::css(grey)));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(16, 0, 16, 12);
    _title = plainLabel(this);
    _title->setObjectName(QStringLiteral("historyTitle"));
    _title->setFont(Theme::current().font(16, true));
    titleRow->addWidget(_title);
    titleRow->addStretch(1);
    auto* close = new IconButton(QStringLiteral("assets/svg/ic_close.svg"), 20, this);
    close->setObjectName(QStringLiteral("historyClose"));
    connect(close, &IconButton::clicked, this, &AiHistoryWidget::closeRequested);
    titleRow->addWidget(close);
    column->addLayout(titleRow);
    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1;").arg(Theme::css(c.divider)));
    auto* lineRow = new QHBoxLayout;
    lineRow->setContentsMargins(16, 0, 16, 0);
    lineRow->addWidget(line);
    column->addLayout(lineRow);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Created without a parent, because setWidget below hands it to the scroll area, which then
    // owns it.
    _listBox = new QWidget;
    _list = new QVBoxLayout(_listBox);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(0);
    scroll->setWidget(_listBox);
    column->addWidget(scroll, 1);
    _loading = new LoadingOverlay(this);
    // The connection covers later changes; the direct call shows what the logic already holds.
    connect(&logic, &HistoryRecordLogic::changed, this, &AiHistoryWidget::rebuild);
    rebuild();
}

QString AiHistoryWidget::titleText() const {
    return _title->text();
}

// Reads the property that row() stores on each box, not the label. A dialogue without a title
// gives an empty string.
QStringList AiHistoryWidget::rowTitles() const {
    QStringList out;
    for (QWidget* r : _rows) {
        out << r->property("dialogueTitle").toString();
    }
    return out;
}

QStringList AiHistoryWidget::sectionTitles() const {
    return _sections;
}

// Finds the button by the object name set in row(). With 3 rows, 0 to 2 are valid and any other
// index gives null.
QWidget* AiHistoryWidget::deleteButton(int row) const {
    return row >= 0 && row < _rows.size()
               ? _rows.at(row)->findChild<QWidget*>(QStringLiteral("historyDelete"))
               : nullptr;
}

// Replaces the whole list, so pointers obtained earlier from rows() or deleteButton() dangle
// afterwards.
void AiHistoryWidget::rebuild() {
    if (!_logic) {
        return;
    }
    _title->setText(_logic->title());
    // takeAt hands over the layout item but not its widget, so both need deleting. The closing
    // stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* item = _list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _rows.clear();
    _sections.clear();
    _dividers = 0;
    const ThemeColors& c = Theme::current().colors;
    const auto addDivider = [this] {
        auto* holder = new QWidget(_listBox);
        auto* l = new QHBoxLayout(holder);
        l->setContentsMargins(16, 0, 16, 0);
        auto* d = new QWidget(holder);
        d->setFixedHeight(1);
        d->setStyleSheet(
            QStringLiteral("background:%1;").arg(Theme::css(Theme::current().colors.historyDivider)));
        l->addWidget(d);
        _list->addWidget(holder);
        ++_dividers;
    };
    const auto addSection = [&](const QString& text) {
        QLabel* s = plainLabel(text, _listBox);
        s->setObjectName(QStringLiteral("historySection"));
        s->setFont(Theme::current().font(13, true));
        s->setStyleSheet(
            QStringLiteral("color:%1;padding:16px 24px 8px 24px;").arg(Theme::css(c.tertiaryText)));
        _list->addWidget(s);
        _sections << text;
    };
    if (!_logic->shouldShowSectionTitle()) {
        const QList<ChatItem>& all = _logic->dataList();
        for (int i = 0; i < all.size(); ++i) {
            _list->addWidget(row(all.at(i)));
            // Here a divider stands only between rows, so 3 dialogues give 2. The sectioned branch
            // puts one after each row, so 2 related and 3 other dialogues give 5.
            if (i + 1 < all.size()) {
                addDivider();
            }
        }
    } else {
        const QList<ChatItem> related = _logic->relatedDataList();
        const QList<ChatItem> others = _logic->otherDataList();
        // An empty group gets no heading either, so sectionTitles() can hold 0, 1 or 2 entries.
        if (!related.isEmpty()) {
            addSection(QStringLiteral("笔记关联历史"));
            for (const ChatItem& item : related) {
                _list->addWidget(row(item));
                addDivider();
            }
        }
        if (!others.isEmpty()) {
            addSection(QStringLiteral("剩余全部历史"));
            for (const ChatItem& item : others) {
                _list->addWidget(row(item));
                addDivider();
            }
        }
    }
    // Takes up the spare height so that a short list stays at the top, which requires it to be the
    // last item.
    _list->addStretch(1);
}

// Creates one row and records it in _rows; the caller still has to add it to the layout. The
// handlers hold copies of the item, so they don't depend on the logic's list staying as it is.
QWidget* AiHistoryWidget::row(const ChatItem& item) {
    auto* r = new ClickableBox(_listBox);
    r->setObjectName(QStringLiteral("historyRow"));
    r->setProperty("dialogueTitle", item.title().value_or(QString()));
    auto* l = new QHBoxLayout(r);
    l->setContentsMargins(16, 12, 8, 12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    QLabel* title = plainLabel(item.title().value_or(QString()), r);
    title->setFont(Theme::current().font(14));
    // With Ignored, the text's own width doesn't count in the layout, so a long title can't force
    // the row wider.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(title);
    QLabel* time = plainLabel(item.text(QStringLiteral("created_at")).value_or(QString()), r);
    time->setFont(Theme::current().font(12));
    time->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::css(Theme::current().colors.tertiaryText)));
    texts->addWidget(time);
    l->addLayout(texts, 1);
    auto* remove = new IconButton(QStringLiteral("assets/svg/ic_ai_delete.svg"), 20, r);
    remove->setObjectName(QStringLiteral("historyDelete"));
    l->addWidget(remove, 0, Qt::AlignTop);
    connect(r, &ClickableBox::clicked, this, [this, item] {
        // Copied out first, so that the callback can still be called if closing destroys this
        // widget.
        const std::function<void(const ChatItem&)> select = _onSelect;
        Q_EMIT closeRequested();
        if (select) {
            select(item);
        }
    });
    // The confirmation is answered later, when this widget may be gone; a late answer then does
    // nothing.
    QPointer<AiHistoryWidget> self(this);
    connect(remove, &IconButton::clicked, this, [self, item] {
        (void)DialogUtil::showCommonDialog(
            QStringLiteral("您确定要删除此对话吗？"),
            [self, item] {
                if (self) {
                    self->deleteChat(item);
                }
            },
            QStringLiteral("确定"), {}, {}, kDeleteRed, Theme::current().colors.dialogText);
    });
    _rows << r;
    return r;
}

// Asks no question itself and doesn't wait for the result: it returns when the coroutine first
// suspends.
void AiHistoryWidget::deleteChat(const ChatItem& item) {
    if (!_logic) {
        return;
    }
    _loading->showLoading(QStringLiteral("删除中..."));
    QPointer<AiHistoryWidget> self(this);
    QPointer<HistoryRecordLogic> logic(_logic);
    // The lambda must capture nothing: its closure is a temporary that dies with this statement,
    // while parameters taken by value are copied into the coroutine frame and last until it ends.
    [](QPointer<AiHistoryWidget> self, QPointer<HistoryRecordLogic> logic, ChatItem item) -> QCoro::Task<> {
        QCoro::Task<bool> deleting = logic->deleteAiAssistHistoryChat({item.uniqueId().value_or(QString())});
        const bool ok = co_await std::move(deleting);
        // Either object may have gone during the wait. The callback is then skipped, even if the
        // deletion succeeded.
        if (!self || !logic) {
            co_return;
        }
        if (ok) {
            self->_loading->dismiss();
            const std::function<void(const ChatItem&)> onDelete = self->_onDelete;
            Q_EMIT self->closeRequested();
            if (onDelete) {
                onDelete(item);
            }
            co_return;
        }
        // After a failure the dialog stays open, onDelete isn't called, and the loading overlay
        // remains until the reload has finished.
        QCoro::Task<> reloading = logic->loadData();
        co_await std::move(reloading);
        if (self) {
            self->_loading->dismiss();
        }
    }(self, logic, item);
}

// Returns null without a window, when a controller is already registered, or when the host
// supplies none. The lookup with false must come first, as the one with true asks for a controller
// to be made.
AssistantOverlay* showHistoryDialog(QWidget* window, AssistantPageHost& host,
                                    const std::optional<AiAssistantTypeModel>& typeModel,
                                    std::function<void(const ChatItem&)> onDelete,
                                    std::function<void(const ChatItem&)> onSelect) {
    if (!window || host.history(typeModel, false)) {
        return nullptr;
    }
    HistoryRecordLogic* logic = host.history(typeModel, true);
    if (!logic) {
        return nullptr;
    }
    // The widget isn't connected yet, so it misses changes signalled in here; its constructor
    // reads the resulting state instead.
    logic->onInit();
    auto* widget = new AiHistoryWidget(*logic, std::move(onDelete), std::move(onSelect));
    widget->setFixedSize(centredDialogSize(window->size()));
    auto* overlay = new AssistantOverlay(window, widget, true);
    QObject::connect(widget, &AiHistoryWidget::closeRequested, overlay, &AssistantOverlay::closeOverlay);
    // The handlers run after this function has returned, so the model is copied. The host is a
    // bare pointer and must still exist when the timer fires; a destroyed window, being the
    // context object, cancels it.
    AssistantPageHost* hostPtr = &host;
    const std::optional<AiAssistantTypeModel> model = typeModel;
    QPointer<QObject> windowGuard(window);
    QObject::connect(overlay, &AssistantOverlay::closed, window, [hostPtr, model, windowGuard] {
        // The controller stays 200 ms past the close, so a quick second press opens nothing.
        QTimer::singleShot(200, windowGuard.data(), [hostPtr, model] { hostPtr->removeHistory(model); });
    });
    return overlay;
}

}  // namespace vorlen::assistant::ui
