#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

#include "assistant/ai_assistant_bottom_bar_logic.h"
#include "assistant/assistant_enums.h"
#include "models/content_bean.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vorlen::notes::ui {
class NoteListView;
}
namespace vorlen::controls {
class InternalSliderSwitch;
}

namespace vorlen::assistant {
class NoteSelectionController;
}

namespace vorlen::assistant::ui {

class AiBottomBar;
class AssistantPageHost;

/// A layer over the whole window under a panel: a press outside the panel closes it (and with a
/// scrim the window behind is dimmed); Escape closes it too. It deletes itself once closed.
class AssistantOverlay final : public QWidget {
    Q_OBJECT

public:
    AssistantOverlay(QWidget* window, QWidget* panel, bool scrim);
    [[nodiscard]] QWidget* panel() const { return _panel; }
    /// Puts the panel at `topLeft` (window coordinates); without a call it is centred.
    void placePanel(std::optional<QPoint> topLeft);
    void closeOverlay();

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QWidget* _panel;
    bool _scrim;
    std::optional<QPoint> _at;
    bool _closing = false;
};

/// The attach menu: a file, images or notes.
class FloatingSelectionDialog final : public QWidget {
    Q_OBJECT

public:
    FloatingSelectionDialog(std::function<void()> onSelectFile, std::function<void()> onSelectImage,
                            std::function<void()> onSelectNote, QWidget* parent = nullptr);
    [[nodiscard]] QWidget* option(const QString& label) const;

Q_SIGNALS:
    void closeRequested();
    /// An option was chosen: the menu closes at once, then the option runs.
    void chosen(int index);
};

/// The search scope's two switches: the user's notes and the whole internet.
class ScopeSelectionWidget final : public QWidget {
    Q_OBJECT

public:
    ScopeSelectionWidget(AiAssistantBottomBarLogic* logic, std::function<void(const QString&)> sendAction,
                         QWidget* parent = nullptr);
    [[nodiscard]] controls::InternalSliderSwitch* noteSwitch() const { return _note; }
    [[nodiscard]] controls::InternalSliderSwitch* networkSwitch() const { return _network; }
    [[nodiscard]] QWidget* row(int index) const;

Q_SIGNALS:
    void closeRequested();

private:
    void flip(bool note);
    void follow();

    QPointer<AiAssistantBottomBarLogic> _logic;
    std::function<void(const QString&)> _sendAction;
    controls::InternalSliderSwitch* _note = nullptr;
    controls::InternalSliderSwitch* _network = nullptr;
    QList<QWidget*> _rows;
};

/// The note selection: the server search of the user's notes in the painted list, a search
/// field, paging, and the chosen notes confirmed as attachments.
class NoteSelectionSheet final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSearchDelayMs = 500;
    /// How far the list is pulled past its top before a release refreshes it.
    static constexpr int kPullToRefresh = 60;
    /// How long the refresh header (and the footer's "加载成功") stays after its answer, and how
    /// long a wheel pull waits for its next step before it counts as released.
    static constexpr int kRefreshHeaderMs = 800;
    static constexpr int kWheelReleaseMs = 300;
    NoteSelectionSheet(AssistantPageHost& host, NoteSelectionController& controller,
                       std::function<void(const ContentAnalysiList&)> onConfirm, QWidget* parent = nullptr);
    ~NoteSelectionSheet() override;

    [[nodiscard]] QLineEdit* searchField() const { return _search; }
    [[nodiscard]] QPushButton* confirmButton() const { return _confirm; }
    [[nodiscard]] QLabel* countLabel() const { return _count; }
    [[nodiscard]] QLabel* emptyLabel() const { return _emptyText; }
    [[nodiscard]] QLabel* footerLabel() const { return _footer; }
    /// The pull-to-refresh header: "下拉刷新", "松开刷新", "正在刷新", "刷新成功", "刷新失败".
    [[nodiscard]] QLabel* refreshLabel() const { return _refresh; }
    [[nodiscard]] notes::ui::NoteListView* list() const { return _list; }
    /// Taps the card of the note at `index` as the pointer does.
    void tapCard(int index);

Q_SIGNALS:
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void syncSelection();
    void paintMarks(QWidget* layer);
    [[nodiscard]] bool atTop() const;
    /// The list pulled `distance` px past its top (0: not pulled).
    void pullTo(int distance);
    /// The pull released: a refresh when it went far enough.
    void releasePull();
    void showRefreshHeader();

    AssistantPageHost& _host;
    QPointer<NoteSelectionController> _controller;
    std::function<void(const ContentAnalysiList&)> _onConfirm;
    QLineEdit* _search = nullptr;
    QWidget* _clear = nullptr;
    notes::ui::NoteListView* _list = nullptr;
    QWidget* _marks = nullptr;
    QWidget* _spinner = nullptr;
    QWidget* _empty = nullptr;
    QLabel* _emptyText = nullptr;
    QLabel* _footer = nullptr;
    QLabel* _refresh = nullptr;
    int _pull = 0;
    bool _refreshing = false;
    bool _pressed = false;
    bool _pressAtTop = false;  // the press came while the list stood at its top
    QPoint _pressAt;
    QTimer _wheelRelease;
    QTimer _refreshHide;
    QTimer _footerSettle;  // "加载成功" gives way to "上拉加载更多"
    QLabel* _count = nullptr;
    QPushButton* _confirm = nullptr;
    QTimer _debounce;
    QString _typed;
};

/// A note, read-only: its creation time and its text; a tapped tag filters the notes page.
class NoteDetailWidget final : public QWidget {
    Q_OBJECT

public:
    NoteDetailWidget(AssistantPageHost& host, const ContentBean& note, QWidget* parent = nullptr);
    [[nodiscard]] QString timeText() const;
    [[nodiscard]] QWidget* text() const { return _text; }
    /// A tag of the text was tapped.
    void onTagTap(const QString& name);

Q_SIGNALS:
    void closeRequested();

private:
    AssistantPageHost& _host;
    QLabel* _time = nullptr;
    QWidget* _text = nullptr;
};

/// Opens the note preview over `window`.
AssistantOverlay* showNoteDetailDialog(QWidget* window, AssistantPageHost& host, const ContentBean& note);

/// The input bar's pop-ups over the bar's window.
class AssistantPopupsView final : public AssistantPopups {
public:
    AssistantPopupsView(AssistantPageHost& host, std::optional<AiAssistantTypeModel> typeModel,
                        AiBottomBar* bar);
    ~AssistantPopupsView() override;

    void showFunctionMenu() override;
    void showScopeSetting() override;
    void showNoteSelection(const QStringList& preselected,
                           std::function<void(const ContentAnalysiList&)> confirm) override;

    [[nodiscard]] AssistantOverlay* shown() const { return _shown; }

private:
    [[nodiscard]] AiAssistantBottomBarLogic* logic() const;

    AssistantPageHost& _host;
    std::optional<AiAssistantTypeModel> _typeModel;
    QPointer<AiBottomBar> _bar;
    QPointer<AssistantOverlay> _shown;
};

}  // namespace vorlen::assistant::ui
