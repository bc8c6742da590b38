/*
 * Shows a note's question points as one page of a stack: a busy indicator, a rich text view, a
 * list of entries or an empty notice with a fetch button. The logic object holds the data; its
 * signals lead to sync(), which works out the state anew, fills the page that needs it and brings
 * it to the front. The chosen state is kept, because copying falls back to the list's text only
 * while the list is shown. Pages are built once in the constructor, while the list's entries are
 * rebuilt at every fill.
 */
#include "detail/ui/qa_tab.h"

#include <QBasicTimer>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "controls/ui/build_text.h"
#include "detail/note_detail_logic.h"
#include "detail/ui/summary_text_view.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::detail::ui {
namespace {

const QColor kQuestion(0x17, 0x18, 0x18);
const QColor kAnswer(0x7C, 0x82, 0x8D);
const QColor kHint(0xA3, 0xA8, 0xB0);

/// The green circular indicator of the loading states, 24 px with a thin stroke; it turns only
/// while shown.
class ProgressRing final : public QWidget {
public:
    explicit ProgressRing(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("qaProgress"));
        setFixedSize(24, 24);
    }

protected:
    // The stack hides the busy page when another comes to the front, which stops the timer. At 8
    // degrees every 16 ms a turn takes 45 ticks, about 0.7 s.
    void showEvent(QShowEvent*) override { _timer.start(16, this); }
    void hideEvent(QHideEvent*) override { _timer.stop(); }
    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() == _timer.timerId()) {
            _angle = (_angle + 8) % 360;
            update();
        }
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Theme::current().colors.brandGreen, 2, Qt::SolidLine, Qt::RoundCap));
        // Angles count in sixteenths of a degree and grow anticlockwise, so the negated start
        // turns the arc clockwise. The span of 270 leaves a quarter open, and the inset of 2 keeps
        // the stroke inside the widget.
        p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -_angle * 16, 270 * 16);
    }

private:
    QBasicTimer _timer;
    int _angle = 0;
};

/// "要点" + n on a faint green chip, its text in a green gradient.
class PointChip final : public QWidget {
public:
    PointChip(int n, QWidget* parent) : QWidget(parent), _text(QStringLiteral("要点%1").arg(n)) {
        setObjectName(QStringLiteral("qaPointChip"));
        setAccessibleName(_text);
        QFont f = Theme::current().font(14);
        f.setWeight(QFont::DemiBold);
        _font = f;
        const QFontMetrics m(f);
        // The size is fixed once from the text: 8 px of room on the left and right, 3 px above and
        // below. A longer number such as 10 widens the chip.
        setFixedSize(m.horizontalAdvance(_text) + 16, m.height() + 6);
    }
    [[nodiscard]] QString text() const { return _text; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // As a QRectF its right and bottom are the true edges; those of a QRect would lie one
        // pixel short.
        const QRectF r = rect();
        // Top-left and bottom-right corners 10 px, the other two 2 px.
        QPainterPath chip;
        chip.moveTo(r.left() + 10, r.top());
        chip.lineTo(r.right() - 2, r.top());
        chip.quadTo(r.right(), r.top(), r.right(), r.top() + 2);
        chip.lineTo(r.right(), r.bottom() - 10);
        chip.quadTo(r.right(), r.bottom(), r.right() - 10, r.bottom());
        chip.lineTo(r.left() + 2, r.bottom());
        chip.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - 2);
        chip.lineTo(r.left(), r.top() + 10);
        chip.quadTo(r.left(), r.top(), r.left() + 10, r.top());
        QLinearGradient back(r.topLeft(), r.topRight());
        back.setColorAt(0, Theme::current().colors.qaChipGroundFrom);
        back.setColorAt(1, Theme::current().colors.qaChipGroundTo);
        p.fillPath(chip, back);
        QLinearGradient ink(r.topLeft(), r.topRight());
        ink.setColorAt(0, Theme::current().colors.qaChipTextFrom);
        ink.setColorAt(1, Theme::current().colors.qaChipTextTo);
        p.setFont(_font);
        // Text is drawn with the pen, so the gradient has to be the pen's brush to colour the
        // letters.
        p.setPen(QPen(QBrush(ink), 1));
        p.drawText(r, Qt::AlignCenter, _text);
    }

