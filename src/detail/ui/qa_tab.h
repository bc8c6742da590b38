#pragma once

#include <QWidget>

#include "models/content_item.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace vorlen::controls {
class ReadOnlySelectionCoordinator;
}
namespace vorlen::editor {
class CachedNoteDocuments;
}
namespace vorlen::detail {
class NoteDetailLogic;
}

namespace vorlen::detail::ui {

class SummaryTextView;

/// The "要点" tab: loading, generating, the points (their Markdown or their list) or the empty
/// state with "点击获取", as the controller's points answer says.
class QATab final : public QWidget {
    Q_OBJECT
public:
    enum class Shown { loading, generating, markdown, list, empty };

    QATab(NoteDetailLogic* logic, editor::CachedNoteDocuments& documents,
          controls::ReadOnlySelectionCoordinator& selection, QWidget* parent = nullptr);
    [[nodiscard]] Shown shown() const { return _shown; }
    /// The state a points answer shows (first match wins).
    [[nodiscard]] static Shown stateFor(const NoteDetailLogic& logic);
    /// The Markdown view (the read-only text of the points' content).
    [[nodiscard]] SummaryTextView* markdownView() const { return _markdown; }

private:
    void sync();
    void fillList();
    void copyAll();
    [[nodiscard]] QString listText() const;

    NoteDetailLogic* _logic;
    Shown _shown = Shown::empty;
    QStackedLayout* _stack = nullptr;
    QLabel* _busy = nullptr;
    SummaryTextView* _markdown = nullptr;
    QScrollArea* _list = nullptr;
    QVBoxLayout* _entries = nullptr;
    QWidget* _busyPage = nullptr;
    QWidget* _emptyPage = nullptr;
    ContentList _shownOps;
    qint64 _revision = 0;
};

}  // namespace vorlen::detail::ui
