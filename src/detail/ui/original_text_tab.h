#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include "detail/ui/speaker_timeline_bar.h"

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace vorlen::editor {
class CachedNoteDocuments;
}
namespace vorlen::controls {
class ReadOnlySelectionCoordinator;
}

namespace vorlen::detail {
class NoteDetailLogic;
class TranscriptListModel;
}  // namespace vorlen::detail

namespace vorlen::detail::ui {

class SummaryTextView;
class TranscriptRowDelegate;

/// The "原文" tab: the transcript as a painted virtual list whose row 0 holds the outline, the
/// toolbar, the speaker timeline and the filter chips; the floating chapter card over its top and
/// the search pill over its bottom. A media detail with a polished text adds the pills "转写" and
/// "润色" over it, the second showing that text. All state is the controller's.
class OriginalTextTab final : public QWidget {
    Q_OBJECT
public:
    /// The polished text draws from the page's documents and shares its selection.
    OriginalTextTab(NoteDetailLogic* logic, editor::CachedNoteDocuments& documents,
                    controls::ReadOnlySelectionCoordinator& selection, QWidget* parent = nullptr);
    ~OriginalTextTab() override;

    [[nodiscard]] QListView* list() const { return _list; }
    [[nodiscard]] TranscriptListModel* model() const { return _model; }
    [[nodiscard]] SpeakerTimelineBar* timeline() const { return _timeline; }
    /// Scrolls to a list row so that its top lies at 15 % of the viewport.
    void scrollToRow(int row);
    /// Opens the rename panel for a segment's speaker.
    void openRename(int segmentIndex);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void reload();
    void syncSubTabs();
    void syncPolish();
    void rebuildHeader();
    void syncState();
    void syncSearchPill();
    void syncFloatingCard();
    void reportVisibleRows();
    void onViewportClick(const QPoint& pos);
    QWidget* buildOutline(QWidget* parent, bool floating);
    QWidget* buildToolbar(QWidget* parent);
    void placeOverlays();
    /// The rows' width and the header's size follow the list's viewport.
    void fitRowsToViewport();

    QPointer<NoteDetailLogic> _logic;
    QWidget* _subTabs = nullptr;
    QList<QPushButton*> _subTabButtons;
    QStackedWidget* _subStack = nullptr;
    QStackedWidget* _polish = nullptr;
    QWidget* _polishEmpty = nullptr;
    SummaryTextView* _polishText = nullptr;
    qint64 _polishRevision = 0;
    QStackedWidget* _stack = nullptr;
    QWidget* _loading = nullptr;
    QWidget* _empty = nullptr;
    QWidget* _listPage = nullptr;
    QListView* _list = nullptr;
    TranscriptListModel* _model = nullptr;
    TranscriptRowDelegate* _delegate = nullptr;
    QPointer<QWidget> _header;
    QPointer<SpeakerTimelineBar> _timeline;
    QWidget* _floating = nullptr;
    QVBoxLayout* _floatingColumn = nullptr;
    QWidget* _pill = nullptr;
    QLabel* _counter = nullptr;
    bool _wasPlaying = false;
};

}  // namespace vorlen::detail::ui