private:
    QString _text;
    QFont _font;
};

QPushButton* copyButton(int px, QWidget* parent) {
    const Theme& theme = Theme::current();
    auto* copy = new QPushButton(QStringLiteral("全文复制"), parent);
    copy->setObjectName(QStringLiteral("qaCopy"));
    copy->setFlat(true);
    copy->setCursor(Qt::PointingHandCursor);
    copy->setFont(theme.font(px));
    // With no parent given, the icon is made at a ratio of 1.
    copy->setIcon(QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_copy.svg"), QSize(px, px),
                                          parent ? parent->devicePixelRatioF() : 1.0, kAnswer)));
    copy->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;border:none;background:transparent;}").arg(kAnswer.name()));
    return copy;
}

}  // namespace

// The order of the checks decides. Loading wins over points that are already there, and a failed
// load gives the empty page even if older points remain. Status 1 is generating; status 2 needs
// some content, so status 2 with no overview, no Markdown and no list entries ends as empty, as
// does any other status.
QATab::Shown QATab::stateFor(const NoteDetailLogic& logic) {
    if (logic.isQALoading()) {
        return Shown::loading;
    }
    const auto& points = logic.qaPoints();
    if (logic.qaLoadFailed() || !points) {
        return Shown::empty;
    }
    if (points->status == 1) {
        return Shown::generating;
    }
    // Comes before the list check: points with both Markdown and list entries show as rich text.
    if (points->status == 2 && (points->hasOverview() || points->hasMarkdown())) {
        return Shown::markdown;
    }
    if (points->status == 2 && !points->list.isEmpty()) {
        return Shown::list;
    }
    return Shown::empty;
}

