#pragma once

#include <QPointer>
#include <QWidget>

#include "notes/ui/note_list_view.h"

class QProgressBar;
class QStackedWidget;

namespace vorlen {
class EmptyView;
}

namespace vorlen::safety_box {
class SafetyBoxController;
}

namespace vorlen::safety_box::ui {

/// The open box: a spinner until the first local page is read, then the box's notes as cards
/// (or "暂无数据"), and the composer below when the page is given one.
class SafetyBoxPage final : public QWidget {
    Q_OBJECT

public:
    /// `list` draws the cards; its notes are the controller's. `composer` may be null.
    SafetyBoxPage(SafetyBoxController& controller, notes::ui::NoteListViewDeps list,
                  QWidget* composer = nullptr, QWidget* parent = nullptr);
    ~SafetyBoxPage() override;

    /// Null once the session removed it (sign-out).
    [[nodiscard]] SafetyBoxController* controller() const;
    [[nodiscard]] notes::ui::NoteListView* list() const { return _list; }
    [[nodiscard]] EmptyView* emptyView() const { return _empty; }
    [[nodiscard]] QProgressBar* spinner() const { return _spinner; }
    /// Which of spinner (0), empty view (1) and list (2) shows.
    [[nodiscard]] int shownState() const;

private:
    void rebuild();

    QPointer<SafetyBoxController> _controller;
    QStackedWidget* _states = nullptr;
    QProgressBar* _spinner = nullptr;
    EmptyView* _empty = nullptr;
    notes::ui::NoteListView* _list = nullptr;
    bool _reportedFirstFrame = false;
};

}  // namespace vorlen::safety_box::ui
