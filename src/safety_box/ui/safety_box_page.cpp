/*
 * Shows an open box as a column: optional sub-menu and banner, a stack of spinner, empty view and
 * note list, and an optional composer. The controller holds the notes; its signals lead to
 * rebuild(), which picks the stack page, while the list pulls notes and further pages through
 * callbacks set up in the constructor. Those callbacks hold the controller weakly, because the
 * session can remove it while the page is still up. The page also ends the performance tracker's
 * run, either after its first loaded content or on an early close.
 */
#include "safety_box/ui/safety_box_page.h"

#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/ui/empty_view.h"
#include "safety_box/safety_box_controller.h"
#include "safety_box/safety_box_performance_tracker.h"

namespace vorlen::safety_box::ui {

SafetyBoxPage::SafetyBoxPage(SafetyBoxController& controller, notes::ui::NoteListViewDeps list,
                             SafetyBoxPageParts parts, QWidget* parent)
    : QWidget(parent), _controller(&controller), _parts(std::move(parts)) {
    setObjectName(QStringLiteral("safetyBoxPage"));
    SafetyBoxPerformanceTracker::mark(QStringLiteral("保险柜页面 initState"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (QWidget* top : {_parts.subMenu, _parts.banner}) {
        if (top) {
            top->setParent(this);
            column->addWidget(top);
        }
    }
    _states = new QStackedWidget(this);
    auto* loading = new QWidget(_states);
    auto* loadingColumn = new QVBoxLayout(loading);
    _spinner = new QProgressBar(loading);
    _spinner->setObjectName(QStringLiteral("safetyBoxSpinner"));
    _spinner->setRange(0, 0);
    _spinner->setTextVisible(false);
    _spinner->setFixedSize(120, 4);
    loadingColumn->addStretch(2);
    loadingColumn->addWidget(_spinner, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(3);
    _empty = new EmptyView(_states);
    // The list may ask for notes after the session has removed the controller; the weak pointer
    // then yields a null list and no further pages.
    QPointer<SafetyBoxController> owner(&controller);
    list.controller = nullptr;
    list.notes = [owner]() -> const QList<ContentBean>* { return owner ? &owner->contentList() : nullptr; };
    list.loadMore = [owner] {
        if (!owner) {
            return false;
        }
        owner->onLoadMore();
        // Rounds up so that a part-filled last page counts: if the page size were 20, 41 notes
        // would give (41 + 19) / 20 = 3 pages. The result tells the list whether more pages remain
        // after the current one.
        const int pages =
            (owner->totalCount() + SafetyBoxController::kPageSize - 1) / SafetyBoxController::kPageSize;
        return owner->page() < pages;
    };
    _list = new notes::ui::NoteListView(std::move(list), _states);
    _list->setObjectName(QStringLiteral("safetyBoxList"));
    // The order of these three calls fixes the indexes 0, 1 and 2 that rebuild() sets and
    // shownState() returns.
    _states->addWidget(loading);
    _states->addWidget(_empty);
    _states->addWidget(_list);
    column->addWidget(_states, 1);
    if (_parts.composer) {
        _parts.composer->setParent(this);
        column->addWidget(_parts.composer);
    }
    updateBanner();
    connect(&controller, &SafetyBoxController::isFirstLoadingChanged, this, &SafetyBoxPage::rebuild);
    connect(&controller, &SafetyBoxController::contentListChanged, this, &SafetyBoxPage::rebuild);
    // A changed note redraws the list only; it does not choose the stack page again.
    connect(&controller, &SafetyBoxController::noteChanged, _list, &notes::ui::NoteListView::reload);
    rebuild();
}

SafetyBoxPage::~SafetyBoxPage() {
    // A run still going here never reached finish(), so it is cancelled rather than left open.
    if (SafetyBoxPerformanceTracker::isRunning()) {
        SafetyBoxPerformanceTracker::cancel(QStringLiteral("保险柜页面在首帧展现前关闭"));
    }
}

SafetyBoxController* SafetyBoxPage::controller() const {
    return _controller.data();
}

void SafetyBoxPage::updateBanner() {
    if (_parts.banner) {
        // Without an `online` callback the banner stays hidden.
        _parts.banner->setVisible(_parts.online && !_parts.online());
    }
}

int SafetyBoxPage::shownState() const {
    return _states->currentIndex();
}

void SafetyBoxPage::rebuild() {
    if (!_controller) {
        return;
    }
    if (_controller->isFirstLoading()) {
        _states->setCurrentIndex(0);
        return;
    }
    // Reloaded before the switch, so the list does not come up with its earlier cards.
    _list->reload();
    _states->setCurrentIndex(_controller->contentList().isEmpty() ? 1 : 2);
    if (!_reportedFirstFrame && SafetyBoxPerformanceTracker::isRunning()) {
        // Set when the report is scheduled, not when it runs, so a second signal in the same turn
        // cannot schedule another.
        _reportedFirstFrame = true;
        QPointer<SafetyBoxPage> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->_controller) {
                SafetyBoxPerformanceTracker::finish(QStringLiteral("noteCount=") +
                                                    QString::number(self->_controller->contentList().size()));
            }
        });
    }
}

}  // namespace vorlen::safety_box::ui
