#pragma once

#include <QWidget>

#include <functional>

#include "discovery/note_picker_logic.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace vorlen::discovery::ui {

/// The note picker of a theme page ("导入笔记"): the search box ("搜索笔记..."), the server's
/// notes page by page with a tick each ("已关联" for the theme's own), and the bar with the
/// count and "确定(N)", which hands the new notes' ids in ticking order to `onImport` and
/// closes. It owns its state.
class SelectNoteToAddTheme final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 520;
    static constexpr int kMaxHeight = 620;
    static constexpr int kTextLength = 80;
    static inline const QString kNoTitle = QStringLiteral("无标题笔记");

    SelectNoteToAddTheme(QStringList linkedIds, NotePickerDeps deps,
                         std::function<void(QStringList)> onImport, QWidget* parent = nullptr);

    [[nodiscard]] NotePickerLogic& logic() { return _logic; }
    [[nodiscard]] QLineEdit* searchField() const { return _search; }
    [[nodiscard]] QListWidget* list() const { return _list; }
    [[nodiscard]] QLabel* emptyText() const { return _empty; }
    [[nodiscard]] QLabel* countText() const { return _count; }
    [[nodiscard]] QPushButton* confirmButton() const { return _confirm; }
    [[nodiscard]] QPushButton* closeButton() const { return _close; }

    /// Opens the picker framed and modal over `window`.
    static SelectNoteToAddTheme* show(QWidget* window, QStringList linkedIds, NotePickerDeps deps,
                                      std::function<void(QStringList)> onImport);

Q_SIGNALS:
    void closeRequested();

private:
    void rebuild();

    NotePickerLogic _logic;
    std::function<void(QStringList)> _onImport;
    QPushButton* _close = nullptr;
    QLineEdit* _search = nullptr;
    QListWidget* _list = nullptr;
    QLabel* _empty = nullptr;
    QLabel* _count = nullptr;
    QPushButton* _confirm = nullptr;
};

}  // namespace vorlen::discovery::ui
