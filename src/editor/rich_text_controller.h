#pragma once

#include "editor/rich_document.h"
#include "editor/text_selection.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace vorlen::editor {

/// The editor component's controller: one document, its selection, toggled style, read-only flag,
/// replace/format/compose, undo/redo, the last copy made inside an editor, and document search.
class RichTextController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool readOnly READ readOnly WRITE setReadOnly NOTIFY readOnlyChanged)
    Q_PROPERTY(int selectionStart READ selectionStart NOTIFY selectionChanged)
    Q_PROPERTY(int selectionEnd READ selectionEnd NOTIFY selectionChanged)
public:
    /// Asked before every replacement (index, length, data); false refuses it.
    using ReplaceCheck = std::function<bool(int index, int length, const EditData& data)>;
    /// Plain-text form of an embed for search; empty function: embeds are searched as U+FFFC.
    using EmbedSearchText = std::function<QString(const QJsonObject& embed)>;

    explicit RichTextController(RichDocument* document, TextSelection selection = {},
                                QObject* parent = nullptr);
    ~RichTextController() override;

    [[nodiscard]] RichDocument* document() const { return _document; }
    [[nodiscard]] const QString& plainText() const { return _document->plainText(); }
    [[nodiscard]] TextSelection selection() const { return _selection; }
    [[nodiscard]] int selectionStart() const { return _selection.start(); }
    [[nodiscard]] int selectionEnd() const { return _selection.end(); }
    [[nodiscard]] bool readOnly() const { return _readOnly; }
    void setReadOnly(bool readOnly);

    /// Inline style switched on with a collapsed selection, applied to what is typed next.
    [[nodiscard]] const QJsonObject& toggledStyle() const { return _toggledStyle; }
    void setToggledStyle(const QJsonObject& style);

    void setReplaceCheck(ReplaceCheck check) { _replaceCheck = std::move(check); }
    [[nodiscard]] bool hasReplaceCheck() const { return bool(_replaceCheck); }
    /// Whether the replace check lets this replacement through (it may report a refusal).
    [[nodiscard]] bool allowsReplace(int index, int length, const EditData& data) const;
    /// The same for a whole change, offered as one replacement of what it deletes by what it
    /// inserts, so a change that would pass the check is refused whole.
    [[nodiscard]] bool allowsChange(const Delta& change) const;
    void setEmbedSearchText(EmbedSearchText fn) { _embedSearchText = std::move(fn); }

    /// The component's replace: offers the edit to the check, applies it, moves the selection.
    /// Returns false when the check refused it.
    virtual bool replaceText(int index, int length, const EditData& data,
                             std::optional<TextSelection> selection, bool shouldNotifyListeners = true);
    /// Formats a range; returns whether the document changed.
    bool formatText(int index, int length, const QString& key, const QJsonValue& value,
                    bool shouldNotifyListeners = true);
    /// Composes a change into the document and sets the selection. A local change is offered to
    /// the replace check first; returns false when it refused (nothing changes then).
    bool compose(const Delta& change, TextSelection selection, ChangeSource source = ChangeSource::Local);
    void updateSelection(TextSelection selection, bool shouldNotifyListeners = true);
    virtual void undo();
    virtual void redo();
    void notifyListeners() { Q_EMIT changed(); }

    /// Records the selection as the last internal copy of this window (plain text and Delta).
    void copySelection();
    [[nodiscard]] static QString copiedPlainText();
    /// The text an editor puts on the clipboard for a copied plain text: embeds leave no mark.
    [[nodiscard]] static QString clipboardForm(const QString& plain);
    [[nodiscard]] static Delta copiedDelta();
    static void setCopied(const QString& plain, const Delta& delta);

    /// Start offsets of the matches of `text` within each line, in document order (matches may overlap).
    [[nodiscard]] QList<int> search(const QString& text, bool caseSensitive, bool wholeWord) const;

Q_SIGNALS:
    /// The listeners' notification (content or selection changed and was announced).
    void changed();
    void selectionChanged();
    void readOnlyChanged();
    void toggledStyleChanged();

protected:
    RichDocument* _document;

private:
    TextSelection _selection;
    bool _readOnly = false;
    QJsonObject _toggledStyle;
    ReplaceCheck _replaceCheck;
    EmbedSearchText _embedSearchText;
};

}  // namespace vorlen::editor
