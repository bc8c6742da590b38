/*
 * Holds the document as a delta of inserts and keeps a plain-text mirror and a list of line starts
 * in step with it. An edit first becomes a change delta, in `buildReplace` or `format`, and then
 * passes through `compose`, which applies it, records it for undo if it is local, and emits the
 * signal. An offset means the same place in the delta and in the mirror, where an embed stands as
 * one character. Block attributes sit on the line break that ends their line.
 */
#include "editor/rich_document.h"

#include "foundation/clock.h"

#include <algorithm>

namespace vorlen::editor {

namespace {

const QString kNewline = QStringLiteral("\n");

// Caret position after a history step: right after the last touched spot.
int lastChangeIndex(const Delta& change) {
    // `pos` is an offset in the document after the change, so deletes do not move it: retain 5,
    // insert "abc" gives 8, and retain 5, delete 3 gives 5.
    int pos = 0;
    int last = 0;
    for (const auto& op : change.ops()) {
        if (op.isRetain()) {
            pos += op.count;
            if (!op.attributes.isEmpty()) {
                last = pos;
            }
        } else if (op.isInsert()) {
            pos += op.length();
            last = pos;
        } else {
            last = pos;
        }
    }
    return last;
}

}  // namespace

int editDataLength(const EditData& data) {
    if (const auto* text = std::get_if<QString>(&data)) {
        return int(text->size());
    }
    if (std::holds_alternative<QJsonObject>(data)) {
        return 1;
    }
    return std::get<Delta>(data).insertLength();
}

RichDocument::RichDocument(QObject* parent) : RichDocument(Delta().insert(kNewline), parent) {}

RichDocument::RichDocument(const Delta& content, QObject* parent) : QObject(parent) {
    setContent(content);
}

bool RichDocument::isBlockAttribute(const QString& key) {
    static const QStringList keys = {QStringLiteral("header"),     QStringLiteral("list"),
                                     QStringLiteral("blockquote"), QStringLiteral("code-block"),
                                     QStringLiteral("align"),      QStringLiteral("indent"),
                                     QStringLiteral("direction")};
    return keys.contains(key);
}

void RichDocument::setContent(const Delta& content) {
    Delta doc;
    for (const auto& op : content.ops()) {
        if (op.isInsert()) {
            doc.push(op);
        }
    }
    QString plain = doc.plainText();
    // A document always ends with a line break.
    if (plain.isEmpty() || !plain.endsWith(QLatin1Char('\n'))) {
        doc.insert(kNewline);
        plain += QLatin1Char('\n');
    }
    _delta = doc;
    _spare = Delta();
    _spareChange = Delta();
    _spareValid = false;
    _plain = plain;
    _lineStartsDirty = true;
    _history.clear();
    Q_EMIT contentReset();
}

const QList<int>& RichDocument::lineStarts() const {
    if (_lineStartsDirty) {
        _lineStarts.clear();
        _lineStarts.append(0);
        for (qsizetype i = 0; i < _plain.size(); ++i) {
            // A break at the very end opens no line: "a\nb\n" has the starts 0 and 2.
            if (_plain.at(i) == QLatin1Char('\n') && i + 1 < _plain.size()) {
                _lineStarts.append(int(i + 1));
            }
        }
        _lineStartsDirty = false;
    }
    return _lineStarts;
}

int RichDocument::lineAt(int offset) const {
    const auto& starts = lineStarts();
    auto it = std::upper_bound(starts.begin(), starts.end(), offset);
    return int(std::distance(starts.begin(), it)) - 1;
}

QJsonObject RichDocument::attributesAt(int offset) const {
    int pos = 0;
    for (const auto& op : _delta.ops()) {
        const int len = op.length();
        if (offset < pos + len) {
            return op.attributes;
        }
        pos += len;
    }
    return {};
}

void RichDocument::shiftLineStarts(int from, int by) {
    auto it = std::upper_bound(_lineStarts.begin(), _lineStarts.end(), from);
    for (; it != _lineStarts.end(); ++it) {
        *it += by;
    }
}

void RichDocument::removeRangeFromLineStarts(int pos, int count) {
    // Starts right after a removed line break go; later ones move back.
    auto lo = std::lower_bound(_lineStarts.begin(), _lineStarts.end(), pos + 1);
    // A break at i owns the start i + 1, so the starts from pos + 1 to pos + count go. A start at
    // `pos` itself stays, as its break lies before the range.
    auto hi = std::upper_bound(lo, _lineStarts.end(), pos + count);
    const auto at = std::distance(_lineStarts.begin(), lo);
    _lineStarts.erase(lo, hi);
    for (auto it = _lineStarts.begin() + at; it != _lineStarts.end(); ++it) {
        *it -= count;
    }
}

void RichDocument::insertIntoLineStarts(int pos, const QString& text) {
    // Old starts move before the new ones are added, or those would move too. A start equal to
    // `pos` stays: with starts 0 and 3, inserting "x\n" at 3 keeps 3 and adds 5.
    shiftLineStarts(pos, int(text.size()));
    auto at = std::upper_bound(_lineStarts.begin(), _lineStarts.end(), pos) - _lineStarts.begin();
    for (qsizetype i = text.indexOf(QLatin1Char('\n')); i >= 0; i = text.indexOf(QLatin1Char('\n'), i + 1)) {
        _lineStarts.insert(at++, pos + int(i) + 1);
    }
}

void RichDocument::applyRaw(const Delta& change) {
    // `_spare` is the document one change behind, and `_spareChange` is that change. When nothing
    // else shares its data, it catches up with both changes, in this order, and is swapped in; the
    // old `_delta` stays unmodified and becomes the next spare. Otherwise the spare takes the old
    // content before `_delta` is changed.
    if (_spareValid && _spare.isDetached()) {
        _spare.composeInPlace(_spareChange);
        _spare.composeInPlace(change);
        std::swap(_spare, _delta);
    } else {
        _spare = _delta;
        _delta.composeInPlace(change);
    }
    _spareChange = change;
    _spareValid = true;
    // The plain text and the line starts follow the change where it touches them.
    const bool keepStarts = !_lineStartsDirty;
    int pos = 0;
    for (const auto& op : change.ops()) {
        if (op.isRetain()) {
            pos += op.count;
        } else if (op.isDelete()) {
            _plain.remove(pos, op.count);
            if (keepStarts) {
                removeRangeFromLineStarts(pos, op.count);
            }
        } else {
            const QString text = op.isEmbed() ? QString(kEmbedChar) : op.text;
            _plain.insert(pos, text);
            if (keepStarts) {
                insertIntoLineStarts(pos, text);
            }
            pos += int(text.size());
        }
    }
    // An edit at the end can leave a start equal to the text length; removing it restores the rule
    // that the final break opens no line.
    while (keepStarts && _lineStarts.size() > 1 && _lineStarts.last() >= _plain.size()) {
        _lineStarts.removeLast();
    }
}

Delta RichDocument::compose(const Delta& change, ChangeSource source) {
    if (change.isEmpty()) {
        return change;
    }
    // Built before `applyRaw`, since the history and the listeners need the content as it was.
    // Undo and redo arrive as `ChangeSource::History` and so are not recorded again.
    DocumentChange event{_delta, change, source};
    applyRaw(change);
    if (source == ChangeSource::Local) {
        _history.record(change, event.before, Clock::instance().monotonicMs());
    }
    Q_EMIT changed(event);
    return change;
}

Delta RichDocument::buildReplace(int index, int length, const EditData& data) const {
    Delta change;
    change.retain(index);
    const int end = index + length;
    if (const auto* text = std::get_if<QString>(&data)) {
        QJsonObject inline_;
        // Typed text takes the inline attributes of the character before it, but none at the start
        // of a line. A link is carried on only when the character at `end` has the same one, so
        // text typed inside a link joins it and text typed after it does not.
        if (index > 0 && _plain.at(index - 1) != QLatin1Char('\n')) {
            inline_ = attributesAt(index - 1);
            for (auto it = inline_.begin(); it != inline_.end();) {
                it = isBlockAttribute(it.key()) ? inline_.erase(it) : std::next(it);
            }
            // Derived marks and links do not spread onto typed text.
            inline_.remove(QStringLiteral("type"));
            if (inline_.contains(QStringLiteral("link")) &&
                attributesAt(end).value(QStringLiteral("link")) != inline_.value(QStringLiteral("link"))) {
                inline_.remove(QStringLiteral("link"));
            }
        }
        // Inserted breaks copy the attributes of the break that ends the current line, so
        // splitting a list item gives two list items.
        QJsonObject lineAttrs;
        const qsizetype lineEnd = _plain.indexOf(QLatin1Char('\n'), end);
        if (text->contains(QLatin1Char('\n')) && lineEnd >= 0) {
            lineAttrs = attributesAt(int(lineEnd));
        }
        qsizetype from = 0;
        while (from <= text->size()) {
            const qsizetype nl = text->indexOf(QLatin1Char('\n'), from);
            const qsizetype stop = nl < 0 ? text->size() : nl;
            change.insert(text->mid(from, stop - from), inline_);
            if (nl < 0) {
                break;
            }
            change.insert(kNewline, lineAttrs);
            from = nl + 1;
        }
    } else if (const auto* embed = std::get_if<QJsonObject>(&data)) {
        change.insertEmbed(*embed);
    } else {
        for (const auto& op : std::get<Delta>(data).ops()) {
            if (op.isInsert()) {
                change.push(op);
            }
        }
    }
    change.remove(length);
    // A merged line keeps the style of the first line whose break was deleted.
    const qsizetype lastBreak = length > 0 ? _plain.lastIndexOf(QLatin1Char('\n'), end - 1) : -1;
    if (lastBreak >= index) {
        const QJsonObject deleted = attributesAt(int(lastBreak));
        const qsizetype next = _plain.indexOf(QLatin1Char('\n'), end);
        if (!deleted.isEmpty() && next >= 0) {
            // The last deleted break hands its attributes to the break that now ends the merged
            // line. Keys that only the surviving break has are set to null to clear them: header 1
            // joined with a bullet list gives header 1 and list null.
            QJsonObject apply = deleted;
            const QJsonObject current = attributesAt(int(next));
            for (auto it = current.begin(); it != current.end(); ++it) {
                if (!apply.contains(it.key())) {
                    apply.insert(it.key(), QJsonValue::Null);
                }
            }
            change.retain(int(next - end));
            change.retain(1, apply);
        }
    }
    return change.chop();
}

Delta RichDocument::replace(int index, int length, const EditData& data, ChangeSource source) {
    // The final break stays out of reach: in a document of 6 characters, index 10 becomes 5 and
    // the length 0. The index is clamped first, since the upper bound of the length could be
    // negative otherwise.
    index = std::clamp(index, 0, this->length() - 1);
    length = std::clamp(length, 0, this->length() - 1 - index);
    return compose(buildReplace(index, length, data), source);
}

Delta RichDocument::format(int index, int length, const QString& key, const QJsonValue& value,
                           ChangeSource source) {
    index = std::clamp(index, 0, this->length());
    length = std::clamp(length, 0, this->length() - index);
    const QJsonObject attrs{{key, value}};
    Delta change;
    change.retain(index);
    if (isBlockAttribute(key)) {
        int pos = index;
        // `stopAt` is the last character of the range, so a range ending right after a break
        // leaves the next line alone: in "ab\ncd\n", 0 to 3 styles one line and 0 to 4 both. An
        // empty range styles the caret's line.
        const int stopAt = std::max(index, index + length - 1);
        while (pos < this->length()) {
            const qsizetype nl = _plain.indexOf(QLatin1Char('\n'), pos);
            if (nl < 0) {
                break;
            }
            change.retain(int(nl) - pos);
            change.retain(1, attrs);
            pos = int(nl) + 1;
            if (nl >= stopAt) {
                break;
            }
        }
    } else {
        int pos = index;
        const int end = index + length;
        // Inline attributes skip line breaks: over "ab\ncd" they go on 2 characters, pass 1, and
        // go on 2 more.
        while (pos < end) {
            qsizetype nl = _plain.indexOf(QLatin1Char('\n'), pos);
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
    change.chop();
    // Only the parts whose attributes really change are kept, so a format without effect is empty.
    const Delta inverse = change.invert(_delta);
    // The inverse serves only as a test: when it is empty there is no signal and no undo step,
    // else the whole change is composed.
    if (inverse.isEmpty()) {
        return {};
    }
    return compose(change, source);
}

std::optional<int> RichDocument::undo() {
    auto step = _history.takeUndo();
    if (!step) {
        return std::nullopt;
    }
    compose(step->inverse, ChangeSource::History);
    // The step itself tells the caret's place, so undoing an insert leaves the caret where the
    // text stood.
    return lastChangeIndex(step->inverse);
}

std::optional<int> RichDocument::redo() {
    auto step = _history.takeRedo();
    if (!step) {
        return std::nullopt;
    }
    compose(step->change, ChangeSource::History);
    return lastChangeIndex(step->change);
}

}  // namespace vorlen::editor
