#pragma once

#include <QPointer>
#include <QWidget>

#include "discovery/theme_with_note_dialog_logic.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vorlen::discovery::ui {

/// One note's theme dialog: "主题" with its close button, the note's first words, the themes
/// holding the note as chips ("移出主题", a tap moves it out) and the other themes as rows
/// ("移入主题", a tap moves it in; "暂无可移入主题" when none is left). It owns its controller.
class ThemeSelectBottomSheet final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 420;
    static constexpr int kMaxHeight = 520;
    static constexpr int kSummaryLength = 42;
    static inline const QString kNoTitle = QStringLiteral("无标题笔记");
    static inline const QString kNoneToMoveIn = QStringLiteral("暂无可移入主题");

    ThemeSelectBottomSheet(ContentBean note, ThemeWithNoteDialogDeps deps, QWidget* parent = nullptr);

    [[nodiscard]] ThemeWithNoteDialogLogic& logic() { return _logic; }
    [[nodiscard]] QPushButton* closeButton() const { return _close; }
    [[nodiscard]] QLabel* summary() const { return _summary; }
    /// The move-in and move-out titles ("共 N 个主题" included).
    [[nodiscard]] QString moveInTitle() const;
    [[nodiscard]] QString moveOutTitle() const;
    /// The buttons of the shown themes: chips of the move-out section, rows of the move-in list.
    [[nodiscard]] QList<QPushButton*> moveOutChips() const { return _chips; }
    [[nodiscard]] QList<QPushButton*> moveInRows() const { return _rows; }
    [[nodiscard]] QLabel* emptyText() const { return _empty; }
    /// The note's summary: its first words, or "无标题笔记".
    [[nodiscard]] static QString summaryOf(const ContentBean& note);

    /// Opens the dialog for `note` framed and modal over `window`.
    static ThemeSelectBottomSheet* showThemeWithBlockDialog(QWidget* window, const ContentBean& note,
                                                            ThemeWithNoteDialogDeps deps);

Q_SIGNALS:
    void closeRequested();

private:
    void rebuild();

    ThemeWithNoteDialogLogic _logic;
    QPushButton* _close = nullptr;
    QLabel* _summary = nullptr;
    QWidget* _outSection = nullptr;
    QLabel* _outTitle = nullptr;
    QWidget* _chipRow = nullptr;
    QLabel* _inTitle = nullptr;
    QWidget* _rowList = nullptr;
    QLabel* _empty = nullptr;
    QList<QPushButton*> _chips;
    QList<QPushButton*> _rows;
};

}  // namespace vorlen::discovery::ui