QATab::QATab(NoteDetailLogic* logic, editor::CachedNoteDocuments& documents,
             controls::ReadOnlySelectionCoordinator& selection, QWidget* parent)
    : QWidget(parent), _logic(logic) {
    setObjectName(QStringLiteral("qaTab"));
    // Without a logic object no page, stack or connection is made, and the tab stays a bare
    // widget. The later methods use the logic and the pages unchecked, so they rely on this not
    // having happened.
    if (!_logic) {
        return;
    }
    const Theme& theme = Theme::current();
    _stack = new QStackedLayout(this);

    // Loading and generating: the indicator over its text, centred.
    _busyPage = new QWidget(this);
    auto* busyColumn = new QVBoxLayout(_busyPage);
    busyColumn->addStretch(1);
    busyColumn->addWidget(new ProgressRing(_busyPage), 0, Qt::AlignHCenter);
    busyColumn->addSpacing(16);
    _busy = plainLabel(_busyPage);
    _busy->setObjectName(QStringLiteral("qaBusy"));
    _busy->setAlignment(Qt::AlignCenter);
    _busy->setFont(theme.font(16));
    _busy->setStyleSheet(QStringLiteral("color:%1;").arg(kHint.name()));
    busyColumn->addWidget(_busy);
    busyColumn->addStretch(1);
    _stack->addWidget(_busyPage);

    // The Markdown view: the points' content as read-only rich text, "全文复制" at its top right.
    _markdown = new SummaryTextView(documents, selection, this);
    _markdown->setObjectName(QStringLiteral("qaMarkdown"));
    _markdown->text()->setObjectName(QStringLiteral("qaMarkdownText"));
    QPushButton* copy = copyButton(14, nullptr);
    connect(copy, &QPushButton::clicked, this, &QATab::copyAll);
    _markdown->setTopRight(copy);
    _markdown->setBottomSpace(120);
    _stack->addWidget(_markdown);

    // The point list.
    _list = new QScrollArea(this);
    _list->setObjectName(QStringLiteral("qaList"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setWidgetResizable(true);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* body = new QWidget(_list);
    _entries = new QVBoxLayout(body);
    _entries->setContentsMargins(0, 0, 0, 120);
    _entries->setSpacing(0);
    _list->setWidget(body);
    _stack->addWidget(_list);

    _emptyPage = new QWidget(this);
    auto* emptyColumn = new QVBoxLayout(_emptyPage);
    // The spare height is shared 7 to 13, which puts the text above the middle: of 400 px left
    // over, 140 go above and 260 below.
    emptyColumn->addStretch(7);
    QLabel* none = plainLabel(QStringLiteral("暂无要点内容"), _emptyPage);
    none->setAlignment(Qt::AlignCenter);
    none->setFont(theme.font(16));
    none->setStyleSheet(QStringLiteral("color:%1;").arg(kHint.name()));
    emptyColumn->addWidget(none);
    auto* fetch = new QPushButton(QStringLiteral("点击获取"), _emptyPage);
    fetch->setObjectName(QStringLiteral("qaFetch"));
    fetch->setFlat(true);
    fetch->setCursor(Qt::PointingHandCursor);
    fetch->setFont(theme.font(14));
    fetch->setIcon(QIcon(SvgAssets::pixmap(QStringLiteral("assets/images/ic_qa_refresh.png"), QSize(16, 16),
                                           devicePixelRatioF(), theme.colors.brandGreen)));
    fetch->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;background:transparent;}")
                             .arg(theme.colors.brandGreen.name()));
    // The click only asks for the points. The page changes when the logic signals and sync() runs.
    connect(fetch, &QPushButton::clicked, this, [this] {
        if (_logic) {
            (void)UserActionManager::instance().sendAction(QStringLiteral("1272"));
            (void)_logic->retryLoadQAPoints();
        }
    });
    emptyColumn->addWidget(fetch, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(13);
    _stack->addWidget(_emptyPage);

    connect(_logic, &NoteDetailLogic::qaChanged, this, &QATab::sync);
    // The signal names the part that was refreshed; other parts leave this tab alone.
    connect(_logic, &NoteDetailLogic::refreshed, this, [this](const QString& part) {
        if (part == QStringLiteral("QAMarkdownWidget")) {
            sync();
        }
    });
    // Runs last, when every page exists. Until a sync the stack would show the page added first,
    // the busy one.
    sync();
}

// May be called at any time and any number of times, as nothing depends on the former state. Each
// page is filled before it comes to the front.
void QATab::sync() {
    _shown = stateFor(*_logic);
    switch (_shown) {
        case Shown::loading:
        case Shown::generating:
            _busy->setText(_shown == Shown::loading ? QStringLiteral("加载问答要点中...")
                                                    : QStringLiteral("正在生成问答要点..."));
            _stack->setCurrentWidget(_busyPage);
            break;
        case Shown::markdown: {
            const auto& note = _logic->contentBean();
            const QString uid = note ? note->unique_id.value_or(QString()) : QString();
            const ContentList& ops = _logic->qaContentOps();
            if (ops.isEmpty()) {
                // Converted after the answer: the text comes with "QAMarkdownWidget".
                _markdown->showNotice(QString());
            } else {
                // A new conversion is a new text: its document is built anew.
                if (ops != _shownOps) {
                    // Signals can repeat with the same operations; the revision then stays as it
                    // is, and only a differing list raises it. The list is remembered for the next
                    // comparison.
                    _shownOps = ops;
                    ++_revision;
                }
                _markdown->showContent(
                    ops,
                    controls::BuildText::Note{uid + QStringLiteral("_qa"),
                                              note ? note->id.value_or(QString()) : QString(), _revision},
                    false, false);
            }
            _stack->setCurrentWidget(_markdown);
            break;
        }
        case Shown::list:
            // Builds all entries again, even if the points are the same, so a text selection in an
            // answer does not outlive a sync.
            fillList();
            _stack->setCurrentWidget(_list);
            break;
        case Shown::empty:
            _stack->setCurrentWidget(_emptyPage);
            break;
    }
}

void QATab::fillList() {
    // Taking an item from the layout does not delete its widget, so both are deleted here. The
    // closing stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* item = _entries->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget* body = _list->widget();
    const QList<QAPointModel> points = _logic->qaPoints() ? _logic->qaPoints()->list : QList<QAPointModel>();
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (i > 0) {
            auto* line = new QWidget(body);
            line->setFixedHeight(1);
            line->setStyleSheet(
                QStringLiteral("background:%1;").arg(Theme::css(Theme::current().colors.controlBorder)));
            _entries->addWidget(line);
        }
        auto* entry = new QWidget(body);
        entry->setObjectName(QStringLiteral("qaPoint_%1").arg(i));
        auto* column = new QVBoxLayout(entry);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(0);
        auto* head = new QHBoxLayout;
        head->addWidget(new PointChip(int(i) + 1, entry));
        head->addStretch(1);
        // One button is enough, as it copies every point and not just this entry.
        if (i == 0) {
            QPushButton* copy = copyButton(12, entry);
            connect(copy, &QPushButton::clicked, this, &QATab::copyAll);
            head->addWidget(copy);
        }
        column->addLayout(head);
        column->addSpacing(12);
        QLabel* question = plainLabel(points[i].question, entry);
        question->setObjectName(QStringLiteral("qaQuestion"));
        QFont qf = Theme::current().font(14);
        qf.setWeight(QFont::DemiBold);
        question->setFont(qf);
        question->setWordWrap(true);
        question->setStyleSheet(QStringLiteral("color:%1;").arg(kQuestion.name()));
        column->addWidget(question);
        column->addSpacing(8);
        // The answer reads at 1.7 lines and can be selected.
        QLabel* answer =
            richLabel(QStringLiteral("<p style=\"line-height:170%\">%1</p>")
                          .arg(points[i].answer.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"))),
                      entry);
        // The answer is escaped before its newlines become break tags; the other way round those
        // tags would be escaped too and show as text. An answer such as "1 < 2" thus reads as
        // written.
        answer->setObjectName(QStringLiteral("qaAnswer"));
        answer->setFont(Theme::current().font(14));
        answer->setWordWrap(true);
        answer->setTextInteractionFlags(Qt::TextSelectableByMouse);
        answer->setStyleSheet(QStringLiteral("color:%1;").arg(kAnswer.name()));
        // The label's own text is markup by now; the property keeps the answer as it came.
        answer->setProperty("plainAnswer", points[i].answer);
        column->addWidget(answer);
        _entries->addWidget(entry);
    }
    // Takes up the height left over, so that a few short entries stay together at the top.
    _entries->addStretch(1);
}

// Numbers the points from 1 like the chips. Two points give "要点1", question, answer, a blank line,
// then "要点2" and its lines; trimming drops the blank line after the last. No points give an empty
// string.
QString QATab::listText() const {
    QString text;
    int n = 1;
    if (const auto& points = _logic->qaPoints()) {
        for (const QAPointModel& p : points->list) {
            // Question and answer go in with one call, so a "%3" inside a question stays as it is
            // and is not replaced by the answer.
            text += QStringLiteral("要点%1\n%2\n%3\n\n").arg(n++).arg(p.question, p.answer);
        }
    }
    return text.trimmed();
}

// Serves the copy buttons of both pages. The logic's Markdown text comes first, whichever page is
// shown. If that is empty on the rich text page, there is no fallback and the notice appears.
void QATab::copyAll() {
    QString text = _logic->qaMarkdownText();
    if (text.isEmpty() && _shown == Shown::list) {
        // The list has neither overview nor Markdown: its questions and answers are copied.
        text = listText();
    }
    // Blanks alone are no content: nothing goes to the clipboard as if copied.
    if (text.trimmed().isEmpty()) {
        ToastUtil::showToast(QStringLiteral("暂无内容可复制"));
        return;
    }
    (void)UserActionManager::instance().sendAction(QStringLiteral("1124"));
    // The text goes out untrimmed; trimming above served only the check.
    QGuiApplication::clipboard()->setText(text);
    ToastUtil::showToast(QStringLiteral("已复制全文"));
}

}  // namespace vorlen::detail::ui
