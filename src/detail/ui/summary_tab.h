#pragma once

#include <QWidget>

#include <functional>

#include "detail/summary_tab_logic.h"

class QHBoxLayout;
class QLabel;
class QTextEdit;
class QPushButton;
class QStackedLayout;

namespace vorlen::detail::ui {

/// The summary tab: the note's own summary alone, or, when the note has viewpoint summaries, a
/// row of chips above it (chip 0) and each viewpoint's page (streamed, finished, failed).
class SummaryTab final : public QWidget {
    Q_OBJECT
public:
    SummaryTab(SummaryTabDeps deps, QWidget* ownSummary, QWidget* parent = nullptr);

    [[nodiscard]] SummaryTabLogic& logic() { return _logic; }
    /// What the viewpoint page shows now (its text, "正在生成中...", "正在生成总结...",
    /// "生成失败，点击重试").
    [[nodiscard]] QString shownText() const;
    /// The viewpoint page's text view.
    [[nodiscard]] QTextEdit* perspectiveView() const { return _text; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void syncPerspective();
    [[nodiscard]] qint64 selectedId() const;

    SummaryTabLogic _logic;
    QWidget* _own = nullptr;
    QWidget* _chips = nullptr;
    QHBoxLayout* _chipRow = nullptr;
    QStackedLayout* _pages = nullptr;
    QWidget* _perspectivePage = nullptr;
    QTextEdit* _text = nullptr;
    // What the viewpoint page shows, so that a streamed part appends only itself.
    QString _shown;
    qint64 _shownId = -1;
    bool _shownStreamed = false;
    bool _touching = false;
    QPushButton* _retry = nullptr;
    QPushButton* _copy = nullptr;
    QPushButton* _save = nullptr;
};

}  // namespace vorlen::detail::ui
