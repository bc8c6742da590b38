/*
 * Shows the recording page over the main window: live transcript and recording panel on the left,
 * key points and hot words on the right. Controller updates go through `rebuildTranscript` to
 * `updateTranscript`, which rewrites just the rows that differ from what they showed last. The
 * geometry runs through `relayout`, called on resizes of the page or the main window and on ratio
 * changes; it picks the narrow or the wide form and sets the left pane's width. Dragging the
 * divider only changes the ratio in the logic object, whose signal leads back to `relayout`.
 */
#include "voice/ui/recording_summary_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "controls/ui/tooltips.h"
#include "foundation/date_format_util.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "voice/append_info_widget_helper.h"
#include "voice/global_ai_voice_manager.h"
#include "voice/recording_summary_logic.h"
#include "voice/sound_record_controller.h"
#include "voice/ui/append_info_widget.h"
#include "voice/ui/live_transcript_view.h"
#include "voice/ui/sound_record_widget.h"

namespace vorlen::voice::ui {

// The half of the day is written before a 24-hour hour: 11:30 gives "上午11:30" and 12:05 gives
// "下午12:05". Just the minute is padded, so five past nine reads "上午9:05".
QString RecordingSummaryPage::curTime(const QDateTime& at) {
    const QTime t = at.time();
    return QStringLiteral("%1年%2月%3日 %4%5:%6")
        .arg(at.date().year())
        .arg(at.date().month())
        .arg(at.date().day())
        .arg(t.hour() > 11 ? QStringLiteral("下午") : QStringLiteral("上午"))
        .arg(t.hour())
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

RecordingSummaryPage::RecordingSummaryPage(GlobalAiVoiceManager& manager, SoundRecordController& controller,
                                           AppendInfoWidgetHelper* keyPoints, RecordingSummaryLogic* logic,
                                           QWidget* parent, const HotWordTab& hotWords)
    : QDialog(parent, Qt::FramelessWindowHint),
      _controller(&controller),
      _keyPoints(keyPoints),
      _logic(logic) {
    setObjectName(QStringLiteral("recordingSummaryPage"));
    // Lets the main window show through the scrim that `paintEvent` fills.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    if (parent) {
        // The dialog is a window of its own, so its geometry is in screen coordinates and the
        // parent's corner has to be mapped.
        setGeometry(QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size()));
    }
    auto* outer = new QVBoxLayout(this);
    // These margins are the strip around the card where a click closes the page, see
    // `mousePressEvent`.
    outer->setContentsMargins(40, 50, 40, 50);
    _card = new QWidget(this);
    _card->setObjectName(QStringLiteral("recordingSummaryCard"));
    _card->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background and the rounded corners on the card; a bare rule would
    // pass to its child widgets too.
    _card->setStyleSheet(QStringLiteral("#recordingSummaryCard { background: %1; border-radius: 12px; }")
                             .arg(Theme::css(Theme::current().colors.surface)));
    outer->addWidget(_card);
    auto* column = new QVBoxLayout(_card);
    column->setContentsMargins(0, 12, 0, 0);
    auto* title = new QHBoxLayout;
    title->setContentsMargins(20, 0, 16, 8);
    auto* texts = new QVBoxLayout;
    QLabel* heading = plainLabel(QStringLiteral("新录音总结"), _card);
    heading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    texts->addWidget(heading);
    QLabel* time = plainLabel(curTime(QDateTime::currentDateTime()), _card);
    time->setObjectName(QStringLiteral("recordingTitleTime"));
    time->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(Theme::css(Theme::current().colors.voiceHintText)));
    texts->addWidget(time);
    title->addLayout(texts);
    title->addStretch(1);
    auto* packUp = new QToolButton(_card);
    packUp->setObjectName(QStringLiteral("recordingPackUp"));
    // A picture with its tip; the name stays for readers of the screen.
    packUp->setIcon(QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_recording_pack_up.svg"),
                                            QSize(20, 20), devicePixelRatioF())));
    packUp->setIconSize(QSize(20, 20));
    packUp->setFixedSize(28, 28);
    packUp->setToolButtonStyle(Qt::ToolButtonIconOnly);
    packUp->setAccessibleName(QStringLiteral("悬浮录音"));
    new controls::CustomTooltip(packUp, QStringLiteral("悬浮录音"), true);
    packUp->setAutoRaise(true);
    packUp->setCursor(Qt::PointingHandCursor);
    // Closes the page and nothing more: the controller is not told to stop or pause.
    connect(packUp, &QToolButton::clicked, this, [this] {
        (void)UserActionManager::instance().sendAction(QStringLiteral("0031"));
        reject();
    });
    title->addWidget(packUp);
    column->addLayout(title);
    auto* divider = new QWidget(_card);
    divider->setFixedHeight(1);
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(Theme::css(Theme::current().colors.divider)));
    column->addWidget(divider);
    // Serves the head row's buttons and the right pane's chips alike. Both ask to widen; for a
    // chip the window is normally wide already and `chooseTab` leaves its size alone.
    const auto countButton = [this](const QString& name, int tab) {
        auto* b = new QPushButton(_card);
        b->setObjectName(name);
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QPushButton::clicked, this, [this, tab] { chooseTab(tab, true); });
        return b;
    };
    // Narrow: the head row's two buttons widen the window onto their tab.
    _head = new QWidget(_card);
    auto* headRow = new QHBoxLayout(_head);
    headRow->setContentsMargins(16, 8, 16, 0);
    _keyPointCounts << countButton(QStringLiteral("keyPointHeadButton"), 0);
    _hotWordCounts << countButton(QStringLiteral("hotWordHeadButton"), 1);
    headRow->addWidget(_keyPointCounts.last(), 1);
    headRow->addWidget(_hotWordCounts.last(), 1);
    column->addWidget(_head);
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    _left = new QWidget(_card);
    auto* leftColumn = new QVBoxLayout(_left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    // A tree view of one column: it keeps each row's height and measures again only the rows
    // that change, so a growing sentence costs one row however long the transcript is.
    _rows.model = new QStandardItemModel(this);
    _list = new LiveTranscriptView(_left);
    _list->setObjectName(QStringLiteral("recordingTranscript"));
    _list->setModel(_rows.model);
    _list->setHeaderHidden(true);
    _list->setRootIsDecorated(false);
    _list->setIndentation(0);
    _list->setUniformRowHeights(false);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The single column fills the view, and its width is what the delegate wraps the sentences to.
    _list->header()->setStretchLastSection(true);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setWordWrap(true);
    leftColumn->addWidget(_list, 1);
    leftColumn->addWidget(new SoundRecordWidget(manager, controller, _left));
    body->addWidget(_left);
    _divider = new QWidget(_card);
    _divider->setObjectName(QStringLiteral("recordingDivider"));
    _divider->setFixedWidth(RecordingSummaryLogic::kDividerWidth);
    _divider->setCursor(Qt::SplitHCursor);
    // The divider is a plain widget without mouse handling; its drag is worked out in
    // `eventFilter`.
    _divider->installEventFilter(this);
    body->addWidget(_divider);
    _right = new QWidget(_card);
    _right->setObjectName(QStringLiteral("recordingRightPane"));
    auto* rightColumn = new QVBoxLayout(_right);
    rightColumn->setContentsMargins(0, 8, 0, 0);
    auto* chips = new QHBoxLayout;
    chips->setContentsMargins(12, 0, 12, 0);
    _keyPointCounts << countButton(QStringLiteral("keyPointTabChip"), 0);
    _hotWordCounts << countButton(QStringLiteral("hotWordTabChip"), 1);
    chips->addWidget(_keyPointCounts.last());
    chips->addWidget(_hotWordCounts.last());
    chips->addStretch(1);
    rightColumn->addLayout(chips);
    // A blank widget stands in when there is no helper, so `chooseTab` can show and hide the tab
    // without a null check.
    if (keyPoints) {
        _keyPointTab = new AppendInfoWidget(*keyPoints, _right);
        connect(keyPoints, &AppendInfoWidgetHelper::changed, this, &RecordingSummaryPage::refreshCounts);
    } else {
        _keyPointTab = new QWidget(_right);
    }
    rightColumn->addWidget(_keyPointTab, 1);
    // The hot-word list belongs to the settings, which build its view.
    QPointer<RecordingSummaryPage> self(this);
    // The callback may run while the tab is still being built, so the count buttons must exist by
    // now. The builder may also keep it longer than the page lives; the guarded pointer then turns
    // it into a no-op.
    _hotWordTab = hotWords ? hotWords(_right,
                                      [self](int count) {
                                          if (self) {
                                              self->_hotWordCount = count;
                                              self->refreshCounts();
                                          }
                                      })
                           : nullptr;
    if (!_hotWordTab) {
        _hotWordTab = new QWidget(_right);
    }
    _hotWordTab->setObjectName(QStringLiteral("hotWordTab"));
    rightColumn->addWidget(_hotWordTab, 1);
    body->addWidget(_right, 1);
    column->addLayout(body, 1);
    if (logic) {
        // This connection is what moves the panes during a divider drag, as the drag itself only
        // updates the ratio.
        connect(logic, &RecordingSummaryLogic::panelRatioChanged, this, &RecordingSummaryPage::relayout);
    }
    refreshCounts();
    // Opens on the remembered tab, or the first without logic. `widen` is false because this is no
    // user action: nothing is logged and the window keeps its size.
    chooseTab(logic ? logic->tabIndex() : 0, false);
    // The page covers the main window and follows its size.
    if (parent) {
        parent->window()->installEventFilter(this);
    }
    connect(&controller, &SoundRecordController::updated, this, [this](const QString& id) {
        if (id == SoundRecordController::kListUpdateId) {
            rebuildTranscript();
        }
    });
    // Sentences recognised before the page opened are filled in now, not at the next update.
    rebuildTranscript();
}

