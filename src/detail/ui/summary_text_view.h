#pragma once

#include <QScrollArea>

#include <optional>

#include "controls/ui/build_text.h"
#include "models/content_item.h"

class QLabel;

namespace vorlen::editor {
class CachedNoteDocuments;
}

namespace vorlen::controls {
class ReadOnlySelectionCoordinator;
}

namespace vorlen::detail::ui {

/// The summary tab's own text: read-only rich text (the file's summary or the note's content),
/// a notice in its place while there is none, and "(内容由AI生成)" under the note's own text.
/// Placed by hand at the viewport's width and filled when first shown, so that a long text is
/// laid out once per width and never while its tab is hidden.
class SummaryTextView final : public QScrollArea {
    Q_OBJECT
public:
    SummaryTextView(editor::CachedNoteDocuments& documents, controls::ReadOnlySelectionCoordinator& selection,
                    QWidget* parent = nullptr);

    void showNotice(const QString& text);
    /// `aiNote`: the line that says the text was written by the AI goes under it.
    void showContent(ContentList content, controls::BuildText::Note note, bool governmentDocument,
                     bool aiNote);
    [[nodiscard]] controls::BuildText* text() const { return _text; }
    /// A control at the top right, above the text (a copy button); the view takes it.
    void setTopRight(QWidget* widget);
    /// Free space under the text (the summary's own: a small margin).
    void setBottomSpace(int pixels);

protected:
    bool viewportEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Pending {
        ContentList content;
        controls::BuildText::Note note;
        bool governmentDocument = false;
    };
    void applyPending();
    void place();

    QWidget* _body = nullptr;
    QLabel* _notice = nullptr;
    QWidget* _topRight = nullptr;
    int _bottom = 8;
    controls::BuildText* _text = nullptr;
    QLabel* _aiNote = nullptr;
    std::optional<Pending> _pending;
};

}  // namespace vorlen::detail::ui
