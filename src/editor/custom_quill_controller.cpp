/*
 * Takes the edits of a rich-text input, cleans up string data and decides whether a line break is
 * inserted or handed to the send callback. What remains goes to the base class, which changes the
 * document; toggled inline styles and the "type": "tag" marks of the touched lines are then
 * written again. Those marks stay out of the undo history, so undo and redo derive them afresh
 * from the text. A listener on the document's changes separately clears the heading level of a
 * line merged by deleting a heading's line break.
 */
#include "editor/custom_quill_controller.h"

#include "editor/keyboard_helper.h"
#include "editor/text_patterns.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <exception>

Q_LOGGING_CATEGORY(lcQuill, "vorlen.editor.controller", QtInfoMsg)

namespace vorlen::editor {

namespace {

const QRegularExpression& objectTokenPattern() {
    static const QRegularExpression re(QStringLiteral("\\[obj(?:ect Object)?\\]"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

bool containsEmbedObjectToken(const QString& text) {
    return text.contains(kEmbedChar) || objectTokenPattern().match(text).hasMatch();
}

QString removeEmbedObjectToken(QString text) {
    text.remove(kEmbedChar);
    text.remove(objectTokenPattern());
    return text;
}

}  // namespace

CustomQuillController::CustomQuillController(RichDocument* document, std::function<void()> onEnterPressed,
                                             TextSelection selection, Options options, QObject* parent)
    : RichTextController(document, selection, parent),
      _onEnterPressed(std::move(onEnterPressed)),
      _options(std::move(options)) {
    // The default source is a member, so the pointer lives as long as the controller. options()
    // hands out a mutable reference, which is why the paste code still tests it for null.
    if (!_options.clipboardSource) {
        _options.clipboardSource = &_monitorSource;
    }
    _documentChangeSubscription = connect(document, &RichDocument::changed, this,
                                          [this](const DocumentChange& c) { handleHeaderDeleteFix(c); });
}

CustomQuillController::~CustomQuillController() {
    dispose();
}

// May be called before destruction: the destructor calls it again, and disconnecting a connection
// that is already gone does nothing.
void CustomQuillController::dispose() {
    disconnect(_documentChangeSubscription);
}

// Deltas skip the clean-up and the Enter decision. For a string the clean-up comes first, so
// "\r\n" or "\r" is already "\n" when compared below. When Enter sends, the callback runs, the
// document stays untouched and the result is false.
bool CustomQuillController::replaceText(int index, int length, const EditData& dataIn,
                                        std::optional<TextSelection> selection, bool notify) {
    EditData data = dataIn;
    index = std::max(index, 0);
    if (!std::holds_alternative<Delta>(data)) {
        sanitizeTextInputReplace(index, length, data);
    }
    if (auto* text = std::get_if<QString>(&data)) {
        sanitizeWindowsEmbedTextReplacement(index, length, *text, selection);
        if (*text == QStringLiteral("\n") && enterSends()) {
            _onEnterPressed();
            return false;
        }
    }
    return replaceTextNormal(index, length, std::move(data), selection, notify);
}

void CustomQuillController::sanitizeTextInputReplace(int& index, int& length, EditData& data) const {
    auto* text = std::get_if<QString>(&data);
    if (text) {
        text->replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text->replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    const QString& t = plainText();
    const int n = int(t.size());
    index = std::min(index, n);
    // Only a replacement that inserts something is cut to the text: with 10 characters, index 8
    // and length 5 become length 2. A pure deletion keeps the length it was given.
    if (editDataLength(data) > 0 && index + length > n) {
        length = std::max(n - index, 0);
    }
    // Text typed after the final line break goes in front of it, on a new line of its own, so the
    // document still ends with a break. For "abc\n", inserting "x" at 4 becomes inserting "\nx" at
    // 3 and gives "abc\nx\n". Text that starts with a break is left alone, so a plain "\n" still
    // reaches the Enter comparison.
    if (text && !text->isEmpty() && length == 0 && index == n && n > 1 && t.at(n - 1) == QLatin1Char('\n') &&
        !text->startsWith(QLatin1Char('\n'))) {
        text->prepend(QLatin1Char('\n'));
        index = n - 1;
    }
}

bool CustomQuillController::rangeTouchesEmbed(int index, int length) const {
    const QString& t = plainText();
    const int from = std::clamp(index, 0, int(t.size()));
    const int to = std::clamp(index + length, 0, int(t.size()));
    if (from >= to) {
        return false;
    }
    int pos = 0;
    for (const auto& op : _document->delta().ops()) {
        const int len = op.length();
        // An embed counts as touched when its position lies in the half-open range [from, to); one
        // that starts exactly at `to` does not count.
        if (op.isEmbed() && pos >= from && pos < to) {
            return true;
        }
        pos += len;
        if (pos >= to) {
            break;
        }
    }
    return false;
}

// Turns a replacement that carries an embed's text form over a range with a real embed into an
// insertion behind that range, so the embed survives. Replacing 3 characters at 2 with the embed
// character plus "ab" becomes inserting "ab" at 5, and a given selection becomes a caret at 7.
void CustomQuillController::sanitizeWindowsEmbedTextReplacement(
    int& index, int& length, QString& text, std::optional<TextSelection>& selection) const {
    if (length <= 0 || text.isEmpty() || !containsEmbedObjectToken(text) ||
        !rangeTouchesEmbed(index, length)) {
        return;
    }
    text = removeEmbedObjectToken(text);
    if (selection) {
        selection = TextSelection::collapsed(index + length + int(text.size()));
    }
    index += length;
    length = 0;
}

bool CustomQuillController::enterSends() const {
    // An input without a send action keeps every Enter as a line break.
    if (!_onEnterPressed) {
        return false;
    }
    if (_options.needProxyEnter) {
        // Only an explicit false vetoes sending; no answer falls through to the key check.
        const auto proxy = _options.needProxyEnter();
        if (proxy && !*proxy) {
            return false;
        }
    }
    bool tagShown = false;
    if (_options.ontagShow) {
        tagShown = _options.ontagShow().value_or(false);
    }
    // The live key state is read because the text alone cannot tell a pressed Enter from a "\n"
    // that arrived another way; without Enter held, the break is inserted.
    const bool enter = KeyboardHelper::isEnterPressed();
    const bool modifier = KeyboardHelper::isShiftPressed() || KeyboardHelper::isControlPressed() ||
                          KeyboardHelper::isCommandPressed();
    const KeyboardSetType key = _options.sendKey ? _options.sendKey() : KeyboardSetType::Enter;
    // With Enter as the send key, Enter alone sends and Shift+Enter breaks the line; with
    // EnterAndShift it is the reverse. Control and Command count like Shift. An open tag pop-up
    // keeps Enter as the send key from sending.
    const bool send = (!tagShown && !modifier) ? (enter && key == KeyboardSetType::Enter)
                                               : (enter && key == KeyboardSetType::EnterAndShift);
    const bool longNoteOpen = _options.longNoteDialogOpen && _options.longNoteDialogOpen();
    return send && !longNoteOpen;
}

bool CustomQuillController::replaceTextNormal(int index, int length, EditData data,
                                              std::optional<TextSelection> selection, bool notify) {
    if (auto* text = std::get_if<QString>(&data); text && *text == QStringLiteral("\uFF03")) {
        *text = QStringLiteral("#");
    }
    const bool applied = RichTextController::replaceText(index, length, data, selection, notify);
    const auto* text = std::get_if<QString>(&data);
    // Only strings go on to style and tag marking and to spacePressed; other data ends here.
    if (!text) {
        return applied;
    }
    if (!text->isEmpty()) {
        reapplyToggledStylesAfterInsert(*text);
    }
    normalizeTagAttributesAroundEdit(index, int(text->size()), notify);
    if (notify && _options.spacePressed) {
        // A throwing callback is logged and swallowed, so the caller still gets the result of the
        // replacement.
        try {
            _options.spacePressed(*text, index);
        } catch (const std::exception& e) {
            qCWarning(lcQuill) << "spacePressed error: " << e.what();
        } catch (...) {
            qCWarning(lcQuill) << "spacePressed error: unknown";
        }
    }
    return applied;
}

// Works on the characters just before the caret, so it must run after the base class has placed
// the selection: 3 inserted characters with the caret at 8 are formatted from 5. Block attributes
// are left out, and a selection that is not a caret or a range outside the text ends the method
// without a change.
void CustomQuillController::reapplyToggledStylesAfterInsert(const QString& inserted) {
    QJsonObject style;
    for (auto it = toggledStyle().begin(); it != toggledStyle().end(); ++it) {
        if (!RichDocument::isBlockAttribute(it.key())) {
            style.insert(it.key(), it.value());
        }
    }
    const TextSelection sel = selection();
    const int caret = sel.extentOffset;
    if (style.isEmpty() || !sel.isCollapsed() || sel.start() < 0 || caret - int(inserted.size()) < 0 ||
        caret > int(plainText().size())) {
        return;
    }
    for (auto it = style.begin(); it != style.end(); ++it) {
        _document->format(caret - int(inserted.size()), int(inserted.size()), it.key(), it.value());
    }
    notifyListeners();
}

namespace {

// Appends a format of `length` characters from `from` with {"type": value} to `change`; line
// breaks keep their own attributes, as in the document's inline format.
void appendTypeFormat(Delta& change, const QString& text, int from, int length, const QJsonValue& value) {
    const QJsonObject attrs{{QStringLiteral("type"), value}};
    const int end = from + length;
    int pos = from;
    while (pos < end) {
        // Each line break is stepped over with a bare retain. For "ab\ncd" the change gets 2
        // characters with the attribute, 1 without and 2 with it.
        qsizetype nl = text.indexOf(QLatin1Char('\n'), pos);
        if (nl < 0 || nl >= end) {
            nl = end;
        }
        change.retain(int(nl) - pos, attrs);
        if (nl < end) {
            change.retain(1);
        }
        pos = int(nl) + 1;
    }
}

}  // namespace

bool CustomQuillController::formatTagAttributeIgnoringHistory(const Delta& change) {
    History& history = _document->history();
    const bool before = history.ignoreChanges;
    history.ignoreChanges = true;
    // The destructor puts the earlier flag back on every way out, the early return and an
    // exception included.
    struct Restore {
        History& h;
        bool v;
        ~Restore() { h.ignoreChanges = v; }
    } restore{history, before};
    // Only a change that alters some attribute is applied, so a format without effect is no event.
    if (change.invert(_document->delta()).isEmpty()) {
        return false;
    }
    _document->compose(change);
    return true;
}

// Tags exactly the runs of [a, b) and clears "type" from the rest, as one change kept out of
// the history; true when anything changed.
bool CustomQuillController::normalizeRange(int a, int b) {
    const QString& t = plainText();
    const auto runs = tagRuns(QStringView(t).mid(a, b - a));
    Delta change;
    change.retain(a);
    int pos = a;
    for (const auto& [start, len] : runs) {
        // Runs count from `a`, so `a` is added back. With a = 10 and a run (3, 2), 10 to 12 are
        // cleared, 13 and 14 are tagged, and the walk goes on at 15. A null value removes the
        // attribute.
        appendTypeFormat(change, t, pos, a + start - pos, QJsonValue::Null);
        appendTypeFormat(change, t, a + start, len, QStringLiteral("tag"));
        pos = a + start + len;
    }
    appendTypeFormat(change, t, pos, b - pos, QJsonValue::Null);
    return formatTagAttributeIgnoringHistory(change.chop());
}

// Widens the edit to whole lines, because an edit can create, split or end a tag beyond the
// characters it touched. In "ab\ncd ef\ngh" with 1 character inserted at 4, the range is [3, 8).
// The search backwards starts before the edit, so an inserted break has the lines on both its
// sides covered.
void CustomQuillController::normalizeTagAttributesAroundEdit(int index, int insertedLength, bool notify) {
    const QString& t = plainText();
    const int n = int(t.size());
    if (n == 0) {
        return;
    }
    const int start = std::clamp(index, 0, n);
    const int end = std::clamp(start + insertedLength, 0, n);
    int a = 0;
    if (start >= 1) {
        const qsizetype nl = t.lastIndexOf(QLatin1Char('\n'), std::min(start - 1, n - 1));
        a = nl < 0 ? 0 : int(nl) + 1;
    }
    const qsizetype nlAfter = t.indexOf(QLatin1Char('\n'), std::min(end, n));
    const int b = nlAfter < 0 ? n : int(nlAfter);
    if (a >= b) {
        return;
    }
    if (normalizeRange(a, b) && notify) {
        notifyListeners();
    }
}

// An undo step can touch distant places, so the whole text except its last character is marked
// again. The pop-ups are asked to close even when no mark changed.
void CustomQuillController::normalizeAfterHistoryChange() {
    const int n = int(plainText().size()) - 1;
    if (n > 0 && normalizeRange(0, n)) {
        notifyListeners();
    }
    Q_EMIT popupsCloseRequested();
}

void CustomQuillController::undo() {
    RichTextController::undo();
    normalizeAfterHistoryChange();
}

void CustomQuillController::redo() {
    RichTextController::redo();
    normalizeAfterHistoryChange();
}

// Looks for a change without inserts whose first deletion is one character long; `p` sums the
// lengths before that deletion, which is its position in the old content.
void CustomQuillController::handleHeaderDeleteFix(const DocumentChange& change) {
    int p = 0;
    const DeltaOp* deleteOp = nullptr;
    for (const auto& op : change.change.ops()) {
        if (op.isInsert()) {
            return;
        }
        if (op.isDelete() && !deleteOp) {
            deleteOp = &op;
        }
        if (!deleteOp) {
            p += op.length();
        }
    }
    if (!deleteOp || deleteOp->count != 1) {
        return;
    }
    // The deleted character and its line's attributes, read from the content before the change.
    int opStart = 0;
    const DeltaOp* beforeOp = nullptr;
    for (const auto& op : change.before.ops()) {
        if (p < opStart + op.length()) {
            beforeOp = &op;
            break;
        }
        opStart += op.length();
    }
    if (!beforeOp || !beforeOp->isTextInsert() || beforeOp->text.at(p - opStart) != QLatin1Char('\n') ||
        beforeOp->attributes.value(QStringLiteral("header")).toInt() != 1) {
        return;
    }
    removeMergedHeader(change.before.plainText(), p);
}

// B is the text before the deletion of the line break at p that ended a level-1 heading.
void CustomQuillController::removeMergedHeader(const QString& before, int p) {
    // For "Title\nbody\n" with the break at 5 deleted, s = 0, lineLength = 6 and nextLength = 5,
    // so q = 9: the break that now ends "Titlebody". If the deleted break was the last character,
    // no line follows and nothing is done.
    if (p + 1 >= before.size()) {
        return;
    }
    // The test on `p` matters: lastIndexOf takes -1 as a start from the end of the string.
    const qsizetype prevBreak = p > 0 ? before.lastIndexOf(QLatin1Char('\n'), p - 1) : -1;
    const int s = int(prevBreak + 1);
    const int lineLength = p - s + 1;
    const qsizetype nextBreak = before.indexOf(QLatin1Char('\n'), p + 1);
    const int nextLength = int((nextBreak < 0 ? before.size() - 1 : nextBreak) - p);
    int q = s + lineLength + nextLength - 2;
    const QString& t = plainText();
    if (q < 0 || q >= t.size()) {
        return;
    }
    if (t.at(q) != QLatin1Char('\n')) {
        const qsizetype next = t.indexOf(QLatin1Char('\n'), q + 1);
        if (next < 0) {
            return;
        }
        q = int(next);
    }
    Delta fix;
    // The fix holds only retains, so if it comes back through the change handler it ends there for
    // lack of a deletion.
    fix.retain(q).retain(1, {{QStringLiteral("header"), QJsonValue::Null}});
    compose(fix, selection());
}

void CustomQuillController::setSmartPasting(bool on) {
    if (_isSmartPasting == on) {
        return;
    }
    _isSmartPasting = on;
    Q_EMIT isSmartPastingChanged();
}

void CustomQuillController::insertDirect(int index, const EditData& data) {
    _document->replace(index, 0, data);
}

void installLengthCap(RichTextController* controller, std::function<int()> limit,
                      std::function<void(const QString&)> onRefused) {
    QPointer<RichTextController> guard(controller);
    controller->setReplaceCheck([guard, limit = std::move(limit), onRefused = std::move(onRefused)](
                                    int, int length, const EditData& data) {
        if (!guard) {
            return true;
        }
        const int n = editDataLength(data);
        const int t = guard->document()->length();
        const int cap = limit ? limit() : 6000;
        // An edit that does not grow the text passes even above the cap, so an overlong text can
        // still be shortened. With a cap of 6000 and a length of 5999, replacing 2 characters with
        // 3 gives 6000 and passes; replacing them with 4 is refused.
        if (length >= n || n + t - length <= cap) {
            return true;
        }
        if (onRefused) {
            onRefused(QStringLiteral("您的文本内容已超过") + QString::number(cap) +
                      QStringLiteral("字的上限，请选择截断上传！"));
        }
        return false;
    });
}

}  // namespace vorlen::editor
