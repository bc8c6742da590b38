#include "writing/government_document_controller.h"

#include <algorithm>

#include "editor/government_document_policy.h"
#include "editor/rich_document.h"
#include "editor/rich_text_controller.h"

namespace vorlen::writing {

using editor::Delta;
using editor::DeltaOp;
using Policy = editor::GovernmentDocumentPolicy;

namespace {

// Length of the common start of two documents, up to `limit` code units: runs of equal
// attributes are compared unit by unit; an embed or an attribute change ends it.
int commonPrefix(const Delta& a, const Delta& b, int limit) {
    const QList<DeltaOp>& x = a.ops();
    const QList<DeltaOp>& y = b.ops();
    qsizetype i = 0;
    qsizetype j = 0;
    int ox = 0;
    int oy = 0;
    int prefix = 0;
    while (prefix < limit && i < x.size() && j < y.size()) {
        const DeltaOp& p = x[i];
        const DeltaOp& q = y[j];
        if (p.attributes != q.attributes || !p.isTextInsert() || !q.isTextInsert()) {
            break;
        }
        const int count = std::min({int(p.text.size()) - ox, int(q.text.size()) - oy, limit - prefix});
        int equal = 0;
        const QChar* pc = p.text.constData() + ox;
        const QChar* qc = q.text.constData() + oy;
        while (equal < count && pc[equal] == qc[equal]) {
            ++equal;
        }
        prefix += equal;
        ox += equal;
        oy += equal;
        if (equal < count) {
            break;
        }
        if (ox >= p.text.size()) {
            ++i;
            ox = 0;
        }
        if (oy >= q.text.size()) {
            ++j;
            oy = 0;
        }
    }
    return prefix;
}

// The attributes of the operation holding `position`.
QJsonObject attributesAt(const Delta& d, int position) {
    int at = 0;
    for (const DeltaOp& op : d.ops()) {
        at += op.length();
        if (position < at) {
            return op.attributes;
        }
    }
    return {};
}

// The keys whose values change take the new value; keys that go take null.
QJsonObject attributeDifference(const QJsonObject& from, const QJsonObject& to) {
    QJsonObject diff;
    for (auto it = to.begin(); it != to.end(); ++it) {
        if (from.value(it.key()) != it.value()) {
            diff.insert(it.key(), it.value());
        }
    }
    for (auto it = from.begin(); it != from.end(); ++it) {
        if (!to.contains(it.key())) {
            diff.insert(it.key(), QJsonValue::Null);
        }
    }
    return diff;
}

// The official form with first-line indents of a piece of Markdown.
Delta indentedForm(QStringView markdown) {
    return Policy::withParagraphFirstLineIndent(Policy::fromMarkdown(markdown.toString()));
}

// ECMAScript's white space, as the Markdown flattening matches it.
bool isEcmaSpace(char16_t u) {
    return u == u'\t' || u == 0x0B || u == u'\f' || u == u' ' || u == u'\n' || u == u'\r' || u == 0x00A0 ||
           u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F ||
           u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

// Characters of constructs that may reach across a blank line or tie a later paragraph to an
// earlier one (inline code, links and their definitions, HTML, tables, quotes, formulas,
// escapes): text before a cut holds none of them.
bool tiesParagraphs(QChar c) {
    switch (c.unicode()) {
        case u'`':
        case u'[':
        case u']':
        case u'<':
        case u'>':
        case u'|':
        case u'$':
        case u'\\':
            return true;
        default:
            return false;
    }
}

// A paragraph after a blank line that nothing can read as a continuation of what stands before
// it (a list item, indented code, a quote, a fence, a table): it opens with an ASCII letter, "#",
// or a character outside ASCII that is no space, control or format character.
bool startsFreshParagraph(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80) {
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'#';
    }
    if (isEcmaSpace(u)) {
        return false;
    }
    switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            return true;
    }
}

// Whether the last line with text before `at` is a list mark alone ("-", "+", "*", "3.", "3)"):
// the flattening's list patterns would run from it over the blank line into the next paragraph.
bool endsWithLoneMarker(const QString& markdown, qsizetype at) {
    qsizetype last = at - 1;
    while (last >= 0 && isEcmaSpace(markdown.at(last).unicode())) {
        --last;
    }
    if (last < 0) {
        return false;
    }
    qsizetype first = markdown.lastIndexOf(QLatin1Char('\n'), last) + 1;
    while (first < last && isEcmaSpace(markdown.at(first).unicode())) {
        ++first;
    }
    const QStringView line = QStringView(markdown).mid(first, last - first + 1);
    if (line.size() == 1 && (line[0] == u'-' || line[0] == u'+' || line[0] == u'*')) {
        return true;
    }
    if (line.size() < 2 || (line.back() != u'.' && line.back() != u')')) {
        return false;
    }
    for (qsizetype k = 0; k + 1 < line.size(); ++k) {
        if (line[k] < u'0' || line[k] > u'9') {
            return false;
        }
    }
    return true;
}

}  // namespace

