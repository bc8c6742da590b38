/*
 * Shows how far the making of a summary has come, as three fixed steps that are completed, active
 * or pending. The constructor builds all the rows once, and setStage then restyles them through
 * sync without making new widgets. markerKey decides a step's state by comparing its index with
 * the stage's number, and sync derives the marker, title, description and card looks from that
 * key. The markers paint themselves from the state they are handed.
 */
#include "detail/ui/summary_progress_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::detail::ui {
namespace {

// A run of a step's description in UTF-8; `accent` picks the brand green over the muted text
// colour.
struct Piece {
    const char* text;
    bool accent;
};

// Indexed by step like the descriptions below, so the two must keep the same order and count.
const char* const kTitles[3] = {"梳理主题与提取结论", "整理行动清单与核心事项", "生成可交付的总结"};

// `index` must be 0 to 2. The texts are built once, but the colours are written into the HTML and
// so are those of the theme at the time of the call.
QString description(int index) {
    static const QList<QList<Piece>> pieces{
        {{"正在自动", false},
         {" 区分发言人", true},
         {"，匹配", false},
         {" 行业热词", true},
         {"，生成结论要点", false}},
        {{"正在整理", false},
         {" 待办事项", true},
         {"与任务清单，", false},
         {" 识别责任人", true},
         {"、时间节点和风险", false}},
        {{"一份可", false}, {" 直接交付", true}, {"给领导的纪要即将生成", false}},
    };
    const Theme& theme = Theme::current();
    QString html;
    for (const Piece& p : pieces[index]) {
        const QColor colour = p.accent ? theme.colors.brandGreen : theme.colors.menuMutedText;
        // Both values go through one `arg` call, so a percent sign followed by a digit in the text
        // would not be taken for a placeholder.
        html += QStringLiteral("<span style=\"color:%1\">%2</span>")
                    .arg(colour.name(), QString::fromUtf8(p.text).toHtmlEscaped());
    }
    return html;
}

}  // namespace

SummaryStepMarker::SummaryStepMarker(int number, QWidget* parent) : QWidget(parent), _number(number) {
    setFixedSize(20, 20);
}

// Repaints just on a real change, so sync can hand over the state of all three markers each time.
void SummaryStepMarker::setState(State state) {
    if (_state != state) {
        _state = state;
        update();
    }
}

void SummaryStepMarker::paintEvent(QPaintEvent*) {
    const Theme& theme = Theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    switch (_state) {
        case State::completed: {
            p.setPen(Qt::NoPen);
            p.setBrush(theme.colors.brandGreen);
            p.drawEllipse(box);
            // The white check of the icon table, 14 px, centred. Its strokes are a hair wide at
            // that size and fade into the green; a second copy a pixel lower makes them read.
            const QRect check(3, 3, 14, 14);
            const QPixmap mark = SvgAssets::pixmap(QStringLiteral("assets/svg/ic_summary_step_done.svg"),
                                                   check.size(), devicePixelRatioF(), theme.colors.onDark);
            // The copies land at y 2 and y 3 and overlap, thickening the strokes downwards by a
            // pixel.
            p.drawPixmap(check.adjusted(0, -1, 0, -1), mark);
            p.drawPixmap(check, mark);
            break;
        }
        case State::active:
            p.setPen(QPen(theme.colors.brandGreen, 2));
            p.setBrush(theme.colors.surface);
            // A pen is centred on its outline, so the 2 px ring is drawn 1 px inside the box to
            // keep its outer half from being cut off. The pending ring below is inset by 0.5 for
            // its 1 px pen.
            p.drawEllipse(box.adjusted(1, 1, -1, -1));
            p.setPen(Qt::NoPen);
            p.setBrush(theme.colors.brandGreen);
            // The 4s are radii: a dot 8 px wide in the middle of the 20 px marker.
            p.drawEllipse(box.center(), 4, 4);
            break;
        case State::pending:
            p.setPen(QPen(theme.colors.iconGrey, 1));
            p.setBrush(theme.colors.surface);
            p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
            p.setPen(theme.colors.iconGrey);
            p.setFont(theme.font(11));
            p.drawText(rect(), Qt::AlignCenter, QString::number(_number));
            break;
    }
}

