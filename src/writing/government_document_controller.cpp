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

}  // namespace

GovernmentDocumentController::GovernmentDocumentController(QObject* parent)
    : QObject(parent),
      _document(std::make_unique<editor::RichDocument>(Delta().insert(QStringLiteral("\n")))),
      _component(std::make_unique<editor::RichTextController>(_document.get())) {
    // A generated document is the server's, not a note typed here: no length cap applies.
    _component->setReplaceCheck([](int, int, const editor::EditData&) { return true; });
}

GovernmentDocumentController::~GovernmentDocumentController() {
    _component.reset();
}

void GovernmentDocumentController::setMarkdown(const QString& markdown) {
    setDelta(Policy::fromMarkdown(markdown));
}

void GovernmentDocumentController::setDelta(const Delta& delta) {
    const editor::TextSelection remembered = _component->selection();
    const Delta target = Policy::withParagraphFirstLineIndent(delta);
    const Delta& current = _document->delta();
    if (current == target) {
        return;
    }
    const int oldLength = _document->length();
    const int newLength = target.insertLength();
    const int oldEnd = std::max(oldLength - 1, 0);
    const int newEnd = std::max(newLength - 1, 0);
    const int prefix = commonPrefix(current, target, std::min(oldEnd, newEnd));
    Delta change;
    change.retain(prefix);
    change.remove(oldEnd - prefix);
    const Delta tail = target.slice(prefix, newEnd);
    for (const DeltaOp& op : tail.ops()) {
        change.push(op);
    }
    change.retain(
        1, attributeDifference(attributesAt(current, oldLength - 1), attributesAt(target, newLength - 1)));
    change.chop();
    const int max = std::max(newLength - 1, 0);
    const editor::TextSelection selection{std::clamp(remembered.baseOffset, 0, max),
                                          std::clamp(remembered.extentOffset, 0, max)};
    // Each version is an undo step of its own, never merged with an edit close in time.
    _document->history().cut();
    _component->compose(change, selection);
    _document->history().cut();
}

bool GovernmentDocumentController::enforcePolicy() {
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
