/*
 * Builds the two rows of a dialogue, the question bubble with its attachments and the assistant's
 * answer, plus the thumb-down button in the answer's action bar. The answer row keeps only an
 * index and reads its chat from the dialogue model at each refresh, then shows one of three boxes:
 * wait, error or answer. Change signals that carry the row's id lead to refresh(), which reuses
 * the sources, action bar and recommended questions as long as their string stamps match. Clicks
 * travel the other way, through handlers that look up the chat or index when they run and pass it
 * to the answer logic. A row that moves must be told through setIndex before the next refresh or
 * click.
 */
#include "assistant/ui/chat_rows.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "assistant/ai_assistant_answer_logic.h"
#include "assistant/ai_assistant_logic.h"
#include "assistant/ui/ai_system_hint_widget.h"
#include "assistant/ui/answer_markdown_view.h"
#include "assistant/ui/assistant_colors.h"
#include "assistant/ui/assistant_widgets.h"
#include "assistant/ui/attachment_rows.h"
#include "foundation/debounce.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::assistant::ui {
namespace {

// The id of a row whose chat has neither a uniqueId nor a sourceUniqueId. A rowChanged signal has
// to carry exactly this text to refresh such a row.
const QString kWaitTag = QStringLiteral("ai_assistant_wait_answer_tag");

// Joins the parts with a control character, so that neighbouring parts cannot run together: "1"
// and "23" differ from "12" and "3". An empty list and a list of one empty string both give an
// empty stamp, which buildRecommends has to allow for.
QString stampOf(const QStringList& parts) {
    return parts.join(QChar(0x1F));
}

/// A text's colour through its palette: a style sheet per label costs a style of its own, and an
/// opened dialogue builds dozens of rows at once.
void setTextColor(QWidget* w, const QColor& color) {
    // The palette is changed on a copy, so nothing takes effect until setPalette hands it back.
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    w->setPalette(p);
}

/// A box filled with `color` (a divider or a rule).
QWidget* filledBox(const QColor& color, QWidget* parent) {
    auto* box = new QWidget(parent);
    QPalette p = box->palette();
    p.setColor(QPalette::Window, color);
    box->setPalette(p);
    // A plain child widget does not paint its Window colour by itself; without this flag the box
    // would stay invisible.
    box->setAutoFillBackground(true);
    return box;
}

}  // namespace

// ChatDislikeButton

ChatDislikeButton::ChatDislikeButton(QString chatUniqueId, AiAssistantAnswerLogic* answers,
                                     std::function<void()> onDislike, QWidget* parent)
    : QWidget(parent), _id(std::move(chatUniqueId)), _answers(answers), _onDislike(std::move(onDislike)) {
    // The answer logic may be null: the button then draws as outlined and still calls onDislike on
    // a click.
    setObjectName(QStringLiteral("dislikeButton"));
    setFixedSize(20, 20);
    setCursor(Qt::PointingHandCursor);
    // One pulse takes 320 ms, from 1.0 up to 1.28 and back. The easing bends the progress before
    // the key values are looked up, so the 0.45 peak comes early: 1 - (1 - t)^3 = 0.45 gives t of
    // about 0.18, or 58 ms.
    _bounce.setDuration(320);
    _bounce.setStartValue(1.0);
    _bounce.setKeyValueAt(0.45, 1.28);
    _bounce.setEndValue(1.0);
    _bounce.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_bounce, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _scale = v.toDouble();
        update();
    });
    // The filled state is not stored here, so a change in the disliked ids needs only a repaint,
    // during which isFilled() looks the id up again.
    if (_answers) {
        connect(_answers, &AiAssistantAnswerLogic::dislikedChanged, this, qOverload<>(&QWidget::update));
    }
}

bool ChatDislikeButton::isFilled() const {
    return _answers && _answers->dislikedChatIds().contains(_id);
}

void ChatDislikeButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The origin moves to the centre first, so that the scale grows the icon around its middle and
    // the drawing rectangle can run from -8 to 8. At the peak the 16 px icon spans about 20.5 px.
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(_scale, _scale);
    const QString asset = isFilled() ? QStringLiteral("assets/svg/ai_assistant_thumb_down.svg")
                                     : QStringLiteral("assets/svg/ai_assistant_thumb_down_outlined.svg");
    p.drawPixmap(QRect(-8, -8, 16, 16), SvgAssets::pixmap(asset, QSize(16, 16), devicePixelRatioF()));
}