// With stage number 1 the keys are completed_0, active_1 and inactive_2. A number above 2 would
// make all three steps completed.
QString SummaryProgressTab::markerKey(int index, notes::SummaryProgressStage stage) {
    const int current = static_cast<int>(stage);
    if (index < current) {
        return QStringLiteral("completed_%1").arg(index);
    }
    return index == current ? QStringLiteral("active_%1").arg(index)
                            : QStringLiteral("inactive_%1").arg(index);
}

SummaryProgressTab::SummaryProgressTab(QWidget* parent) : QWidget(parent) {
    const Theme& theme = Theme::current();
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("summary_progress_content"));
    content->setMaximumWidth(420);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    QLabel* heading = plainLabel(QStringLiteral("正在提炼这段录音..."), content);
    heading->setFont(theme.font(18, true));
    column->addWidget(heading);
    column->addSpacing(8);
    QLabel* line = plainLabel(QStringLiteral("录音内容正在处理中，AI 正在继续整理总结。"), content);
    line->setFont(theme.font(14));
    column->addWidget(line);
    column->addSpacing(16);
    for (int i = 0; i < 3; ++i) {
        Step& step = _steps[i];
        auto* row = new QHBoxLayout;
        step.marker = new SummaryStepMarker(i + 1, content);
        row->addWidget(step.marker, 0, Qt::AlignTop);
        step.card = new QWidget(content);
        // The name is the selector of the card's style sheet in sync, so it must differ per card
        // and stay set before sync runs.
        step.card->setObjectName(QStringLiteral("summary_progress_card_%1").arg(i));
        // Has the plain widget paint the background and border its style sheet gives it.
        step.card->setAttribute(Qt::WA_StyledBackground);
        auto* cardColumn = new QVBoxLayout(step.card);
        cardColumn->setContentsMargins(14, 10, 14, 10);
        step.title = plainLabel(QString::fromUtf8(kTitles[i]), step.card);
        step.title->setFont(theme.font(16, true));
        step.description = richLabel(description(i), step.card);
        step.description->setFont(theme.font(13));
        step.description->setWordWrap(true);
        cardColumn->addWidget(step.title);
        cardColumn->addWidget(step.description);
        row->addWidget(step.card, 1);
        column->addLayout(row);
        // The gap goes between steps, not after the last, which has its own spacing below.
        if (i < 2) {
            column->addSpacing(26);
        }
    }
    column->addSpacing(30);
    QLabel* leave = plainLabel(QStringLiteral("* 可以离开当前页面，任务会在后台继续"), content);
    leave->setFont(theme.font(12));
    leave->setAlignment(Qt::AlignCenter);
    column->addWidget(leave);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 28);
    outer->addWidget(content, 0, Qt::AlignTop | Qt::AlignLeft);
    outer->addStretch(1);
    // Must come after the loop, since sync uses the widgets of every step. It is also what shows
    // the initial stage: setStage does nothing when given the stage already held.
    sync();
}

void SummaryProgressTab::setStage(notes::SummaryProgressStage stage) {
    if (_stage != stage) {
        _stage = stage;
        sync();
    }
}

void SummaryProgressTab::sync() {
    const Theme& theme = Theme::current();
    for (int i = 0; i < 3; ++i) {
        Step& step = _steps[i];
        const QString key = markerKey(i, _stage);
        // Matched from the start of the key, so "inactive_2" does not count as active although it
        // contains the word.
        const bool active = key.startsWith(QStringLiteral("active"));
        const bool completed = key.startsWith(QStringLiteral("completed"));
        // The marker's object name changes with the stage, so finding one by name also tells its
        // state.
        step.marker->setObjectName(key);
        step.marker->setState(completed ? SummaryStepMarker::State::completed
                              : active  ? SummaryStepMarker::State::active
                                        : SummaryStepMarker::State::pending);
        step.title->setStyleSheet(
            QStringLiteral("color:%1;")
                .arg(completed || active ? theme.colors.primaryText.name() : theme.colors.iconGrey.name()));
        step.description->setVisible(active);
        // The active card is taller to make room for its description, which is hidden in the other
        // two states.
        step.card->setFixedHeight(active ? 88 : 46);
        // The arguments go by number, not by place: %2 is the border colour and %3 the background.
        // The id selector keeps the border off the labels inside the card.
        step.card->setStyleSheet(QStringLiteral("#%1{background:%3;border-radius:16px;border:1px solid %2;}")
                                     .arg(step.card->objectName(),
                                          (active ? theme.colors.paleGreen : theme.colors.lightGreen).name(),
                                          Theme::css(theme.colors.surface)));
    }
}

}  // namespace vorlen::detail::ui
