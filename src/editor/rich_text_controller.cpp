/*
 * Carries edits to the document and keeps the selection and toggled style beside it. replaceText
 * and local compose calls ask the optional replace check first, then change the document, and
 * clamp the selection last, because its valid range depends on the new length. Each controller has
 * its own selection, while the internal copy sits in one static store that they share. Search
 * flattens the document into one string and maps the hits back to document offsets.
 */
#include "editor/rich_text_controller.h"

namespace vorlen::editor {

namespace {

// The last copy made inside any editor of this window.
struct CopyStore {
    QString plain;
    Delta delta;
};
// Built on first use and kept until the program ends, so a copy outlives the controller that made
// it.
CopyStore& copyStore() {
    static CopyStore store;
    return store;
}

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

}  // namespace

RichTextController::RichTextController(RichDocument* document, TextSelection selection, QObject* parent)
    : QObject(parent), _document(document), _selection(selection) {}

RichTextController::~RichTextController() = default;

// Stores and announces the flag. The edit methods here don't test it, so callers such as
// SearchReplaceState ask readOnly() before they edit.
void RichTextController::setReadOnly(bool readOnly) {
    if (_readOnly == readOnly) {
        return;
    }
    _readOnly = readOnly;
    Q_EMIT readOnlyChanged();
}

void RichTextController::setToggledStyle(const QJsonObject& style) {
    if (_toggledStyle == style) {
        return;
    }
    _toggledStyle = style;
    Q_EMIT toggledStyleChanged();
}

bool RichTextController::allowsReplace(int index, int length, const EditData& data) const {
    return !_replaceCheck || _replaceCheck(index, length, data);
}

bool RichTextController::allowsChange(const Delta& change) const {
    if (!_replaceCheck) {
        return true;
    }
    // `pos` counts offsets in the content before the change, so retains and deletes advance it and
    // inserts don't. Retain 5, delete 2, retain 4, insert "x" is offered as index 5, length 2 and
    // the insert "x"; the 4 kept characters don't count in the length.
    int pos = 0;
    std::optional<int> first;
    int removed = 0;
    Delta inserted;
    for (const auto& op : change.ops()) {
        if (op.isRetain()) {
            pos += op.count;
            continue;
        }
        if (!first) {
            first = pos;
        }
        if (op.isDelete()) {
            removed += op.count;
            pos += op.count;
        } else {
            inserted.push(op);
        }
    }
    // Retains alone, as in a formatting change, remove and add nothing, so the check isn't asked.
    if (!first) {
        return true;
    }
    return _replaceCheck(*first, removed, inserted);
}

bool RichTextController::replaceText(int index, int length, const EditData& data,
                                     std::optional<TextSelection> selection, bool shouldNotifyListeners) {
    if (!allowsReplace(index, length, data)) {
        return false;
    }
    // Replacing nothing by nothing leaves the document alone, but the call can still move the
    // caret.
    const bool empty = editDataLength(data) == 0;
    if (length > 0 || !empty) {
        _document->replace(index, length, data);
    }
    if (selection) {
        // The length includes the final line break: "ab\n" has length 3, so its last caret offset
        // is 2. It is read after the replacement to clamp against the new content.
        const int max = _document->length() - 1;
        _selection = {std::clamp(selection->baseOffset, 0, max), std::clamp(selection->extentOffset, 0, max)};
        Q_EMIT selectionChanged();
    }
    if (shouldNotifyListeners) {
        notifyListeners();
    }
    return true;
}

bool RichTextController::formatText(int index, int length, const QString& key, const QJsonValue& value,
                                    bool shouldNotifyListeners) {
    if (length <= 0 && !RichDocument::isBlockAttribute(key)) {
        // A collapsed selection switches the style on for what is typed next.
        QJsonObject style = _toggledStyle;
        if (value.isNull()) {
            style.remove(key);
        } else {
            style.insert(key, value);
        }
        setToggledStyle(style);
        // False because the document is unchanged; the toggled style has its own signal, so
        // `changed` isn't emitted.
        return false;
    }
    // Block keys get here even with length 0, since they belong to a line and not to the
    // characters typed next.
    const Delta change = _document->format(index, length, key, value);
    if (shouldNotifyListeners) {
        notifyListeners();
    }
    return !change.isEmpty();
}

bool RichTextController::compose(const Delta& change, TextSelection selection, ChangeSource source) {
    // Changes from the other sources skip the check and are applied as they come.
    if (source == ChangeSource::Local && !allowsChange(change)) {
        return false;
    }
    _document->compose(change, source);
    updateSelection(selection, true);
    return true;
}

void RichTextController::updateSelection(TextSelection selection, bool shouldNotifyListeners) {
    // The floor of 0 keeps the clamp bounds in order for an empty document.
    const int max = std::max(0, _document->length() - 1);
    selection = {std::clamp(selection.baseOffset, 0, max), std::clamp(selection.extentOffset, 0, max)};
    if (selection != _selection) {
        _selection = selection;
        Q_EMIT selectionChanged();
    }
    if (shouldNotifyListeners) {
        notifyListeners();
    }
}

void RichTextController::undo() {
    // Without a step to undo there is no caret, and neither the selection nor the listeners are
    // touched.
    if (auto caret = _document->undo()) {
        updateSelection(TextSelection::collapsed(*caret));
    }
}

void RichTextController::redo() {
    if (auto caret = _document->redo()) {
        updateSelection(TextSelection::collapsed(*caret));
    }
}

void RichTextController::copySelection() {
    // A bare caret keeps the earlier copy instead of overwriting it with an empty one.
    if (_selection.isCollapsed()) {
        return;
    }
    const Delta slice = _document->delta().slice(_selection.start(), _selection.end());
    setCopied(slice.plainText(), slice);
}

QString RichTextController::copiedPlainText() {
    return copyStore().plain;
}

QString RichTextController::clipboardForm(const QString& plain) {
    QString text = plain;
    text.remove(kEmbedChar);
    return text;
}

Delta RichTextController::copiedDelta() {
    return copyStore().delta;
}

void RichTextController::setCopied(const QString& plain, const Delta& delta) {
    copyStore() = {plain, delta};
}

QList<int> RichTextController::search(const QString& text, bool caseSensitive, bool wholeWord) const {
    QList<int> result;
    if (text.isEmpty()) {
        return result;
    }
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // The searched text and, for each of its characters, the document offset it stands for.
    QString hay;
    QList<int> offsets;
    int pos = 0;
    for (const auto& op : _document->delta().ops()) {
        if (op.isEmbed()) {
            // An embed may add several characters here but takes one offset in the document. The
            // form "@Bob" at offset 3 adds four entries of 3, and the character after it maps to
            // 4.
            const QString form = _embedSearchText ? _embedSearchText(op.embed) : QString(kEmbedChar);
            for (QChar c : form) {
                hay += c;
                offsets.append(pos);
            }
            pos += 1;
        } else {
            hay += op.text;
            for (qsizetype i = 0; i < op.text.size(); ++i) {
                offsets.append(pos + int(i));
            }
            pos += int(op.text.size());
        }
    }
    qsizetype from = 0;
    while (true) {
        const qsizetype at = hay.indexOf(text, from, cs);
        if (at < 0) {
            break;
        }
        // Advancing by one and not by the match length finds overlaps: "aa" in "aaa" gives 0 and
        // 1.
        from = at + 1;
        const qsizetype endAt = at + text.size();
        // Matches stay within one line.
        if (hay.mid(at, text.size()).contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\n'))) {
            continue;
        }
        if (wholeWord) {
            // An edge fails when the characters on both sides of it are word characters: "cat" in
            // "concat" fails at "n|c", while "#a" in "x#a" passes because "#" isn't one.
            const bool startOk = at == 0 || !isWordChar(hay.at(at - 1)) || !isWordChar(hay.at(at));
            const bool endOk =
                endAt >= hay.size() || !isWordChar(hay.at(endAt)) || !isWordChar(hay.at(endAt - 1));
            if (!startOk || !endOk) {
                continue;
            }
        }
        const int offset = offsets.at(at);
        // Several hits inside one embed map to the same offset. Offsets ascend, so comparing with
        // the last result is enough to report it once.
        if (result.isEmpty() || result.last() != offset) {
            result.append(offset);
        }
    }
    return result;
}

}  // namespace vorlen::editor
