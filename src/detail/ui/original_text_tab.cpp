/*
 * Shows a note's transcript as a scrolling list, with a polished version of the text on a second
 * sub-tab. The logic owns the state: its signals make the tab choose a page, refill the model and
 * rebuild the header, while presses here go back as calls on the logic. Row 0 of the list holds a
 * real widget with the outline and toolbar, and the segments follow as painted rows, so clicks on
 * them are resolved by geometry. Row width, header height and list layout depend on each other and
 * are updated in that order.
 */
#include "detail/ui/original_text_tab.h"

#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QTransform>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>

#include "controls/ui/check_controls.h"
#include "controls/ui/expand_dropdown_button.h"
#include "detail/note_detail_logic.h"
#include "detail/transcript_list_model.h"
#include "detail/ui/play_marks.h"
#include "detail/ui/speaker_timeline_bar.h"
#include "detail/ui/summary_text_view.h"
#include "detail/ui/transcript_row_delegate.h"
#include "foundation/date_format_util.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::detail::ui {
namespace {

// The inline outline shows this many chapters until it is expanded; the toggle appears from the
// fourth chapter on.
constexpr int kCollapsedChapters = 3;
// Share of the viewport height at which scrollToRow places the top of its target row.
constexpr double kScrollAnchor = 0.15;

QPushButton* flat(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QString chapterTime(qint64 ms) {
    return formatMS(std::chrono::milliseconds(ms));
}

constexpr int kPillMs = 200;
constexpr int kPolishBottomSpace = 140;

// Moves each channel, alpha included, linearly from one colour to the other and rounds it. A
// channel going from 26 to 255 at t 0.5 gives 140.5, which becomes 141.
QColor mixed(const QColor& from, const QColor& to, double t) {
    const auto at = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return QColor(at(from.red(), to.red()), at(from.green(), to.green()), at(from.blue(), to.blue()),
                  at(from.alpha(), to.alpha()));
}

/// A sub-tab pill at `t` between unselected (0) and selected (1).
void paintPill(QPushButton* pill, double t) {
    const QColor green = Theme::current().colors.brandGreen;
    QColor faint = green;
    // 26 of 255 is about a tenth of full opacity, so an unselected pill is a faint tint of the
    // colour it takes when selected.
    faint.setAlpha(26);
    const QColor fill = mixed(faint, green, t);
    const QColor text = mixed(Theme::current().colors.secondaryText, Theme::current().colors.onDark, t);
    pill->setStyleSheet(QStringLiteral("QPushButton{background:rgba(%1,%2,%3,%4);color:%5;border:none;"
                                       "border-radius:14px;padding:4px 16px;}")
                            .arg(fill.red())
                            .arg(fill.green())
                            .arg(fill.blue())
                            .arg(fill.alpha())
                            .arg(text.name()));
}

/// Moves a pill to its selected or unselected look over 200 ms.
void animatePill(QPushButton* pill, bool selected) {
    const double target = selected ? 1.0 : 0.0;
    // The pillShare property remembers how far the pill has moved. Without it, on the first call,
    // the start equals the target and the pill takes its look at once instead of animating.
    const double from =
        pill->property("pillShare").isValid() ? pill->property("pillShare").toDouble() : target;
    pill->setChecked(selected);
    // Two animations on one pill would paint against each other. The old one is deleted right
    // away, not just stopped, so that the next findChild can't return it. Its last share stays in
    // the property, and a pill turned round at 0.4 goes back from 0.4 without a jump.
    if (auto* running = pill->findChild<QVariantAnimation*>()) {
        running->stop();
        delete running;
    }
    // syncSubTabs runs on each reload, so most calls may ask for the look the pill already has;
    // those repaint it and start nothing.
    if (from == target) {
        pill->setProperty("pillShare", target);
        paintPill(pill, target);
        return;
    }
    auto* animation = new QVariantAnimation(pill);
    animation->setDuration(kPillMs);
    animation->setStartValue(from);
    animation->setEndValue(target);
    QObject::connect(animation, &QVariantAnimation::valueChanged, pill, [pill](const QVariant& v) {
        pill->setProperty("pillShare", v.toDouble());
        paintPill(pill, v.toDouble());
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

OriginalTextTab::OriginalTextTab(NoteDetailLogic* logic, editor::CachedNoteDocuments& documents,
                                 controls::ReadOnlySelectionCoordinator& selection, QWidget* parent)
    : QWidget(parent), _logic(logic) {
    setObjectName(QStringLiteral("originalTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _subTabs = new QWidget(this);
    _subTabs->setObjectName(QStringLiteral("originalSubTabs"));
    auto* pills = new QHBoxLayout(_subTabs);
    pills->setContentsMargins(16, 8, 16, 4);
    pills->setSpacing(8);
    const QStringList labels{QStringLiteral("转写"), QStringLiteral("润色")};
    for (int i = 0; i < labels.size(); ++i) {
        QPushButton* pill = flat(labels[i], QStringLiteral("originalSubTab_%1").arg(i), _subTabs);
        pill->setCheckable(true);
        pill->setAutoExclusive(false);
        // Paints the starting look without setting pillShare, so the first syncSubTabs puts the
        // pills in place without a movement.
        paintPill(pill, i == 0 ? 1.0 : 0.0);
        connect(pill, &QPushButton::clicked, this, [this, i] {
            if (_logic) {
                _logic->switchOriginalTabSubIndex(i);
            }
            // A press never toggles a pill by itself: the controller's index decides.
            syncSubTabs();
        });
        pills->addWidget(pill);
        _subTabButtons.append(pill);
    }
    pills->addStretch(1);
    _subTabs->hide();
    column->addWidget(_subTabs);
    // The stacks are nested: this outer one switches between transcript and polish, and each of
    // those switches between its own pages. A change of page inside one sub-tab leaves the choice
    // of sub-tab alone.
    _subStack = new QStackedWidget(this);
    column->addWidget(_subStack, 1);
    _stack = new QStackedWidget(_subStack);
    _subStack->addWidget(_stack);

    _polish = new QStackedWidget(_subStack);
    _polishEmpty = plainLabel(QStringLiteral("暂无润色内容"), _polish);
    _polishEmpty->setObjectName(QStringLiteral("polishEmpty"));
    static_cast<QLabel*>(_polishEmpty)->setAlignment(Qt::AlignCenter);
    _polish->addWidget(_polishEmpty);
    _polishText = new SummaryTextView(documents, selection, _polish);
    _polishText->setObjectName(QStringLiteral("polishContent"));
    _polishText->text()->setObjectName(QStringLiteral("polishText"));
    _polishText->setBottomSpace(kPolishBottomSpace);
    QPushButton* copyPolish = flat(QStringLiteral("全文复制"), QStringLiteral("polishCopy"), nullptr);
    copyPolish->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::current().colors.secondaryText.name()));
    connect(copyPolish, &QPushButton::clicked, this, [this] {
        if (_logic) {
            _logic->copyPolishText();
        }
    });
    _polishText->setTopRight(copyPolish);
    _polish->addWidget(_polishText);
    _subStack->addWidget(_polish);

    _loading = plainLabel(QStringLiteral("加载中..."), _stack);
    static_cast<QLabel*>(_loading)->setAlignment(Qt::AlignCenter);
    _stack->addWidget(_loading);

    _empty = new QWidget(_stack);
    auto* emptyColumn = new QVBoxLayout(_empty);
    emptyColumn->addStretch(1);
    QLabel* none = plainLabel(QStringLiteral("暂无转写内容"), _empty);
    none->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(none);
    QPushButton* retry = flat(QStringLiteral("点击重试"), QStringLiteral("transcriptRetry"), _empty);
    connect(retry, &QPushButton::clicked, this, [this] {
        if (_logic) {
            // Nothing is done here when the task ends. The page changes in reload, which the
            // logic's signals call.
            QCoro::connect(_logic->refreshTranscriptData(), this, [] {});
        }
    });
    emptyColumn->addWidget(retry, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(2);
    _stack->addWidget(_empty);

    _listPage = new QWidget(_stack);
    auto* listColumn = new QVBoxLayout(_listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    _list = new QListView(_listPage);
    _list->setObjectName(QStringLiteral("transcriptList"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setUniformItemSizes(false);
    // A long transcript is laid out over turns of the loop, a screenful of rows at a time.
    _list->setLayoutMode(QListView::Batched);
    _list->setBatchSize(40);
    _list->setResizeMode(QListView::Adjust);
    // Row 0 of this model is the header and the segments start at row 1. With a speaker filter on,
    // a row number says nothing about the place in the full list, so conversions go through
    // segmentOfRow and rowOfSegment.
    _model = new TranscriptListModel(logic, this);
    _delegate = new TranscriptRowDelegate(logic, _model, this);
    _list->setItemDelegate(_delegate);
    _list->setModel(_model);
    // The painted rows have no widgets of their own, so clicks are picked up from the viewport.
    // The viewport and the scroll bar are also watched for changes that alter the row width.
    _list->viewport()->installEventFilter(this);
    _list->verticalScrollBar()->installEventFilter(this);
    listColumn->addWidget(_list);
    _stack->addWidget(_listPage);
    connect(_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &OriginalTextTab::reportVisibleRows);

    // This card and the search pill below are children of the list page but not part of its
    // layout. They float over the list, and placeOverlays gives them their geometry.
    _floating = new QWidget(_listPage);
    _floating->setObjectName(QStringLiteral("floatingChapterHeader"));
    _floating->setAttribute(Qt::WA_StyledBackground);
    _floating->setStyleSheet(
        QStringLiteral("#floatingChapterHeader{background:%2;border-radius:8px;border:1px solid %1;}")
            .arg(Theme::current().colors.divider.name(), Theme::css(Theme::current().colors.surface)));
    _floating->setCursor(Qt::PointingHandCursor);
    _floating->installEventFilter(this);
    _floatingColumn = new QVBoxLayout(_floating);
    _floating->hide();

    _pill = new QWidget(_listPage);
    _pill->setObjectName(QStringLiteral("searchNavigation"));
    _pill->setAttribute(Qt::WA_StyledBackground);
    _pill->setStyleSheet(QStringLiteral("#searchNavigation{background:%1;border-radius:16px;}"
                                        "#searchNavigation QLabel, #searchNavigation QPushButton{color:%2;}")
                             .arg(Theme::css(Theme::current().colors.searchNavigationPill),
                                  Theme::css(Theme::current().colors.onDark)));
    auto* pillRow = new QHBoxLayout(_pill);
    pillRow->setContentsMargins(12, 4, 12, 4);
    // The white down arrow, and for the previous hit the same picture turned half a turn.
    const QPixmap down =
        SvgAssets::pixmap(QStringLiteral("assets/images/ic_arrow_down.png"), QSize(16, 16), 2.0);
    QPushButton* previous = flat(QString(), QStringLiteral("searchPrevious"), _pill);
    previous->setIcon(QIcon(down.transformed(QTransform().rotate(180))));
    previous->setAccessibleName(QStringLiteral("上一个"));
    connect(previous, &QPushButton::clicked, this, [this] {
        if (_logic) {
            _logic->goToPreviousMatch();
        }
    });
    _counter = plainLabel(QStringLiteral("0/0"), _pill);
    _counter->setObjectName(QStringLiteral("searchCounter"));
    _counter->setMinimumWidth(120);
    _counter->setAlignment(Qt::AlignCenter);
    QPushButton* next = flat(QString(), QStringLiteral("searchNext"), _pill);
    next->setIcon(QIcon(down));
    next->setAccessibleName(QStringLiteral("下一个"));
    connect(next, &QPushButton::clicked, this, [this] {
        if (_logic) {
            _logic->goToNextMatch();
        }
    });
    pillRow->addWidget(previous);
    pillRow->addWidget(_counter);
    pillRow->addWidget(next);
    _pill->hide();

    // Without a logic there is nothing to follow, and the tab stays on the loading page, the first
    // one added to its stack.
    if (!_logic) {
        return;
    }
    // The handler is stored in the logic, which may outlive the tab, so it holds a QPointer and
    // not a bare this. The logic names a segment of the full list; scrollToRow ignores a result
    // that isn't a segment row.
    _logic->scrollToSegmentHandler = [self = QPointer<OriginalTextTab>(this)](int segmentIndex) {
        if (self) {
            self->scrollToRow(self->_model->rowOfSegment(segmentIndex));
        }
    };
    connect(_logic, &NoteDetailLogic::contentChanged, this, &OriginalTextTab::reload);
    connect(_logic, &NoteDetailLogic::originalTabSubIndexChanged, this, &OriginalTextTab::syncSubTabs);
    // The signal carries the name of the part to refresh; this tab answers to one name and lets
    // the others pass.
    connect(_logic, &NoteDetailLogic::refreshed, this, [this](const QString& part) {
        if (part == QStringLiteral("PolishWidget")) {
            syncPolish();
        }
    });
    connect(_logic, &NoteDetailLogic::chaptersChanged, this, &OriginalTextTab::rebuildHeader);
    connect(_logic, &NoteDetailLogic::transcriptDisplayChanged, this, &OriginalTextTab::reload);
    connect(_logic, &NoteDetailLogic::searchChanged, this, [this] {
        _list->viewport()->update();
        syncSearchPill();
    });
    // The card is rebuilt and the rows are repainted, because the current chapter or the open
    // state of the card may have changed.
    connect(_logic, &NoteDetailLogic::chapterStateChanged, this, [this] {
        syncFloatingCard();
        _list->viewport()->update();
    });
    connect(_logic, &NoteDetailLogic::playStateChanged, this, [this] {
        _model->syncCurrent();
        // Comparing with the last known state limits the extra repaint to a real change between
        // playing and paused, however often the signal comes.
        if (_logic && _logic->isPlaying() != _wasPlaying) {
            // The play mark of the current rows follows the play state.
            _wasPlaying = _logic->isPlaying();
            // Starts at 1 to leave out the header row, which is a widget and has no play mark.
            for (int row = 1; row < _model->rowCount(); ++row) {
                if (_model->isCurrentSegment(_model->segmentOfRow(row))) {
                    _list->update(_model->index(row));
                }
            }
        }
    });
    // Takes in what the logic already holds, since signals sent before the connections above were
    // made can't be caught up on.
    syncPolish();
    reload();
}

OriginalTextTab::~OriginalTextTab() {
    // Takes back the callback installed in the constructor, so the logic doesn't keep a function
    // that belongs to a dead tab.
    if (_logic) {
        _logic->scrollToSegmentHandler = nullptr;
    }
}

void OriginalTextTab::syncSubTabs() {
    if (!_logic) {
        return;
    }
    // Without a polished text there is only the transcript, whatever was picked before.
    const bool offered = _logic->hasPolishContent();
    // A stored index of 1 without a polished text gives 0 here, and the stored value itself isn't
    // changed. If polished text arrives later, the earlier choice applies again.
    const int index = offered && _logic->originalTabSubIndex() == 1 ? 1 : 0;
    _subTabs->setVisible(offered);
    for (int i = 0; i < _subTabButtons.size(); ++i) {
        animatePill(_subTabButtons[i], i == index);
    }
    _subStack->setCurrentWidget(index == 1 ? static_cast<QWidget*>(_polish) : _stack);
}

void OriginalTextTab::syncPolish() {
    if (!_logic) {
        return;
    }
    const ContentList& ops = _logic->polishContentOps();
    if (ops.isEmpty()) {
        // The text view keeps its old content, but the empty page covers it until there are new
        // ops.
        _polish->setCurrentWidget(_polishEmpty);
        return;
    }
    const auto& note = _logic->contentBean();
    // Each refresh is a new text: its document is built anew, not kept from the last one.
    _polishText->showContent(
        ops,
        controls::BuildText::Note{_logic->noteUniqueId() + QStringLiteral("_polish"),
                                  note ? note->id.value_or(QString()) : QString(), ++_polishRevision},
        false, false);
    _polish->setCurrentWidget(_polishText);
}

void OriginalTextTab::reload() {
    if (!_logic) {
        return;
    }
    // Comes before the early returns, so the pills and the visible sub-tab are right even while
    // the transcript is loading or empty.
    syncSubTabs();
    if (_logic->isTranscriptLoading()) {
        _stack->setCurrentWidget(_loading);
        // Leaving early is fine for the header, the card and the search pill: they sit on the list
        // page, which is hidden now, and are renewed when the list is shown again.
        return;
    }
    if (_logic->currentTranscriptSegments().isEmpty()) {
        _stack->setCurrentWidget(_empty);
        return;
    }
    _stack->setCurrentWidget(_listPage);
    // The delegate gets its width and drops its old results before the model reloads, because the
    // reload makes the list ask it for row sizes.
    _delegate->setRowWidth(_list->viewport()->width());
    _delegate->invalidate();
    _model->reload();
    // Has to follow the model's reload: a reset throws away the widget set on row 0, so the header
    // must be put in place afterwards.
    rebuildHeader();
    syncSearchPill();
    syncFloatingCard();
}

void OriginalTextTab::rebuildHeader() {
    // The header needs row 0 to sit on. With an empty model there is no such row, and reload calls
    // this again once there are segments.
    if (!_logic || _model->rowCount() == 0) {
        return;
    }
    // A reset of the model deletes the old header widget with its row.
    auto* header = new QWidget();
    header->setObjectName(QStringLiteral("transcriptHeader"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(16, 8, 16, 8);
    if (_logic->chapterData() && !_logic->chapterData()->chaptersData.isEmpty()) {
        column->addWidget(buildOutline(header, false));
    }
    column->addWidget(buildToolbar(header));
    // Hidden at once: the old header may be what was just pressed, so it goes later.
    if (_header) {
        _header->hide();
        _header->deleteLater();
    }
    _header = header;
    _delegate->setRowWidth(_list->viewport()->width());
    // The view takes ownership of the widget and places it over row 0. The delegate only reserves
    // the space, and therefore has to be told the height below.
    _list->setIndexWidget(_model->index(0), header);
    // The order matters: the height is read after the width is fixed, the delegate learns it, the
    // model announces the change of row 0, and only then is the list laid out. Laying out earlier
    // would place the segments by the old height.
    header->setFixedWidth(_delegate->rowWidth());
    header->adjustSize();
    _delegate->setHeaderHeight(header->sizeHint().height());
    _model->headerChanged();
    _list->doItemsLayout();
}

// Builds the chapter list for both places that show it: inline in the header, with a heading and
// at most three rows until expanded, and in the floating card, with all rows and the current one
// tinted. The caller must have checked that the logic and its chapter data exist.
QWidget* OriginalTextTab::buildOutline(QWidget* parent, bool floating) {
    auto* box = new QWidget(parent);
    box->setObjectName(floating ? QStringLiteral("floatingOutline") : QStringLiteral("chapterOutline"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    if (!floating) {
        QLabel* heading = plainLabel(QStringLiteral("大纲"), box);
        heading->setFont(Theme::current().font(15, true));
        column->addWidget(heading);
    }
    const QList<ChapterDataItem> chapters = _logic->chapterData()->chaptersData;
    // With five chapters the inline list shows three and a toggle; with exactly three it shows all
    // and needs no toggle. The floating list ignores the expanded state.
    const bool all = floating || chapters.size() <= kCollapsedChapters || _logic->isChapterListExpanded();
    const qsizetype shown = all ? chapters.size() : kCollapsedChapters;
    for (qsizetype i = 0; i < shown; ++i) {
        // A copy, which the press handler captures in turn, so a row still knows its chapter when
        // the logic's chapter data has been replaced.
        const ChapterDataItem chapter = chapters[i];
        QPushButton* row = flat(chapterTime(chapter.start) + QStringLiteral("  ") + chapter.headline,
                                QStringLiteral("outlineRow_%1").arg(i), box);
        row->setStyleSheet(QStringLiteral("text-align:left;"));
        if (floating && _logic->currentChapterIndex() == i) {
            row->setStyleSheet(QStringLiteral("text-align:left;background:%1;")
                                   .arg(Theme::css(Theme::current().colors.appColorAlpha10)));
        }
        connect(row, &QPushButton::clicked, this, [this, chapter, floating, count = chapters.size()] {
            if (!_logic) {
                return;
            }
            // One chapter inline: nothing to jump between, only the play.
            if (floating || count > 1) {
                _logic->scrollToChapter(chapter);
            }
            if (floating) {
                _logic->setFloatingChapterListOpen(false);
            }
            // Tested again because the calls above run other code through signals. Just
            // SummaryType::audio starts playback; for other types the press is a jump in the list.
            if (_logic && _logic->summaryType() == SummaryType::audio) {
                // Chapter times are in milliseconds and the player call takes whole seconds,
                // rounded to the nearest: 1499 becomes 1 and 1500 becomes 2.
                _logic->playFromTimestamp(std::llround(static_cast<double>(chapter.start) / 1000.0));
            }
        });
        column->addWidget(row);
    }
    if (!floating && chapters.size() > kCollapsedChapters) {
        const bool expanded = _logic->isChapterListExpanded();
        QPushButton* toggle = flat(expanded ? QStringLiteral("收起") : QStringLiteral("展开"),
                                   QStringLiteral("outlineToggle"), box);
        // The grey chevron before the label: down while collapsed, up while expanded.
        toggle->setIcon(QIcon(chevron(expanded, 12, Theme::current().colors.secondaryText, 2.0)));
        toggle->setIconSize(QSize(12, 12));
        connect(toggle, &QPushButton::clicked, this, [this] {
            if (_logic) {
                _logic->setChapterListExpanded(!_logic->isChapterListExpanded());
                // The header is rebuilt as a whole, which replaces this button too; rebuildHeader
                // defers the deletion, so the handler can finish.
                rebuildHeader();
            }
        });
        column->addWidget(toggle);
    }
    return box;
}

// Builds the title row with the settings menu and, below it, the speaker timeline and the filter
// chips when these are switched on. It reads the settings once, so a changed setting shows up when
// the header is built again. The caller must have checked the logic.
QWidget* OriginalTextTab::buildToolbar(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto* title = new QWidget(box);
    auto* row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    QLabel* label = plainLabel(QStringLiteral("原文"), title);
    label->setFont(Theme::current().font(15, true));
    row->addWidget(label);
    row->addStretch(1);
    // The grey settings picture on a round light grey button.
    QPushButton* face = flat(QString(), QStringLiteral("transcriptSettings"), title);
    face->setToolTip(QStringLiteral("发言人设置"));
    face->setAccessibleName(QStringLiteral("发言人设置"));
    face->setIcon(
        QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_setting_new.svg"), QSize(16, 16), 2.0)));
    face->setFixedSize(28, 28);
    face->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:none;border-radius:14px;}")
                            .arg(Theme::css(Theme::current().colors.controlHover)));
    controls::PopupMenuStyle style;
    style.offset = QPointF(0, 40);
    style.cornerRadius = 12;
    style.minWidth = 140;
    style.maxWidth = 200;
    // The menu's callbacks capture this guarded pointer instead of the tab, and each tests it
    // before use, as the logic may be gone by the time a switch is moved.
    QPointer<NoteDetailLogic> logic = _logic;
    auto* settings = new controls::ExpandDropdownButton(
        face,
        [logic]() -> QList<QWidget*> {
            QList<QWidget*> entries;
            if (!logic) {
                return entries;
            }
            // Makes one menu line of a label and a switch. It captures the entries list by
            // reference, which works because it is called only inside this builder.
            const auto entry = [&](const QString& text, const QString& name, bool value,
                                   std::function<void(bool)> set) {
                auto* line = new QWidget();
                line->setObjectName(name);
                auto* lineRow = new QHBoxLayout(line);
                lineRow->addWidget(plainLabel(text, line), 1);
                lineRow->addWidget(new controls::InternalSliderSwitch(value, std::move(set), {}, line));
                entries.append(new controls::ExpandPopupMenuItem(line, std::nullopt, {}, false, 40));
            };
            entry(QStringLiteral("显示发言人时间轴"), QStringLiteral("settingTimeline"),
                  logic->showSpeakerTimeline(), [logic](bool on) {
                      if (logic) {
                          logic->setShowSpeakerTimeline(on);
                      }
                  });
            entry(QStringLiteral("显示发言人"), QStringLiteral("settingSpeaker"), logic->showSpeaker(),
                  [logic](bool on) {
                      if (logic) {
                          logic->setShowSpeaker(on);
                      }
                  });
            entry(QStringLiteral("显示时间戳"), QStringLiteral("settingTimestamp"), logic->showTimestamp(),
                  [logic](bool on) {
                      if (logic) {
                          logic->setShowTimestamp(on);
                      }
                  });
            return entries;
        },
        style, title);
    row->addWidget(settings);
    column->addWidget(title);
    // With the timeline switched off the toolbar ends here, so the speaker chips disappear along
    // with it.
    if (!_logic->showSpeakerTimeline()) {
        return box;
    }
    _timeline = new SpeakerTimelineBar(_logic, box);
    column->addWidget(_timeline);
    const QStringList keys = _logic->orderedTranscriptSpeakerKeys();
    if (keys.isEmpty()) {
        return box;
    }
    auto* chips = new QWidget(box);
    chips->setObjectName(QStringLiteral("speakerChips"));
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    const auto chip = [&](const QString& text, const std::optional<QString>& key) {
        QPushButton* b = flat(text, QStringLiteral("speakerChip"), chips);
        b->setCheckable(true);
        // An empty optional stands for no filter. It equals the key of the first chip, so that
        // chip is marked when no speaker is selected.
        b->setChecked(_logic->selectedSpeakerKey() == key);
        connect(b, &QPushButton::clicked, this, [this, key] {
            if (_logic) {
                _logic->setSelectedSpeakerKey(key);
            }
        });
        chipRow->addWidget(b);
    };
    chip(QStringLiteral("全部"), std::nullopt);
    for (const QString& key : keys) {
        chip(key, key);
    }
    chipRow->addStretch(1);
    column->addWidget(chips);
    return box;
}

void OriginalTextTab::syncSearchPill() {
    if (!_logic) {
        return;
    }
    _counter->setText(_logic->getCurrentMatchInfo());
    // A search without hits keeps the pill hidden, as there is nothing to step through.
    _pill->setVisible(_logic->isSearchActive() && !_logic->searchMatches().isEmpty());
    // Follows setVisible, since placeOverlays skips an overlay that isn't visible. A new counter
    // text can also change the pill's width, which has to be centred again.
    placeOverlays();
}

void OriginalTextTab::syncFloatingCard() {
    if (!_logic) {
        return;
    }
    const auto& chapters = _logic->chapterData();
    // Before a current chapter is known the first one stands in. The size test below still hides
    // the card when the chapter list is empty.
    const int index = _logic->currentChapterIndex().value_or(0);
    const bool shown =
        _logic->showFloatingChapterHeader() && chapters && index < chapters->chaptersData.size();
    // Later: a row of the floating outline may be what closes it.
    while (QLayoutItem* item = _floatingColumn->takeAt(0)) {
        // The layout item is deleted at once but its widget only later; hiding the widget keeps it
        // from showing through the new content until then.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (shown) {
        _floatingColumn->addWidget(plainLabel(QStringLiteral("大纲"), _floating));
        if (_logic->isFloatingChapterListOpen()) {
            _floatingColumn->addWidget(buildOutline(_floating, true));
        } else {
            QLabel* headline = plainLabel(chapters->chaptersData[index].headline, _floating);
            headline->setObjectName(QStringLiteral("floatingHeadline"));
            headline->setFont(Theme::current().font(14, true));
            _floatingColumn->addWidget(headline);
        }
    }
    _floating->setVisible(shown);
    // The content decides the card's height, so the geometry is worked out again after each
    // rebuild.
    placeOverlays();
}

void OriginalTextTab::placeOverlays() {
    const int w = _listPage->width();
    if (_floating->isVisible()) {
        _floating->adjustSize();
        // Caps the card at 370 pixels, however many chapters the open outline holds.
        const int h = std::min(_floating->sizeHint().height(), 330 + 40);
        // Leaves 12 pixels on both sides but keeps at least 100 of width: a page 400 wide gives
        // 376, while one 100 wide gives 100 and not 76.
        _floating->setGeometry(12, 4, std::max(100, w - 24), h);
        _floating->raise();
    }
    if (_pill->isVisible()) {
        _pill->adjustSize();
        const QSize s = _pill->sizeHint();
        // Centred, with its bottom edge 40 pixels above the page's. On a page of 400 by 600 a pill
        // of 200 by 32 lands at x 100, y 528.
        _pill->setGeometry((w - s.width()) / 2, _listPage->height() - 40 - s.height(), s.width(), s.height());
        _pill->raise();
    }
}

void OriginalTextTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The rows are fitted first, because a new width changes their heights and with them which
    // rows are reported as visible in the last step.
    fitRowsToViewport();
    placeOverlays();
    reportVisibleRows();
}

void OriginalTextTab::fitRowsToViewport() {
    _delegate->setRowWidth(_list->viewport()->width());
    if (_header) {
        // The header is resized to the width the delegate settled on, not the raw viewport width,
        // so it lines up with the painted rows. Its height is read again afterwards.
        _header->setFixedWidth(_delegate->rowWidth());
        _delegate->setHeaderHeight(_header->sizeHint().height());
        _model->headerChanged();
    }
    _list->doItemsLayout();
}

void OriginalTextTab::scrollToRow(int row) {
    // Row 0 is the header and no target for a jump. This also catches a row number that isn't in
    // the model.
    if (row <= 0 || row >= _model->rowCount()) {
        return;
    }
    const QModelIndex index = _model->index(row);
    // Brings the row into view first, so that the rectangle read next gives its real place in the
    // viewport.
    _list->scrollTo(index, QAbstractItemView::PositionAtTop);
    const QRect rect = _list->visualRect(index);
    const int anchor = static_cast<int>(_list->viewport()->height() * kScrollAnchor);
    QScrollBar* bar = _list->verticalScrollBar();
    // Shifts the list so that the row's top comes to the anchor. In a viewport 600 high the anchor
    // is 90: a row at 0 moves the bar back by 90, and a row that could only get up to 300, near
    // the end, moves it on by 210. The bar clamps the value to its range.
    bar->setValue(bar->value() + rect.top() - anchor);
    // The bar reports only when its value changes; this call covers a jump that ends where the
    // list already was.
    reportVisibleRows();
}

void OriginalTextTab::reportVisibleRows() {
    if (!_logic || _model->rowCount() == 0) {
        return;
    }
    const int h = _list->viewport()->height();
    const auto rowAt = [&](double share) {
        // No row at that height means the content ends above it, so the last row is taken. The x
        // of 4 is just inside the left edge.
        const QModelIndex index = _list->indexAt(QPoint(4, static_cast<int>(h * share)));
        return index.isValid() ? index.row() : _model->rowCount() - 1;
    };
    // The reading row is named by its segment in the full list, also under a speaker filter.
    const int reading = _model->segmentOfRow(rowAt(0.2));
    // The first number is a row of the list as shown, the second a segment number plus one, with 0
    // for the header. Segment 7 is passed as 8, the row it would have without a speaker filter.
    _logic->onOriginalTabItemChange(rowAt(0.1), reading < 0 ? 0 : reading + 1);
}

bool OriginalTextTab::eventFilter(QObject* watched, QEvent* event) {
    const bool viewportResized = watched == _list->viewport() && event->type() == QEvent::Resize;
    const bool barToggled = watched == _list->verticalScrollBar() &&
                            (event->type() == QEvent::Show || event->type() == QEvent::Hide);
    if (viewportResized || barToggled) {
        // The viewport settles its width after the tab (its scroll bar comes and goes as the rows
        // are laid out): the rows' text and the header follow it, not the width the tab saw.
        QTimer::singleShot(0, this, [self = QPointer<OriginalTextTab>(this)] {
            // Checks again when the timer fires, and refits only if the widths still differ.
            // Without this test a refit that shows or hides the scroll bar would queue the next
            // one without end. Widths below 80 count as 80.
            if (self && (std::max(80, self->_list->viewport()->width()) != self->_delegate->rowWidth() ||
                         (self->_header && self->_header->width() != self->_delegate->rowWidth()))) {
                self->fitRowsToViewport();
            }
        });
    } else if (watched == _list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        // The release isn't consumed, so the list view still gets it for its own handling.
        onViewportClick(static_cast<QMouseEvent*>(event)->position().toPoint());
    } else if (watched == _floating && event->type() == QEvent::MouseButtonRelease && _logic) {
        // A press on the card itself opens or closes its chapter list. The outline rows are
        // buttons and take their own clicks, so choosing a chapter doesn't end up here.
        _logic->setFloatingChapterListOpen(!_logic->isFloatingChapterListOpen());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Finds out which painted part of a segment was hit and acts on it. The parts are tested in the
// order copy, speaker, time, text, and the first match wins. Playback by time or by word is
// limited to SummaryType::audio.
void OriginalTextTab::onViewportClick(const QPoint& pos) {
    if (!_logic) {
        return;
    }
    const QModelIndex index = _list->indexAt(pos);
    // A click below the last row gives an invalid index with row -1. Both that and the header row
    // rely on segmentOfRow answering with a negative number.
    const int segmentIndex = _model->segmentOfRow(index.row());
    if (segmentIndex < 0) {
        return;
    }
    const SegmentRowParts parts = _delegate->partsOf(segmentIndex, _list->visualRect(index));
    // Holds its own copy of the list, so the reference to the segment stays valid while the calls
    // below run and may change the logic's list.
    const QList<TranscriptSegment> segments = _logic->currentTranscriptSegments();
    const TranscriptSegment& s = segments[segmentIndex];
    const bool audio = _logic->summaryType() == SummaryType::audio;
    if (parts.copy.contains(pos)) {
        _logic->copyTranscriptText();
    } else if (parts.speaker.contains(pos)) {
        openRename(segmentIndex);
    } else if (parts.time.contains(pos) && audio && s.beginTime) {
        // On the segment being played the time label acts as a play and pause button; on another
        // segment it starts playback from there.
        if (_model->isCurrentSegment(segmentIndex)) {
            QCoro::connect(_logic->togglePlayPause(), this, [] {});
        } else {
            _logic->playFromTimestamp(std::llround(static_cast<double>(*s.beginTime) / 1000.0));
        }
    } else if (parts.text.contains(pos) && audio && s.words && !s.words->isEmpty()) {
        // While a keyword has hits in this segment, a click on its text does nothing; segments
        // without hits still react.
        const bool hasHits =
            std::any_of(_logic->searchMatches().cbegin(), _logic->searchMatches().cend(),
                        [&](const OriginTextSearchMatch& m) { return m.segmentIndex == segmentIndex; });
        if (hasHits && !_logic->searchKeyword().isEmpty()) {
            return;
        }
        // The layout counts from its own top left corner, so the click is moved from viewport to
        // text coordinates.
        const QPointF local = pos - parts.text.topLeft();
        for (int l = 0; l < parts.layout->lineCount(); ++l) {
            const QTextLine line = parts.layout->lineAt(l);
            if (local.y() < line.y() || local.y() > line.y() + line.height()) {
                continue;
            }
            // Gives the index of the character under the pointer, not the nearest gap between two.
            // It is compared with positions in s.text below, so the layout must hold the same
            // characters.
            const int at = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
            int offset = 0;
            for (int w = 0; w < s.words->size(); ++w) {
                const RealTimeWords& word = s.words->at(w);
                // Words carry no positions, so each is looked up from the end of the one before,
                // which skips punctuation and tells repeated words apart. In "你好，世界" with the
                // words "你好" and "世界" the ranges are 0 to 2 and 3 to 5; a click on index 4 plays
                // the second word, and one on the comma at 2 plays nothing.
                const qsizetype found = s.text.indexOf(word.text, offset);
                // A word that isn't found is assumed to start where the last one ended, so the
                // search can go on with the words after it.
                const int start = found >= 0 ? static_cast<int>(found) : offset;
                offset = start + static_cast<int>(word.text.size());
                if (at >= start && at < offset) {
                    LogUtils::i(QStringLiteral("点击字：%1/%2").arg(segmentIndex).arg(w));
                    _logic->playFromTimestamp(std::llround(static_cast<double>(word.startTime) / 1000.0));
                    return;
                }
            }
        }
    }
}

void OriginalTextTab::openRename(int segmentIndex) {
    // A missing logic yields an empty list, so the range check below covers that case as well.
    const QList<TranscriptSegment> segments =
        _logic ? _logic->currentTranscriptSegments() : QList<TranscriptSegment>();
    if (segmentIndex < 0 || segmentIndex >= segments.size()) {
        return;
    }
    // Copied because the sheet stays open without blocking, and the logic's list may be replaced
    // before the new name is sent.
    const TranscriptSegment segment = segments[segmentIndex];
    auto* sheet = new QDialog(window());
    sheet->setObjectName(QStringLiteral("speakerRenameSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(sheet);
    auto* row = new QHBoxLayout();
    auto* field = new QLineEdit(sheet);
    field->setObjectName(QStringLiteral("speakerNameField"));
    field->setPlaceholderText(QStringLiteral("请输入发言人"));
    field->setMaxLength(10);
    QPushButton* done = flat(QStringLiteral("完成"), QStringLiteral("speakerNameDone"), sheet);
    row->addWidget(field, 1);
    row->addWidget(done);
    column->addLayout(row);
    // The count is filled in first and the speaker last, so a percent sign in a speaker's name
    // can't be taken for a placeholder.
    auto* all = new QCheckBox(QStringLiteral("同时修改其他%1处\"%2\"")
                                  .arg(_logic->countSameSpeaker(segment))
                                  .arg(segment.speakerInfo()),
                              sheet);
    all->setObjectName(QStringLiteral("speakerApplyAll"));
    all->setChecked(true);
    column->addWidget(all);
    const auto submit = [this, sheet, field, all, segment] {
        if (!_logic) {
            return;
        }
        // The rename runs asynchronously and the sheet deletes itself on close, so it may be gone
        // when the answer comes. An answer of false leaves it open with the typed name still
        // there.
        QPointer<QDialog> guard(sheet);
        QCoro::connect(_logic->updateSpeakerName(segment, field->text(), all->isChecked()), sheet,
                       [guard](bool renamed) {
                           if (guard && renamed) {
                               guard->accept();
                           }
                       });
    };
    connect(done, &QPushButton::clicked, sheet, submit);
    connect(field, &QLineEdit::returnPressed, sheet, submit);
    sheet->show();
    field->setFocus();
}

}  // namespace vorlen::detail::ui
