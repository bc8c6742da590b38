#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace vorlen::detail {
class NoteDetailLogic;
}

namespace vorlen::detail::ui {

/// The "章节" tab: each chapter's start (a play link for audio notes), its copy button, the
/// headline and the summary; "暂无章节数据" without chapters.
class ChapterTab final : public QWidget {
    Q_OBJECT
public:
    explicit ChapterTab(NoteDetailLogic* logic, QWidget* parent = nullptr);

private:
    void rebuild();

    QPointer<NoteDetailLogic> _logic;
    QVBoxLayout* _column = nullptr;
};

}  // namespace vorlen::detail::ui
