#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "foundation/remote_log/point_action_type.h"
#include "models/search_select.h"

namespace vorlen {
class Clock;
}

namespace vorlen::notes {

class SearchHistory;
class SearchPage;

struct SearchInputDeps {
    SearchPage* page = nullptr;
    SearchHistory* history = nullptr;
    /// The 100 ms delays (history close after focus loss, pressed-inside reset).
    Clock* clock = nullptr;
    /// Usage points; the remote usage log by default.
    std::function<void(PointActionType)> point;
};

/// The state and actions of the search box: the search on Enter, the clear and exit buttons, the
/// history list and the filter panel's three states (closed, open, applied). It never searches
/// by itself: every action sets the page's text or conditions and asks the page to reload.
class SearchInputController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool focused READ focused NOTIFY stateChanged)
    Q_PROPERTY(bool panelOpen READ panelOpen NOTIFY stateChanged)
    Q_PROPERTY(bool filterApplied READ filterApplied NOTIFY stateChanged)
    Q_PROPERTY(bool historyOpen READ historyOpen NOTIFY stateChanged)

public:
    static constexpr int kDelayMs = 100;

    explicit SearchInputController(SearchInputDeps deps, QObject* parent = nullptr);
    ~SearchInputController() override;

    [[nodiscard]] bool focused() const { return _focused; }
    [[nodiscard]] bool panelOpen() const { return _panelOpen; }
    [[nodiscard]] bool filterApplied() const { return _filterApplied; }
    [[nodiscard]] bool historyOpen() const { return _historyOpen; }
    [[nodiscard]] bool pressedInside() const { return _pressedInside; }
    [[nodiscard]] QString text() const;
    [[nodiscard]] SearchHistory* history() const { return _deps.history; }

    /// Typing: the page's text follows; nothing is searched.
    void setText(const QString& text);
    void focusIn();
    void focusOut();
    /// Enter: records the text (when not empty) and reloads page 1 with it.
    void search();
    /// The clear button: empties the text and drops the conditions.
    void clear();
    /// The filter button (only while the panel is closed).
    void openPanel();
    /// The panel's submit.
    void apply(const SearchSelectResult& result);
    /// The exit button.
    void exitFilter();
    /// A press inside the panel or its calendar keeps it open for the next 100 ms.
    void pressInside();
    /// A press anywhere in the main window ("appCloseSearchLimitDialog").
    void pressOutside();
    /// A history row chosen: fills the box and reloads, the order unchanged.
    void chooseHistory(const QString& text);
    void clearHistory();
    void closeHistory();

Q_SIGNALS:
    void stateChanged();
    /// The text was set by the controller (a history row, clear, exit).
    void textReset(const QString& text);
    /// The text field gives up its focus.
    void focusReleased();
    void panelClosed();

private:
    void setFlag(bool& flag, bool value);
    void point(PointActionType type) const;
    void closePanel();

    SearchInputDeps _deps;
    bool _focused = false;
    bool _panelOpen = false;
    bool _filterApplied = false;
    bool _historyOpen = false;
    bool _pressedInside = false;
    quint64 _pressTick = 0;
    quint64 _focusTick = 0;
};

}  // namespace vorlen::notes
