#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "controls/expandable_text_layout.h"
#include "editor/ui/embed_presenter.h"
#include "models/content_item.h"

class QTextDocument;

namespace vorlen::editor {
class CachedNoteDocuments;
class MirrorStyle;
}  // namespace vorlen::editor

namespace vorlen::controls {

class CardExpandController;
class ReadOnlySelectionCoordinator;

/// A note's text, read-only, drawn from the list's cached laid-out documents (never a text
/// widget per card): tags, mentions, links and embeds act as in the editor; long text collapses
/// to 150 with "展开" / "收起"; one selection is shared with every other read-only text and
/// Ctrl+C copies it.
class BuildText final : public QWidget {
    Q_OBJECT
public:
    struct Note {
        QString uniqueId;
        QString blockId;
        /// Decides rebuilds: a new update time builds the document anew, an equal one keeps it.
        std::optional<qint64> updateTime;
    };

    BuildText(editor::CachedNoteDocuments& documents, ReadOnlySelectionCoordinator& selection,
              CardExpandController* expand = nullptr, QWidget* parent = nullptr);
    ~BuildText() override;

    /// Shows `content` (none: an empty box) of `note`.
    void setContent(std::optional<ContentList> content, Note note);
    /// The shown document was rewritten in place to `content` by its owner (through the cached
    /// documents): keeps the document and the selection, measures and draws it again.
    void contentReplaced(ContentList content);
    /// The same, with the content made by `content` only when the text needs it again (to build
    /// its document anew): a text that grows at every frame does not copy all of it each time.
    void contentReplaced(std::function<ContentList()> content);
    void setExpandable(bool expandable);
    /// Shows the content as an official document: its normal form without blank body lines,
    /// paragraphs indented, in the official-document styles.
    void setGovernmentDocument(bool governmentDocument);
    [[nodiscard]] bool isGovernmentDocument() const { return _governmentDocument; }
    /// The look of the text (its body size, its links); none: the editor's. Set before content.
    void setMirrorStyle(const editor::MirrorStyle* style) { _style = style; }
    /// The colours of the skin the text sits on (tables follow them).
    void setSkin(const editor::EmbedSkinColors& skin);
    void setOnTap(std::function<void()> onTap) { _onTap = std::move(onTap); }
    void setOnSelect(std::function<void(const QString&)> onSelect) { _onSelect = std::move(onSelect); }
    void setOnOverflowChanged(std::function<void(bool)> f) { _onOverflow = std::move(f); }

    [[nodiscard]] QTextDocument* document() const { return _document; }
    [[nodiscard]] bool isExpanded() const { return _expanded; }
    [[nodiscard]] bool overflows() const { return _geometry.overflow; }
    [[nodiscard]] const ExpandableTextGeometry& geometry() const { return _geometry; }
    /// The selected plain text; empty without a selection.
    [[nodiscard]] QString selectedText() const;
    void collapseSelection();
    void expandText();
    void collapseText();
    /// The expand control's rectangle in widget coordinates (empty when not shown).
    [[nodiscard]] QRectF expandControlRect() const;
    /// Where a document position is drawn (widget coordinates), for tests and hit checks.
    [[nodiscard]] QPointF positionPoint(int position) const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    void relayout();
    [[nodiscard]] int hitPosition(QPointF pos) const;
    [[nodiscard]] QString buttonText() const;
    [[nodiscard]] QSizeF buttonSize() const;
    void syncRegistry();
    void setSelection(int anchor, int position);
    void watchDocument();
    [[nodiscard]] qint64 contentStamp() const;

    editor::CachedNoteDocuments& _documents;
    ReadOnlySelectionCoordinator& _selection;
    QPointer<CardExpandController> _expand;
    /// Makes the content that a later-made content stands for.
    void takeContentSource() const;

    mutable std::optional<ContentList> _content;
    mutable std::function<ContentList()> _contentSource;
    Note _note;
    mutable std::optional<qint64> _contentStamp = 0;
    bool _expandable = false;
    bool _governmentDocument = false;
    const editor::MirrorStyle* _style = nullptr;
    bool _expanded = false;
    editor::EmbedSkinColors _skin;
    QTextDocument* _document = nullptr;
    QMetaObject::Connection _documentWatch;
    /// The document's height at widths other than the shown one, measured once per content.
    mutable QHash<int, double> _heightAt;
    ExpandableTextGeometry _geometry;
    QString _registryKey;
    int _anchor = -1;
    int _position = -1;
    bool _dragging = false;
    bool _pressTaken = false;
    std::function<void()> _onTap;
    std::function<void(const QString&)> _onSelect;
    std::function<void(bool)> _onOverflow;
};

}  // namespace vorlen::controls
