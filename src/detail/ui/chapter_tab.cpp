/*
 * Shows a note's chapters in a scrolling column that is emptied and filled anew whenever the
 * controller reports new chapters or a new play state. A rebuild takes the chapter list, the
 * summary type and the play position from the controller and copies what a row needs into its
 * click handlers. Clicks go back to the controller, whose signals bring the next rebuild, so no
 * row is ever updated in place.
 */
#include "detail/ui/chapter_tab.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "detail/note_detail_logic.h"
#include "detail/ui/play_marks.h"
#include "foundation/date_format_util.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::detail::ui {

ChapterTab::ChapterTab(NoteDetailLogic* logic, QWidget* parent) : QWidget(parent), _logic(logic) {
    setObjectName(QStringLiteral("chaptersTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    _column = new QVBoxLayout(body);
    _column->setContentsMargins(16, 8, 16, 130);
    scroll->setWidget(body);
    outer->addWidget(scroll);
    if (_logic) {
        connect(_logic, &NoteDetailLogic::chaptersChanged, this, &ChapterTab::rebuild);
        connect(_logic, &NoteDetailLogic::playStateChanged, this, &ChapterTab::rebuild);
    }
    // The first fill does not wait for a signal; without a controller it leaves the placeholder.
    rebuild();
}

void ChapterTab::rebuild() {
    // Later: a row's own click may be what rebuilds the list.
    while (QLayoutItem* item = _column->takeAt(0)) {
        // The closing stretch is an item without a widget, so the pointer can be null here.
        if (QWidget* w = item->widget()) {
            // Deferred deletion keeps the old widget a child of the body until the event loop
            // runs; unhidden, it would show among the new rows until then.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the item to the caller, and deleting it does not delete its widget.
        delete item;
    }
    QWidget* body = _column->parentWidget();
    const auto& data = _logic ? _logic->chapterData() : std::nullopt;
    if (!data || data->chaptersData.isEmpty()) {
        QLabel* none = plainLabel(QStringLiteral("暂无章节数据"), body);
        none->setAlignment(Qt::AlignCenter);
        // The stretch gives the label the whole free height, so the text is centred in both
        // directions.
        _column->addWidget(none, 1);
        return;
    }
    const bool audio = _logic->summaryType() == SummaryType::audio;
    qint64 p = _logic->currentPlaySeconds();
    // A position at the very end while playing counts as 0: at 90 of 90 seconds a chapter starting
    // at 0 is the current one, not the last.
    if (p == _logic->audioDuration() && _logic->isPlaying()) {
        p = 0;
    }
    const QList<ChapterDataItem> chapters = data->chaptersData;
    for (qsizetype i = 0; i < chapters.size(); ++i) {
        const ChapterDataItem c = chapters[i];
        // Chapter bounds are milliseconds, the position whole seconds: 30000 to 60000 holds
        // position 45. Position 0 without playback means nothing was started, so no chapter is
        // current.
        const bool current = !(p == 0 && !_logic->isPlaying()) &&
                             static_cast<double>(c.start) / 1000.0 <= p &&
                             p <= static_cast<double>(c.end) / 1000.0;
        auto* rowWidget = new QWidget(body);
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        auto* time = new QPushButton(formatMS(std::chrono::milliseconds(c.start)), rowWidget);
        time->setObjectName(QStringLiteral("chapterTime_%1").arg(i));
        if (audio) {
            // The green mark after the time: pause for the chapter that plays, else play.
            time->setIcon(QIcon(playMark(current && _logic->isPlaying(), 14,
                                         Theme::current().colors.brandGreen, time->devicePixelRatioF())));
            time->setIconSize(QSize(14, 14));
            // A button puts its icon before the text; the reversed direction moves it behind.
            time->setLayoutDirection(Qt::RightToLeft);
        }
        time->setFlat(true);
        time->setCursor(Qt::PointingHandCursor);
        time->setStyleSheet(QStringLiteral("color:%1;text-decoration:underline;")
                                .arg(Theme::current().colors.brandGreen.name()));
        // The chapter and its state are captured by value, since the locals end with this method.
        // A changed play state replaces the row together with its handler.
        connect(time, &QPushButton::clicked, this, [this, c, current, audio] {
            if (!_logic || !audio) {
                return;
            }
            // The chapter that was current when the row was built toggles play and pause; another
            // one is started from its beginning, 12700 ms giving second 12.
            if (current) {
                QCoro::connect(_logic->togglePlayPause(), this, [] {});
            } else {
                // The tab cuts the start to whole seconds (the outlines round it).
                _logic->playFromTimestamp(c.start / 1000);
            }
        });
        row->addWidget(time);
        row->addStretch(1);
        auto* copy = new QPushButton(i == 0 ? QStringLiteral("全文复制") : QStringLiteral("复制"), rowWidget);
        copy->setObjectName(QStringLiteral("chapterCopy_%1").arg(i));
        copy->setFlat(true);
        copy->setCursor(Qt::PointingHandCursor);
        connect(copy, &QPushButton::clicked, this, [this, c, i] {
            if (!_logic) {
                return;
            }
            // The first row's button stands for the whole list; the others put only their own
            // headline and summary on the clipboard.
            if (i == 0) {
                _logic->copyChapters();
            } else {
                QGuiApplication::clipboard()->setText(c.headline + u'\n' + c.summary);
                ToastUtil::showToast(QStringLiteral("已复制"));
            }
        });
        row->addWidget(copy);
        _column->addWidget(rowWidget);
        QLabel* headline = plainLabel(c.headline, body);
        headline->setFont(Theme::current().font(15, true));
        headline->setWordWrap(true);
        headline->setTextInteractionFlags(Qt::TextSelectableByMouse);
        _column->addWidget(headline);
        QLabel* summary = plainLabel(c.summary, body);
        summary->setWordWrap(true);
        summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
        summary->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::current().colors.secondaryText.name()));
        _column->addWidget(summary);
    }
    // Takes up the spare height, so that a few chapters stay together at the top.
    _column->addStretch(1);
}

}  // namespace vorlen::detail::ui