void RecordingSummaryPage::refreshCounts() {
    // The guarded pointer turns null when the helper is destroyed, and the count then falls back
    // to 0.
    const int keyPoints = _keyPoints ? _keyPoints->count() : 0;
    for (QPushButton* b : _keyPointCounts) {
        b->setText(QStringLiteral("记录重点(%1)").arg(keyPoints));
    }
    for (QPushButton* b : _hotWordCounts) {
        b->setText(QStringLiteral("语音词库(%1)").arg(_hotWordCount));
    }
}

void RecordingSummaryPage::chooseTab(int index, bool widen) {
    if (_logic) {
        _logic->setTabIndex(index);
    }
    _keyPointTab->setVisible(index == 0);
    _hotWordTab->setVisible(index == 1);
    if (widen) {
        (void)UserActionManager::instance().sendAction(index == 0 ? QStringLiteral("0029")
                                                                  : QStringLiteral("0030"));
        QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
        // The right pane is not shown here. Resizing the window raises a resize event,
        // `eventFilter` catches it, and `relayout` decides on the wide form from the new width.
        if (window && window->width() < RecordingSummaryLogic::kWideWidth) {
            window->resize(750, window->height());
        }
    }
}

void RecordingSummaryPage::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    relayout();
}

void RecordingSummaryPage::relayout() {
    QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    // `setGeometry` can lead back here through `resizeEvent`; the size comparison ends that loop,
    // since the sizes match the second time.
    if (window && window->size() != size()) {
        setGeometry(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
    }
    const int width = window ? window->width() : this->width();
    // The main window's width decides, not the card's. Without the logic object there is no ratio
    // to split by, so the page stays narrow at any width.
    _wide = width >= RecordingSummaryLogic::kWideWidth && _logic;
    _head->setVisible(!_wide);
    _divider->setVisible(_wide);
    _right->setVisible(_wide);
    if (!_wide) {
        // Undoes the `setFixedWidth` of an earlier wide layout; otherwise the left pane would stay
        // pinned to that width instead of filling the card.
        _left->setMinimumWidth(0);
        _left->setMaximumWidth(QWIDGETSIZE_MAX);
        return;
    }
    // The width both panes share, without the divider. With a total of 1000 and a ratio of 0.4 the
    // left pane asks for 400 px; the clamp may move that before it is rounded to whole pixels, and
    // the right pane takes the rest.
    const double total = double(_card->width() - RecordingSummaryLogic::kDividerWidth);
    const int left =
        int(std::lround(RecordingSummaryLogic::clampLeftWidth(total, _logic->panelRatio() * total)));
    _left->setFixedWidth(left);
    _logic->syncPanelRatioToClampedWidthIfNeeded(total);
}

bool RecordingSummaryPage::eventFilter(QObject* watched, QEvent* event) {
    if (parentWidget() && watched == parentWidget()->window() && event->type() == QEvent::Resize) {
        relayout();
        // The event is only watched: returning false lets the main window handle its own resize.
        return false;
    }
    if (watched == _divider && _logic) {
        const double total = double(_card->width() - RecordingSummaryLogic::kDividerWidth);
        if (event->type() == QEvent::MouseButtonPress) {
            _dragging = true;
            // Screen coordinates, because the divider moves under the pointer during the drag and
            // positions relative to it would shift with it.
            _dragX = static_cast<QMouseEvent*>(event)->globalPosition().x();
            return true;
        }
        if (event->type() == QEvent::MouseMove && _dragging) {
            const double x = static_cast<QMouseEvent*>(event)->globalPosition().x();
            // The step since the previous move, not since the press: 500, 510, 515 passes on 10
            // and then 5. `_dragX` has to advance with each move, or the same distance would count
            // again.
            _logic->updatePanelRatioFromDrag(total, x - _dragX);
            _dragX = x;
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && _dragging) {
            _dragging = false;
            // Saved once the button is released, when the ratio has settled.
            _logic->savePanelRatio();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void RecordingSummaryPage::rebuildTranscript() {
    if (!_controller) {
        return;
    }
    // Measured before the new text lays out: a reader at the end stays there, one who scrolled
    // up to reread is left alone.
    const bool follow = _list->nearEnd();
    updateTranscript(_rows, _controller->showRealtimeList());
    // Not forced, so no second check follows; the next update measures the distance anew.
    if (follow) {
        _list->followEnd(false);
    }
}

// `rows.shown` mirrors the model row by row, and the index `i` is used for both as well as for
// `entries`. A change to one must be made to the other, or later comparisons would look at the
// wrong row.
void RecordingSummaryPage::updateTranscript(TranscriptRows& rows, const QList<RealtimeShowModel>& entries) {
    QStandardItemModel* model = rows.model;
    const auto count = qsizetype(entries.size());
    // Surplus rows go first. With 5 rows and 3 entries, rows 3 and 4 are removed from the model
    // and from `shown`; a highlight on row 4 is forgotten, as `model->item(4)` would now be null.
    if (model->rowCount() > count) {
        model->removeRows(int(count), model->rowCount() - int(count));
    }
    if (qsizetype(rows.shown.size()) > count) {
        rows.shown.resize(size_t(count));
    }
    if (rows.highlighted >= count) {
        rows.highlighted = -1;
    }
    for (qsizetype i = 0; i < count; ++i) {
        const RealtimeShowModel& e = entries.at(i);
        // A row keeps what it shows: unchanged sentences cost one comparison.
        const QString& sentence = e.model.payload.result;
        // A missing word list and an empty one are treated alike: null here, and the whole result
        // is used instead.
        const QList<RealTimeWords>* words =
            e.model.payload.words && !e.model.payload.words->isEmpty() ? &*e.model.payload.words : nullptr;
        QString tentative;
        // One digit for each word, "001" when just the last of three may still change. Comparing
        // it catches a word that became final with its text unchanged, which still needs a new
        // colour.
        if (words) {
            tentative.reserve(words->size());
            for (const RealTimeWords& w : *words) {
                tentative += w.isTentative ? QLatin1Char('1') : QLatin1Char('0');
            }
        }
        const qint64 start = e.startTime.count();
        const bool known = i < qsizetype(rows.shown.size());
        // With words the sentence starts empty and is joined from them below, so the comparison
        // covers the text the row really draws, not `payload.result`.
        TranscriptRows::Shown shown{words ? QString() : sentence, start, tentative};
        if (words) {
            for (const RealTimeWords& w : *words) {
                shown.sentence += w.text;
            }
        }
        if (known && rows.shown[size_t(i)] == shown) {
            continue;
        }
        // Words run together in list order; without words the whole result.
        QVariantList runs;
        if (words) {
            for (const RealTimeWords& w : *words) {
                runs.append(QVariant(QVariantList{w.text, w.isTentative}));
            }
        } else {
            // A result without words is drawn as one final run, in the normal text colour.
            runs.append(QVariant(QVariantList{sentence, false}));
        }
        const QString time = formatMS(std::chrono::duration_cast<std::chrono::microseconds>(e.startTime));
        const QString text = time + QLatin1Char('\n') + shown.sentence;
        // An unknown row always has `i` equal to the size of `shown`, so appending to both puts it
        // at index `i`.
        if (!known) {
            auto* item = new QStandardItem;
            item->setEditable(false);
            item->setData(text, Qt::DisplayRole);
            item->setData(time, kTimeRole);
            item->setData(runs, kRunsRole);
            model->appendRow(item);
            rows.shown.push_back(std::move(shown));
        } else {
            // One change for the row: its roles set together.
            const QModelIndex at = model->index(int(i), 0);
            // Starts from the roles the row already has, so its background, and with it the
            // highlight, is written back along with the three new values.
            QMap<int, QVariant> roles = model->itemData(at);
            roles[Qt::DisplayRole] = text;
            roles[kTimeRole] = time;
            roles[kRunsRole] = runs;
            model->setItemData(at, roles);
            rows.shown[size_t(i)] = std::move(shown);
        }
    }
    // The sentence still being spoken is the last one.
    const qsizetype last = count - 1;
    // Skipped while the same row stays last, however often its text changes. When a fourth
    // sentence joins three, row 2 is cleared and row 3 highlighted.
    if (rows.highlighted != last) {
        if (rows.highlighted >= 0) {
            model->item(int(rows.highlighted))->setBackground(QBrush());
        }
        // With no entries `last` is -1: nothing is highlighted and -1 is stored as "none".
        if (last >= 0) {
            model->item(int(last))->setBackground(QBrush(Theme::current().colors.summaryCurrentRow));
        }
        rows.highlighted = last;
    }
}

void RecordingSummaryPage::mousePressEvent(QMouseEvent* event) {
    // The card is a direct child, so its geometry and the event's position are both in page
    // coordinates.
    if (!_card->geometry().contains(event->position().toPoint())) {
        reject();
        return;
    }
    QDialog::mousePressEvent(event);
}

void RecordingSummaryPage::paintEvent(QPaintEvent*) {
    // Fills the whole page; the card is a child widget and is painted on top of it.
    QPainter p(this);
    p.fillRect(rect(), Theme::current().colors.dialogScrim);
}

}  // namespace vorlen::voice::ui
