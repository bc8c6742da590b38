#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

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

/// What the box page shows around its list; each may be null.
struct SafetyBoxPageParts {
    /// The type sub-menu over the list.
    QWidget* subMenu = nullptr;
    /// The offline banner, shown while `online` says no.
    QWidget* banner = nullptr;
    std::function<bool()> online;
    /// The composer under the list.
    QWidget* composer = nullptr;
};

/// The open box: the type sub-menu, the offline banner, a spinner until the first local page is
/// read, then the box's notes as cards (or "暂无数据"), and the composer below.
class SafetyBoxPage final : public QWidget {
    Q_OBJECT

public:
    /// `list` draws the cards; its notes are the controller's.
    SafetyBoxPage(SafetyBoxController& controller, notes::ui::NoteListViewDeps list,
                  SafetyBoxPageParts parts = {}, QWidget* parent = nullptr);
    ~SafetyBoxPage() override;

    /// Null once the session removed it (sign-out).
    [[nodiscard]] SafetyBoxController* controller() const;
    [[nodiscard]] notes::ui::NoteListView* list() const { return _list; }
    [[nodiscard]] EmptyView* emptyView() const { return _empty; }
    [[nodiscard]] QProgressBar* spinner() const { return _spinner; }
    [[nodiscard]] QWidget* banner() const { return _parts.banner; }
    [[nodiscard]] QWidget* composer() const { return _parts.composer; }
    [[nodiscard]] QWidget* subMenu() const { return _parts.subMenu; }
    /// Shows or hides the offline banner by the connection state.
    void updateBanner();
    /// Which of spinner (0), empty view (1) and list (2) shows.
    [[nodiscard]] int shownState() const;

private:
    void rebuild();

    QPointer<SafetyBoxController> _controller;
    QStackedWidget* _states = nullptr;
    QProgressBar* _spinner = nullptr;
    EmptyView* _empty = nullptr;
    notes::ui::NoteListView* _list = nullptr;
    SafetyBoxPageParts _parts;
    bool _reportedFirstFrame = false;
};

}  // namespace vorlen::safety_box::ui