// Acts on release and only inside the button, so a press can be called off by dragging away.
void ChatDislikeButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        return;
    }
    // A chat already disliked only gets the toast; onDislike is not called a second time and there
    // is no way back to undisliked here.
    if (isFilled()) {
        ToastUtil::showToast(QStringLiteral("您已踩过了"));
        return;
    }
    // Starting an animation that is already running does nothing, so it is stopped first to let a
    // quick second click replay the pulse.
    _bounce.stop();
    _bounce.start();
    if (_onDislike) {
        _onDislike();
    }
}

// ChatUserWidget

ChatUserWidget::ChatUserWidget(AssistantViewHosts hosts, const DialogueChat& chat,
                               const std::optional<AiAssistantTypeModel>& typeModel, QWidget* parent)
    : QWidget(parent), _hosts(std::move(hosts)), _typeModel(typeModel) {
    setObjectName(QStringLiteral("chatUserRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 0, 16, 0);
    column->setSpacing(8);
    // The options are no remove callback, no add callback and right alignment. The row is kept as
    // a plain QWidget pointer, and setChat casts it back, so _attachments must hold this type.
    auto* row = new ContentAnalysisRowWidget(_hosts, {{}, {}, true}, this);
    _attachments = row;
    column->addWidget(row);
    auto* bubbleRow = new QHBoxLayout;
    // The stretch in front takes the spare width and pushes the bubble to the right edge.
    bubbleRow->addStretch(1);
    _bubble = plainLabel(this);
    _bubble->setObjectName(QStringLiteral("questionBubble"));
    _bubble->setWordWrap(true);
    _bubble->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _bubble->setFont(Theme::current().font(16));
    // The selector matches the object name set above; the two must change together or the bubble
    // loses its padding and gradient.
    _bubble->setStyleSheet(
        QStringLiteral("#questionBubble{padding:10px 14px;border-radius:12px;border-top-right-radius:3px;"
                       "background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 %1,stop:1 %2);}")
            .arg(Theme::css(kBubbleStart), Theme::css(kBubbleEnd)));
    bubbleRow->addWidget(_bubble);
    column->addLayout(bubbleRow);
    // Has to come last, since setChat fills both the attachment row and the bubble.
    setChat(chat);
}

// Stores the chat and refills the row from it, and can be called again on a live row. Attachments
// are filtered first: the note that hostNoteUniqueId names for the type model is left out, the
// others keep their order.
void ChatUserWidget::setChat(const DialogueChat& chat) {
    _chat = chat;
    const std::optional<QString> host = hostNoteUniqueId(_typeModel);
    ContentAnalysiList shown;
    for (const ContentAnalysi& a : chat.contentAnalysis.value_or(ContentAnalysiList())) {
        // Both the type and the id must match, so a file with the same id as the host note stays.
        // Without a host id nothing is skipped.
        if (a.contentType.value_or(0) == content_type::kNote && host && a.contentId == host) {
            continue;
        }
        shown << a;
    }
    auto* row = static_cast<ContentAnalysisRowWidget*>(_attachments);
    row->setItems(shown);
    // Hiding an empty row also makes the column drop the 8 px spacing above the bubble.
    row->setVisible(!shown.isEmpty());
    _bubble->setText(chat.message.value_or(QString()));
}

QString ChatUserWidget::bubbleText() const {
    return _bubble->text();
}

// ChatSystemWidget

ChatSystemWidget::ChatSystemWidget(AssistantViewHosts hosts, AiAssistantLogic* logic, int index,
                                   QWidget* parent)
    : QWidget(parent), _hosts(std::move(hosts)), _logic(logic), _index(index) {
    // Creates the wait, error and answer boxes once; refresh() later switches between them by
    // visibility. Sources, actions and recommended questions are not made here but by their own
    // update methods, when the chat has them.
    setObjectName(QStringLiteral("chatSystemRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(0);
    const ThemeColors& c = Theme::current().colors;

    _wait = new QWidget(this);
    auto* waitRow = new QHBoxLayout(_wait);
    waitRow->setContentsMargins(0, 0, 0, 88);
    waitRow->setSpacing(4);
    waitRow->addWidget(new Spinner(14, c.brandGreen, _wait), 0, Qt::AlignTop);
    _waitText = plainLabel(_wait);
    _waitText->setObjectName(QStringLiteral("waitText"));
    _waitText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    waitRow->addWidget(_waitText, 1);
    column->addWidget(_wait);

    _error = new ClickableBox(this);
    _error->setObjectName(QStringLiteral("errorRow"));
    auto* errorRow = new QHBoxLayout(_error);
    errorRow->setContentsMargins(0, 0, 0, 5);
    errorRow->setSpacing(8);
    _errorText = plainLabel(_error);
    _errorText->setFont(Theme::current().font(14));
    setTextColor(_errorText, c.tertiaryText);
    errorRow->addWidget(_errorText);
    auto* divider = filledBox(c.divider, _error);
    divider->setFixedSize(1, 12);
    errorRow->addWidget(divider);
    auto* reset = plainLabel(_error);
    reset->setPixmap(
        SvgAssets::pixmap(QStringLiteral("assets/svg/ic_ai_reset.svg"), QSize(16, 16), devicePixelRatioF()));
    errorRow->addWidget(reset);
    errorRow->addStretch(1);
    // The index is read at the click, not when connecting, so a retry follows the row after
    // setIndex.
    connect(_error, &ClickableBox::clicked, this, [this] {
        if (_logic && _logic->aiAssistantAnswerLogic()) {
            _logic->aiAssistantAnswerLogic()->reloadChatMsg(_index);
        }
    });
    column->addWidget(_error);

    _answerBox = new QWidget(this);
    _answerLayout = new QVBoxLayout(_answerBox);
    _answerLayout->setContentsMargins(0, 0, 0, 0);
    _answerLayout->setSpacing(0);
    _reasoning = new QWidget(_answerBox);
    auto* reasoningColumn = new QVBoxLayout(_reasoning);
    reasoningColumn->setContentsMargins(0, 0, 0, 8);
    reasoningColumn->setSpacing(6);
    _reasoningHead = new ClickableBox(_reasoning);
    _reasoningHead->setObjectName(QStringLiteral("reasoningHeader"));
    auto* head = new QHBoxLayout(_reasoningHead);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(4);
    _reasoningSpinner = new Spinner(12, c.tertiaryText, _reasoningHead);
    head->addWidget(_reasoningSpinner);
    _reasoningTitle = plainLabel(_reasoningHead);
    _reasoningTitle->setFont(Theme::current().font(15));
    setTextColor(_reasoningTitle, c.tertiaryText);
    head->addWidget(_reasoningTitle);
    head->addStretch(1);
    auto* arrow = plainLabel(_reasoningHead);
    arrow->setPixmap(SvgAssets::pixmap(QStringLiteral("assets/svg/icon_arrow_bottom.svg"), QSize(14, 14),
                                       devicePixelRatioF()));
    head->addWidget(arrow);
    connect(_reasoningHead, &ClickableBox::clicked, this, [this] {
        if (!_logic || !_logic->aiAssistantAnswerLogic()) {
            return;
        }
        // Takes the model's own list by reference, so the logic is handed the stored element and
        // not the copy that chatModel() returns. The range check covers an index that the list has
        // since outgrown or lost.
        QList<DialogueChat>& rows = _logic->dialogueModel().chatList();
        if (_index >= 0 && _index < rows.size()) {
            _logic->aiAssistantAnswerLogic()->clickReasoningExpand(rows[_index]);
        }
    });
    reasoningColumn->addWidget(_reasoningHead);
    auto* body = new QWidget(_reasoning);
    body->setObjectName(QStringLiteral("reasoningBody"));
    // The thin grey rule on the body's left.
    auto* bodyRow = new QHBoxLayout(body);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    bodyRow->setSpacing(10);
    QWidget* rule = filledBox(c.divider, body);
    rule->setFixedWidth(1);
    bodyRow->addWidget(rule);
    auto* bodyColumn = new QVBoxLayout;
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyRow->addLayout(bodyColumn, 1);
    // The prefix and this widget's address make a text that differs between the row's two markdown
    // views and between rows alive at the same time.
    _reasoningFull = new AnswerMarkdownView(_hosts, QStringLiteral("reasoning|%1").arg(quintptr(this)), 15,
                                            c.tertiaryText, body);
    bodyColumn->addWidget(_reasoningFull);
    _reasoningShort = plainLabel(body);
    _reasoningShort->setObjectName(QStringLiteral("reasoningShort"));
    _reasoningShort->setFont(Theme::current().font(15));
    setTextColor(_reasoningShort, c.tertiaryText);
    _reasoningShort->setWordWrap(true);
    bodyColumn->addWidget(_reasoningShort);
    reasoningColumn->addWidget(body);
    _answerLayout->addWidget(_reasoning);

    _answer = new AnswerMarkdownView(_hosts, QStringLiteral("answer|%1").arg(quintptr(this)), 15,
                                     c.editorText, _answerBox);
    _answer->setObjectName(QStringLiteral("answerText"));
    _answer->onCitation = [this](const QString& text) { onCitation(text); };
    _answerLayout->addWidget(_answer);
    column->addWidget(_answerBox);

    if (_logic) {
        // The id of the last refresh counts too. When a chat gets a new id, rowId() already
        // returns the new one, and a signal that still carries the old id would otherwise miss
        // this row.
        connect(_logic, &AiAssistantLogic::rowChanged, this, [this](const QString& id) {
            if (id == rowId() || id == _boundId) {
                refresh();
            }
        });
        if (AiAssistantAnswerLogic* answers = _logic->aiAssistantAnswerLogic()) {
            connect(answers, &AiAssistantAnswerLogic::rowChanged, this, [this](const QString& id) {
                if (id == rowId()) {
                    refresh();
                }
            });
        }
    }
    // The first fill. It touches all the widgets built above, so it must stay at the end.
    refresh();
}

// Only stores the index and redraws nothing; the content changes at the next refresh().
void ChatSystemWidget::setIndex(int index) {
    _index = index;
}

// Returns a copy, so changes to it do not reach the model; code that must write goes through
// chatList(). Without logic, without a list or with an index out of range, the result is a default
// chat and callers need no check of their own.
DialogueChat ChatSystemWidget::chatModel() const {
    if (!_logic) {
        return {};
    }
    const DialogueDetailModel& d = _logic->dialogueModel();
    if (!d.list || _index < 0 || _index >= d.list->size()) {
        return {};
    }
    return d.list->at(_index);
}

int ChatSystemWidget::chatLength() const {
    return _logic ? _logic->dialogueModel().chatCount() : 0;
}

// Empty ids count as missing. With uniqueId "" and sourceUniqueId "s1" the result is "s1"; with
// neither, it is the wait tag, which is also what an out-of-range index yields.
QString ChatSystemWidget::rowId() const {
    const DialogueChat chat = chatModel();
    if (chat.uniqueId && !chat.uniqueId->isEmpty()) {
        return *chat.uniqueId;
    }
    if (chat.sourceUniqueId && !chat.sourceUniqueId->isEmpty()) {
        return *chat.sourceUniqueId;
    }
    return kWaitTag;
}

QWidget* ChatSystemWidget::reasoningHeaderBox() const {
    return _reasoningHead;
}

// Redraws the row from the model. Each state other than loading and error counts as an answer,
// including one that is still streaming.
void ChatSystemWidget::refresh() {
    const DialogueChat chat = chatModel();
    // Remembered before anything else, so that a later signal with this id still finds the row.
    _boundId = rowId();
    const QString kind = chat.state == ChatStateEnum::loading ? QStringLiteral("wait")
                         : chat.state == ChatStateEnum::error ? QStringLiteral("error")
                                                              : QStringLiteral("answer");
    _kind = kind;
    _wait->setVisible(kind == QLatin1String("wait"));
    _error->setVisible(kind == QLatin1String("error"));
    _answerBox->setVisible(kind == QLatin1String("answer"));
    const QString message = chat.message.value_or(QString());
    if (kind == QLatin1String("wait")) {
        _waitText->setText(message.isEmpty() ? QStringLiteral("正在思考中...") : message);
        // The placeholder is set at size 15, a message from the chat at 16.
        _waitText->setFont(Theme::current().font(message.isEmpty() ? 15 : 16));
        // Leaves the hidden answer box and its stamps untouched, so parts that are still current
        // are reused when the answer comes back.
        return;
    }
    if (kind == QLatin1String("error")) {
        _errorText->setText(message);
        return;
    }
    updateSources(chat);
    updateReasoning(chat);
    _answer->showMarkdown(message);
    buildActions(chat);
    // The row is the last one when the count equals its index plus one, such as index 4 of 5
    // chats; only then are questions offered.
    buildRecommends(chat, chatLength() == _index + 1);
    // The bottom margin is 20 + 22 = 42 while the answer streams and 5 + 22 = 27 otherwise.
    setContentsMargins(0, 0, 0, (chat.state == ChatStateEnum::answer ? 20 : 5) + 22);
}

// Rebuilds the source list only when its stamp changes, so the repeated refreshes of a streaming
// answer keep the same widget. The stamp covers the count, the open state and each source's url
// and block ids; a change in another field alone does not cause a rebuild.
void ChatSystemWidget::updateSources(const DialogueChat& chat) {
    const QList<Relate> relates = chat.relates.value_or(QList<Relate>());
    QStringList parts{QString::number(relates.size()), chat.isSourceExpanded ? "1" : "0"};
    for (const Relate& r : relates) {
        parts << r.url.value_or(QString()) << r.blockUniqueId.value_or(QString())
              << (r.block ? r.block->unique_id.value_or(QString()) : QString());
    }
    const QString stamp = stampOf(parts);
    if (stamp == _sourcesStamp) {
        return;
    }
    _sourcesStamp = stamp;
    // Deleting the widget also takes it out of the layout, and on the first pass the pointer is
    // null, which delete accepts.
    delete _sources;
    _sources = nullptr;
    if (relates.isEmpty()) {
        return;
    }
    _sources = new ChatSourceListWidget(
        _hosts, relates, chat.isSourceExpanded, [this](bool expanded) { setSourceExpanded(expanded); },
        _answerBox);
    // Position 0 keeps the sources above the reasoning, however late they arrive.
    _answerLayout->insertWidget(0, _sources);
}

// Called by the source list when it is opened or closed. It writes the state into the model, where
// it outlives this widget, and brings the stamp up to date so that the next refresh does not
// replace the list that has just toggled itself.
void ChatSystemWidget::setSourceExpanded(bool expanded) {
    if (!_logic) {
        return;
    }
    QList<DialogueChat>& rows = _logic->dialogueModel().chatList();
    if (_index >= 0 && _index < rows.size()) {
        rows[_index].isSourceExpanded = expanded;
        // The stamp follows, so that a rebuild keeps this list.
        _sourcesStamp.clear();
        // These parts must match those in updateSources in content and order. One source with url
        // "u" and no block, once opened, gives "1", "1", "u" and two empty parts in both places.
        QStringList parts{QString::number(rows[_index].relates.value_or(QList<Relate>()).size()),
                          expanded ? "1" : "0"};
        for (const Relate& r : rows[_index].relates.value_or(QList<Relate>())) {
            parts << r.url.value_or(QString()) << r.blockUniqueId.value_or(QString())
                  << (r.block ? r.block->unique_id.value_or(QString()) : QString());
        }
        _sourcesStamp = stampOf(parts);
    }
}

// Shows the reasoning above the answer. A finished chat without reasoning hides the whole block,
// while a streaming one keeps it, because the header doubles as the progress display until text
// arrives.
void ChatSystemWidget::updateReasoning(const DialogueChat& chat) {
    const QString reasoning = chat.reasoningContent.value_or(QString());
    const QString message = chat.message.value_or(QString());
    const bool streaming = chat.state == ChatStateEnum::answer;
    const bool streamingWithoutText = streaming && message.isEmpty();
    if (reasoning.isEmpty() && !streaming) {
        _reasoning->hide();
        return;
    }
    _reasoning->show();
    // Once a streaming answer has text but brought no reasoning, the header has nothing to report
    // and goes away.
    const bool headerShown = !(streaming && !message.isEmpty() && reasoning.isEmpty());
    _reasoningHead->setVisible(headerShown);
    _reasoningSpinner->setVisible(streamingWithoutText);
    // The seconds are shown as soon as there is text or the stream has ended; a missing time reads
    // as 0.
    _reasoningTitle->setText(
        streamingWithoutText ? QStringLiteral("思考中...")
                             : QStringLiteral("已深度思考（用时%1秒）").arg(chat.reasoningTime.value_or(0)));
    // A chat from history carries no stream flag: it opens collapsed.
    const bool expanded = chat.isUnfoldContent.value_or(false) || chat.isStopChatStream == false;
    // The full and the short view exclude each other, and both stay hidden while there is no
    // reasoning text.
    _reasoningFull->setVisible(expanded && !reasoning.isEmpty());
    _reasoningShort->setVisible(!expanded && !reasoning.isEmpty());
    if (expanded) {
        _reasoningFull->showMarkdown(reasoning);
    } else {
        // Two lines of the plain text; the rest is cut.
        QString shown = reasoning;
        // Line breaks become spaces, so that short paragraphs do not use up the two lines.
        shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // The height does the cutting, not the string: with a line spacing of 20 px the label
        // stops at 42 px.
        _reasoningShort->setMaximumHeight(QFontMetrics(_reasoningShort->font()).lineSpacing() * 2 + 2);
        _reasoningShort->setText(shown);
    }
}

// Builds the bar under a finished answer; in other states it is removed. The stamp holds whether
// there is text but not the text itself, which is enough because the handlers fetch the current
// chat when clicked.
void ChatSystemWidget::buildActions(const DialogueChat& chat) {
    const bool shown = chat.state == ChatStateEnum::normal;
    const QString message = chat.message.value_or(QString());
    const QString id = chat.uniqueId.value_or(QString());
    const QString stamp = stampOf({shown ? "1" : "0", message.isEmpty() ? "0" : "1", id});
    if (stamp == _actionsStamp) {
        return;
    }
    _actionsStamp = stamp;
    delete _actions;
    _actions = nullptr;
    if (!shown) {
        return;
    }
    _actions = new QWidget(_answerBox);
    _actions->setObjectName(QStringLiteral("answerActions"));
    auto* row = new QHBoxLayout(_actions);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(12);
    const ThemeColors& c = Theme::current().colors;
    // Shared click path of save, copy and reset. The callback goes through debouncerClick under
    // the button's key and runs only if that returns something to call. The keys name the action
    // and not the row.
    const auto run = [this](AiSystemFunEnum fun, const QString& key) {
        auto guarded = debouncerClick(
            [this, fun] {
                if (_logic && _logic->aiAssistantAnswerLogic()) {
                    _logic->aiAssistantAnswerLogic()->clickFun(fun, chatModel(), _index);
                }
            },
            key);
        if (guarded) {
            (*guarded)();
        }
    };
    // Saving and copying need text, so an empty answer gets neither of them, nor the divider.
    if (!message.isEmpty()) {
        auto* save = new ClickableBox(_actions);
        save->setObjectName(QStringLiteral("insert_note"));
        auto* saveRow = new QHBoxLayout(save);
        saveRow->setContentsMargins(0, 0, 0, 0);
        saveRow->setSpacing(4);
        auto* icon = plainLabel(save);
        icon->setPixmap(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_ai_insert_note.svg"), QSize(16, 16),
                                          devicePixelRatioF()));
        saveRow->addWidget(icon);
        QLabel* label = plainLabel(QStringLiteral("保存到笔记"), save);
        label->setFont(Theme::current().font(13));
        setTextColor(label, c.tertiaryText);
        saveRow->addWidget(label);
        connect(save, &ClickableBox::clicked, this,
                [run] { run(AiSystemFunEnum::insert_note, QStringLiteral("insert_note")); });
        row->addWidget(save);
        QWidget* divider = filledBox(c.divider, _actions);
        divider->setFixedSize(1, 12);
        row->addWidget(divider);
        auto* copy = new IconButton(QStringLiteral("assets/svg/ic_ai_copy.svg"), 16, _actions);
        copy->setObjectName(QStringLiteral("copy"));
        connect(copy, &IconButton::clicked, this,
                [run] { run(AiSystemFunEnum::copy, QStringLiteral("copy")); });
        row->addWidget(copy);
    }
    // A dislike is recorded by chat id, so a chat without one has no such button. Reset below
    // depends on neither text nor id.
    if (!id.isEmpty()) {
        auto* dislike = new ChatDislikeButton(
            id, _logic ? _logic->aiAssistantAnswerLogic() : nullptr,
            [this] {
                if (_logic && _logic->aiAssistantAnswerLogic()) {
                    (void)_logic->aiAssistantAnswerLogic()->clickDislike(chatModel());
                }
            },
            _actions);
        dislike->setObjectName(QStringLiteral("dislike"));
        row->addWidget(dislike);
    }
    auto* reset = new IconButton(QStringLiteral("assets/svg/ic_ai_reset.svg"), 16, _actions);
    reset->setObjectName(QStringLiteral("reset"));
    connect(reset, &IconButton::clicked, this,
            [run] { run(AiSystemFunEnum::reset, QStringLiteral("reset")); });
    row->addWidget(reset);
    row->addStretch(1);
    // The place is worked out from the answer view, because the sources may or may not stand above
    // it: the answer is at index 1 without them and 2 with them, so the bar goes to 2 or 3.
    _answerLayout->insertWidget(_answerLayout->indexOf(_answer) + 1, _actions);
}

// Looks a button up by object name: insert_note, copy, dislike or reset. The result is null when
// there is no bar or this chat lacks that button.
QWidget* ChatSystemWidget::action(const QString& name) const {
    return _actions ? _actions->findChild<QWidget*>(name) : nullptr;
}

// A row that is no longer the last is treated as having no questions, so its chips disappear at
// its next refresh.
void ChatSystemWidget::buildRecommends(const DialogueChat& chat, bool last) {
    const QStringList questions = last ? chat.recommendQuestions.value_or(QStringList()) : QStringList();
    const QString stamp = stampOf(questions);
    // The stamp alone is not enough: no questions and a single empty question both give an empty
    // stamp. Comparing whether the box exists with whether it is wanted tells them apart.
    if (stamp == _recommendsStamp && (_recommends != nullptr) == !questions.isEmpty()) {
        return;
    }
    _recommendsStamp = stamp;
    delete _recommends;
    _recommends = nullptr;
    if (questions.isEmpty()) {
        return;
    }
    _recommends = new QWidget(_answerBox);
    _recommends->setObjectName(QStringLiteral("recommendQuestions"));
    auto* column = new QVBoxLayout(_recommends);
    column->setContentsMargins(0, 20, 0, 0);
    column->setSpacing(4);
    for (const QString& q : questions) {
        auto* chip = new HintChip(q, _recommends);
        // The question is captured by value, since the handler runs long after the loop variable
        // is gone.
        connect(chip, &HintChip::clicked, this, [this, q] {
            if (_logic && _logic->aiAssistantAnswerLogic()) {
                _logic->aiAssistantAnswerLogic()->callWordClick(q);
            }
        });
        column->addWidget(chip, 0, Qt::AlignLeft);
    }
    // Appended at the end, while the action bar is inserted right after the answer, so the
    // questions stay below the bar whichever is rebuilt first.
    _answerLayout->addWidget(_recommends);
}

// The chips come in the order of the questions, as children are listed in the order they were
// created. The list is empty without a question box.
QList<QWidget*> ChatSystemWidget::recommendChips() const {
    QList<QWidget*> out;
    if (_recommends) {
        for (HintChip* c : _recommends->findChildren<HintChip*>()) {
            out << c;
        }
    }
    return out;
}

// Turns the text of a citation chip into its source number: " 3 " becomes 3. Text that is no
// number is passed on as -1, because toInt alone would return 0 and could not be told from a real
// "0".
void ChatSystemWidget::onCitation(const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    LogUtils::i(QStringLiteral("[AI助手] 引用 %1").arg(ok ? n : -1));
    if (_logic && _logic->aiAssistantAnswerLogic()) {
        _logic->aiAssistantAnswerLogic()->clickSourceConsult(chatModel(), ok ? n : -1);
    }
}

}  // namespace vorlen::assistant::ui