GovernmentDocumentController::GovernmentDocumentController(QObject* parent)
    : QObject(parent),
      _document(std::make_unique<editor::RichDocument>(Delta().insert(QStringLiteral("\n")))),
      _component(std::make_unique<editor::RichTextController>(_document.get())) {
    // A generated document is the server's, not a note typed here: no length cap applies.
    _component->setReplaceCheck([](int, int, const editor::EditData&) { return true; });
    // A change made elsewhere (an edit, an undo, a style) ends the streamed split: the next
    // version is converted whole.
    const auto forget = [this] {
        if (!_writing) {
            _stream.reset();
            _inNormalForm = false;
        }
    };
    connect(_document.get(), &editor::RichDocument::changed, this, forget);
    connect(_document.get(), &editor::RichDocument::contentReset, this, forget);
}

GovernmentDocumentController::~GovernmentDocumentController() {
    _component.reset();
}

void GovernmentDocumentController::replaceMarkdown(const QString& markdown) {
    if (!_stream || !markdown.startsWith(_stream->markdown)) {
        _stream.reset();
        const Delta target = Policy::withParagraphFirstLineIndent(Policy::fromMarkdown(markdown));
        if (_document->delta() != target) {
            writeTail(_document->delta(), target, 0, true);
        }
        _inNormalForm = true;
        _stream = Stream{};
        _stream->markdown = markdown;
        _stream->rest = _document->delta();
        return;
    }
    // The document is the settled part followed by the rest: only the part from the old
    // settled end on is converted and compared.
    const int base = _stream->settledDocumentLength;
    Delta target = settle(markdown);
    const Delta rest = indentedForm(QStringView(markdown).mid(_stream->settledLength));
    for (const DeltaOp& op : rest.ops()) {
        target.push(op);
    }
    const Delta shown = _stream->rest;
    _stream->markdown = markdown;
    _stream->rest = rest;
    if (target != shown) {
        writeTail(shown, target, base, true);
    }
}

Delta GovernmentDocumentController::settle(const QString& markdown) {
    Stream& s = *_stream;
    qsizetype cut = s.settledLength;
    qsizetype i = std::max(s.scannedTo, s.settledLength);
    for (; i < markdown.size() && s.blockedAt < 0; ++i) {
        const QChar c = markdown.at(i);
        if (tiesParagraphs(c)) {
            s.blockedAt = i;
            break;
        }
        if (i >= 2 && markdown.at(i - 1) == QLatin1Char('\n') && markdown.at(i - 2) == QLatin1Char('\n') &&
            s.textSinceCut && startsFreshParagraph(c) && !endsWithLoneMarker(markdown, i)) {
            cut = i;
        }
        s.textSinceCut = s.textSinceCut || startsFreshParagraph(c);
    }
    s.scannedTo = i;
    if (cut == s.settledLength) {
        return {};
    }
    Delta settled = indentedForm(QStringView(markdown).mid(s.settledLength, cut - s.settledLength));
    s.settledDocumentLength += settled.insertLength();
    s.settledLength = cut;
    return settled;
}

void GovernmentDocumentController::setDelta(const Delta& delta) {
    _stream.reset();
    const Delta target = Policy::withParagraphFirstLineIndent(delta);
    const Delta& current = _document->delta();
    if (current != target) {
        writeTail(current, target, 0, false);
    }
}

