#pragma once

#include <QJsonArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "editor/delta.h"
#include "editor/text_selection.h"
#include "writing/government_paragraph_style.h"

namespace vorlen::editor {
class RichDocument;
class RichTextController;
}  // namespace vorlen::editor

namespace vorlen::writing {

/// The document of the official-document editor. It always holds the official normal form with
/// first-line indents; what it hands out (delta, operations, plain text) carries neither indents
/// nor alignment. Every new version is applied as one minimal change: the text before the first
/// difference is never touched, so a caret there stays and the view re-lays out only the tail.
class GovernmentDocumentController final : public QObject {
    Q_OBJECT

public:
    /// An empty document (the single "\n"), caret at 0, editable.
    explicit GovernmentDocumentController(QObject* parent = nullptr);
    ~GovernmentDocumentController() override;

    [[nodiscard]] editor::RichTextController* component() const { return _component.get(); }
    [[nodiscard]] editor::RichDocument* document() const { return _document.get(); }

    /// The whole Markdown received so far. A version that extends the last one converts only
    /// the text after its last settled paragraph; the result is the same as converting it all.
    void replaceMarkdown(const QString& markdown);
    /// Makes the document the indented normal form of `delta`: nothing when it is so already,
    /// else one change (one undo step) from the first difference on.
    void setDelta(const editor::Delta& delta);
    /// Brings the document back into the indented normal form; true when that changed it.
    bool enforcePolicy();
    /// The stored form: no indents, no alignment.
    [[nodiscard]] editor::Delta delta() const;
    [[nodiscard]] QJsonArray operations() const;
    /// Plain text of the stored form without trailing white space.
    [[nodiscard]] QString plainText() const;
    /// Gives the lines of `selection` the style: header and alignment go, then the style's
    /// header (and centring for the title) is set. The policy runs on the change afterwards.
    void applyParagraphStyle(GovernmentParagraphStyle style, editor::TextSelection selection);
    /// The style of the line holding the selection's start.
    [[nodiscard]] GovernmentParagraphStyle paragraphStyleAt(editor::TextSelection selection) const;
    /// A selection inside the document: start and end not negative, base and extent within
    /// 0 … length − 1 (the length counts the final "\n").
    [[nodiscard]] bool isUsable(editor::TextSelection selection) const;
    /// Collapses the selection to offset 0.
    void moveSelectionToStart();
    void clearHistory();

private:
    /// What the last `replaceMarkdown` wrote: the document is the settled part (the indented form
    /// of the Markdown before `settledLength`, `settledDocumentLength` long) followed by `rest`,
    /// the indented form of the Markdown after it. A cut is made only after a blank line that
    /// no later text can tie to what follows, so each part converts alone as within the whole.
    struct Stream {
        QString markdown;
        qsizetype settledLength = 0;
        int settledDocumentLength = 0;
        editor::Delta rest;
        /// Where a character that may reach across paragraphs first stands: no cut after it.
        qsizetype blockedAt = -1;
        /// Where the search for the next cut goes on, and whether text was seen since a cut
        /// could first be made (a cut after blank lines alone would settle nothing).
        qsizetype scannedTo = 0;
        bool textSinceCut = false;
    };

    /// Writes `target` from `base` on (the document's content before it is unchanged) as one
    /// change from the first difference; `current` is the document's content from `base` on.
    /// `normal`: the target is known to be in the indented normal form.
    void writeTail(const editor::Delta& current, const editor::Delta& target, int base, bool normal);
    /// Moves the settled end of `_stream` as far over `markdown` as a safe cut allows; the
    /// indented form of the newly settled paragraphs (empty when it did not move).
    editor::Delta settle(const QString& markdown);

    std::optional<Stream> _stream;
    bool _writing = false;
    /// The document is as the last `replaceMarkdown` wrote it, in the indented normal form.
    bool _inNormalForm = false;
    std::unique_ptr<editor::RichDocument> _document;
    std::unique_ptr<editor::RichTextController> _component;
};

}  // namespace vorlen::writing
