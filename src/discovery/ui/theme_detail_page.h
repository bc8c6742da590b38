#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "discovery/theme_detail_logic.h"

class QPushButton;
class QVBoxLayout;

namespace vorlen::notes::ui {
class NoteListView;
}

namespace vorlen::discovery::ui {

class DetailHeader;
class SlidingRemarkTags;

/// A theme's page: 15 above the header (back panel with the theme's name, "主题详情" without
/// one, and the sync control), the remark and tags folding with the list's scroll, the theme's
/// notes (the painted note list the composition root places) and the composer under them.
class ThemeDetailPage final : public QWidget {
    Q_OBJECT

public:
    static inline const QString kUnnamed = QStringLiteral("主题详情");

    ThemeDetailPage(ThemeDetailLogic& logic, std::function<void()> onBack, QWidget* parent = nullptr);

    [[nodiscard]] ThemeDetailLogic* logic() const { return _logic; }
    [[nodiscard]] DetailHeader* header() const { return _header; }
    [[nodiscard]] SlidingRemarkTags* remarkAndTags() const { return _remarkTags; }
    [[nodiscard]] notes::ui::NoteListView* list() const { return _list; }
    [[nodiscard]] QWidget* composer() const { return _composer; }
    /// The list; its scroll offset from the newest end drives the remark's fold.
    void setList(notes::ui::NoteListView* list);
    void setComposer(QWidget* composer);
    /// "导入笔记" in the header: `open` runs on its tap (the note picker); none without it.
    void setImportNote(std::function<void()> open);
    [[nodiscard]] QPushButton* importButton() const { return _import; }
    /// "编辑主题" in the header: `open` runs on its tap (the theme editor); none without it.
    void setEditTheme(std::function<void()> open);
    [[nodiscard]] QPushButton* editButton() const { return _edit; }

private:
    void showTheme();
    void followScroll();
    QPushButton* addHeaderButton(const QString& text, const QString& name, std::function<void()> open);

    QPointer<ThemeDetailLogic> _logic;
    DetailHeader* _header = nullptr;
    SlidingRemarkTags* _remarkTags = nullptr;
    QVBoxLayout* _column = nullptr;
    notes::ui::NoteListView* _list = nullptr;
    QWidget* _composer = nullptr;
    QPushButton* _import = nullptr;
    QPushButton* _edit = nullptr;
};

}  // namespace vorlen::discovery::ui