void GovernmentDocumentController::writeTail(const Delta& current, const Delta& target, int base,
                                             bool normal) {
    const editor::TextSelection remembered = _component->selection();
    const int currentLength = current.insertLength();
    const int targetLength = target.insertLength();
    // The final "\n" of both stays: only its attributes may change.
    const int oldEnd = std::max(currentLength - 1, 0);
    const int newEnd = std::max(targetLength - 1, 0);
    const int prefix = commonPrefix(current, target, std::min(oldEnd, newEnd));
    Delta change;
    change.retain(base + prefix);
    change.remove(oldEnd - prefix);
    const Delta tail = target.slice(prefix, newEnd);
    for (const DeltaOp& op : tail.ops()) {
        change.push(op);
    }
    change.retain(1, attributeDifference(attributesAt(current, currentLength - 1),
                                         attributesAt(target, targetLength - 1)));
    change.chop();
    const int max = std::max(base + targetLength - 1, 0);
    const editor::TextSelection selection{std::clamp(remembered.baseOffset, 0, max),
                                          std::clamp(remembered.extentOffset, 0, max)};
    // Each version is an undo step of its own, never merged with an edit close in time.
    _writing = true;
    _inNormalForm = normal;
    _document->history().cut();
    _component->compose(change, selection);
    _document->history().cut();
    _writing = false;
}

bool GovernmentDocumentController::enforcePolicy() {
    // Each streamed version is written in the normal form: no need to read the whole document.
    if (_inNormalForm) {
        return false;
    }
    const Delta& current = _document->delta();
    const Delta canonical = Policy::normalizeDelta(Policy::withoutParagraphFirstLineIndent(current));
    if (current == Policy::withParagraphFirstLineIndent(canonical)) {
        return false;
    }
    setDelta(canonical);
    return true;
}

Delta GovernmentDocumentController::delta() const {
    return Policy::withoutLineAlignment(
        Policy::normalizeDelta(Policy::withoutParagraphFirstLineIndent(_document->delta())));
}

QJsonArray GovernmentDocumentController::operations() const {
    return delta().toJson();
}

QString GovernmentDocumentController::plainText() const {
    QString text = delta().plainText();
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) {
        --end;
    }
    text.truncate(end);
    return text;
}

void GovernmentDocumentController::applyParagraphStyle(GovernmentParagraphStyle style,
                                                       editor::TextSelection selection) {
    const int index = selection.start();
    const int length = selection.end() - selection.start();
    // One undo step for the whole style, the policy's own correction included.
    _document->history().beginGroup();
    _component->formatText(index, length, QStringLiteral("header"), QJsonValue::Null);
    _component->formatText(index, length, QStringLiteral("align"), QJsonValue::Null);
    const int level = paragraphStyleHeaderLevel(style);
    if (level > 0) {
        _component->formatText(index, length, QStringLiteral("header"), level);
    }
    if (level == 1) {
        _component->formatText(index, length, QStringLiteral("align"), QStringLiteral("center"));
    }
    _document->history().endGroup();
    _document->history().cut();
}

GovernmentParagraphStyle GovernmentDocumentController::paragraphStyleAt(
    editor::TextSelection selection) const {
    const QString& plain = _document->plainText();
    const qsizetype lineEnd =
        plain.indexOf(QLatin1Char('\n'), std::clamp(selection.start(), 0, int(plain.size())));
    if (lineEnd < 0) {
        return GovernmentParagraphStyle::body;
    }
    return paragraphStyleOfLevel(
        Policy::headerLevel(_document->attributesAt(int(lineEnd)).value(QStringLiteral("header"))));
}

bool GovernmentDocumentController::isUsable(editor::TextSelection selection) const {
    const int last = _document->length() - 1;
    return selection.start() >= 0 && selection.baseOffset <= last && selection.extentOffset <= last;
}

void GovernmentDocumentController::moveSelectionToStart() {
    _component->updateSelection(editor::TextSelection::collapsed(0));
}

void GovernmentDocumentController::clearHistory() {
    _document->history().clear();
}

}  // namespace vorlen::writing
