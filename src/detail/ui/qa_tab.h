#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;

namespace vorlen::detail {
class NoteDetailLogic;
}

namespace vorlen::detail::ui {

/// The "要点" tab: loading, generating, the points (their Markdown or their list) or the empty
/// state with "点击获取", as the controller's points answer says.
class QATab final : public QWidget {
    Q_OBJECT
public:
    enum class Shown { loading, generating, markdown, list, empty };

    explicit QATab(NoteDetailLogic* logic, QWidget* parent = nullptr);
    [[nodiscard]] Shown shown() const { return _shown; }
    /// The state a points answer shows (first match wins).
    [[nodiscard]] static Shown stateFor(const NoteDetailLogic& logic);

private:
    void sync();
    void copyAll();

    NoteDetailLogic* _logic;
    Shown _shown = Shown::empty;
    QStackedLayout* _stack = nullptr;
    QLabel* _busy = nullptr;
    QPlainTextEdit* _markdown = nullptr;
    QPlainTextEdit* _list = nullptr;
    QWidget* _busyPage = nullptr;
    QWidget* _markdownPage = nullptr;
    QWidget* _emptyPage = nullptr;
};

}  // namespace vorlen::detail::ui
