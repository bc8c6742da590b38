/*
 * Builds, combines and reverses edit scripts made of inserts, retains and deletes. The push family
 * goes through pushOp, which drops empty ops, merges neighbours and puts an insert before a
 * trailing delete. compose walks two op lists in step with OpIterator, which cuts ops into pieces
 * of matching length; invert walks the base the same way. composeInPlace runs compose on just the
 * ops around an edit and writes the result back.
 */
#include "editor/delta.h"

#include <algorithm>
#include <limits>

namespace vorlen::editor {

DeltaOp DeltaOp::insert(const QString& text, const QJsonObject& attrs) {
    DeltaOp op;
    op.kind = Kind::Insert;
    op.text = text;
    op.attributes = attrs;
    return op;
}

DeltaOp DeltaOp::insertEmbed(const QJsonObject& embed, const QJsonObject& attrs) {
    DeltaOp op;
    op.kind = Kind::Insert;
    op.embed = embed;
    op.attributes = attrs;
    return op;
}

DeltaOp DeltaOp::retain(int n, const QJsonObject& attrs) {
    DeltaOp op;
    op.kind = Kind::Retain;
    op.count = n;
    op.attributes = attrs;
    return op;
}

DeltaOp DeltaOp::remove(int n) {
    DeltaOp op;
    op.kind = Kind::Delete;
    op.count = n;
    return op;
}

QJsonObject DeltaOp::toJson() const {
    QJsonObject o;
    switch (kind) {
        case Kind::Insert:
            if (embed.isEmpty()) {
                o.insert(QStringLiteral("insert"), text);
            } else {
                o.insert(QStringLiteral("insert"), embed);
            }
            break;
        case Kind::Retain:
            o.insert(QStringLiteral("retain"), count);
            break;
        case Kind::Delete:
            o.insert(QStringLiteral("delete"), count);
            break;
    }
    if (!attributes.isEmpty()) {
        o.insert(QStringLiteral("attributes"), attributes);
    }
    return o;
}

bool DeltaOp::operator==(const DeltaOp& o) const {
    return kind == o.kind && text == o.text && embed == o.embed && count == o.count &&
           attributes == o.attributes;
}

namespace {

// Walks the operations of a Delta, handing out pieces of at most a requested length.
class OpIterator {
public:
    // Keeps a reference, so the list must outlive the iterator and stay unchanged while it is
    // walked.
    explicit OpIterator(const QList<DeltaOp>& ops) : _ops(ops) {}

    [[nodiscard]] bool hasNext() const { return peekLength() < kInfinity; }
    [[nodiscard]] int peekLength() const {
        if (_index < _ops.size()) {
            return _ops[_index].length() - _offset;
        }
        // Past the end the list acts as an endless plain retain, which lets compose pair leftover
        // ops of one side without a special case.
        return kInfinity;
    }
    [[nodiscard]] DeltaOp::Kind peekKind() const {
        return _index < _ops.size() ? _ops[_index].kind : DeltaOp::Kind::Retain;
    }
    [[nodiscard]] const DeltaOp* peek() const { return _index < _ops.size() ? &_ops[_index] : nullptr; }

    // Returns at most `length` units of the current op and steps on once it is used up. Over an
    // insert of "hello", next(2) gives "he" and leaves _offset at 2; next(10) then gives "llo" and
    // moves _index on.
    DeltaOp next(int length = kInfinity) {
        if (_index >= _ops.size()) {
            return DeltaOp::retain(kInfinity);
        }
        const DeltaOp& op = _ops[_index];
        const int offset = _offset;
        const int opLength = op.length();
        if (length >= opLength - offset) {
            length = opLength - offset;
            ++_index;
            _offset = 0;
        } else {
            _offset += length;
        }
        if (op.isDelete()) {
            return DeltaOp::remove(length);
        }
        if (op.isRetain()) {
            return DeltaOp::retain(length, op.attributes);
        }
        if (op.isEmbed()) {
            return op;
        }
        if (offset == 0 && length == opLength) {
            return op;
        }
        return DeltaOp::insert(op.text.mid(offset, length), op.attributes);
    }

    /// Moves past `length` units without building the pieces passed over.
    void skip(int length) {
        while (length > 0 && _index < _ops.size()) {
            const int left = _ops[_index].length() - _offset;
            if (length >= left) {
                length -= left;
                ++_index;
                _offset = 0;
            } else {
                _offset += length;
                length = 0;
            }
        }
    }

    static constexpr int kInfinity = std::numeric_limits<int>::max();

private:
    const QList<DeltaOp>& _ops;
    qsizetype _index = 0;
    int _offset = 0;
};

}  // namespace

// Values of b win. compose sets keepNull for a retain, where a null must survive to remove the key
// later; on an insert, {bold: true} with {bold: null} simply becomes {}.
QJsonObject Delta::composeAttributes(const QJsonObject& a, const QJsonObject& b, bool keepNull) {
    QJsonObject result = a;
    for (auto it = b.begin(); it != b.end(); ++it) {
        result.insert(it.key(), it.value());
    }
    if (!keepNull) {
        for (auto it = result.begin(); it != result.end();) {
            if (it.value().isNull()) {
                it = result.erase(it);
            } else {
                ++it;
            }
        }
    }
    return result;
}

// Changed or removed keys get their base value back, and added keys get null. With attr {bold:
// null, italic: true} over base {bold: true} the result is {bold: true, italic: null}.
QJsonObject Delta::invertAttributes(const QJsonObject& attr, const QJsonObject& base) {
    QJsonObject inverted;
    for (auto it = base.begin(); it != base.end(); ++it) {
        if (attr.contains(it.key()) && attr.value(it.key()) != it.value()) {
            inverted.insert(it.key(), it.value());
        }
    }
    for (auto it = attr.begin(); it != attr.end(); ++it) {
        if (!base.contains(it.key()) && !it.value().isNull()) {
            inverted.insert(it.key(), QJsonValue::Null);
        }
    }
    return inverted;
}

template <typename Op>
Delta& Delta::pushOp(Op&& newOp) {
    // Zero or negative lengths vanish here, so callers such as composeInPlace can push a retain of
    // 0 without a check.
    if (newOp.length() <= 0) {
        return *this;
    }
    if (_ops.isEmpty()) {
        _ops.append(std::forward<Op>(newOp));
        return *this;
    }
    qsizetype index = _ops.size();
    DeltaOp& last = _ops.last();
    if (newOp.isDelete() && last.isDelete()) {
        last.count += newOp.count;
        return *this;
    }
    // A delete goes before a trailing insert so that equal changes have one form.
    if (last.isDelete() && newOp.isInsert()) {
        // Here index becomes the place of the trailing delete. Pushing insert "b" onto [insert
        // "a", delete 2] gives [insert "ab", delete 2]; with different attributes the new insert
        // lands between the two.
        --index;
        if (index == 0) {
            _ops.prepend(std::forward<Op>(newOp));
            return *this;
        }
        DeltaOp& before = _ops[index - 1];
        if (before.isTextInsert() && newOp.isTextInsert() && before.attributes == newOp.attributes) {
            before.text += newOp.text;
            return *this;
        }
        _ops.insert(index, std::forward<Op>(newOp));
        return *this;
    }
    // Embeds stay separate even with equal attributes, because isTextInsert is false for them.
    if (last.attributes == newOp.attributes) {
        if (last.isTextInsert() && newOp.isTextInsert()) {
            last.text += newOp.text;
            return *this;
        }
        if (last.isRetain() && newOp.isRetain()) {
            last.count += newOp.count;
            return *this;
        }
    }
    _ops.append(std::forward<Op>(newOp));
    return *this;
}

Delta& Delta::push(const DeltaOp& op) {
    return pushOp(op);
}

Delta& Delta::push(DeltaOp&& op) {
    return pushOp(std::move(op));
}

Delta& Delta::insert(const QString& text, const QJsonObject& attrs) {
    return push(DeltaOp::insert(text, attrs));
}
Delta& Delta::insertEmbed(const QJsonObject& embed, const QJsonObject& attrs) {
    return push(DeltaOp::insertEmbed(embed, attrs));
}
Delta& Delta::retain(int n, const QJsonObject& attrs) {
    return push(DeltaOp::retain(n, attrs));
}
Delta& Delta::remove(int n) {
    return push(DeltaOp::remove(n));
}

Delta& Delta::chop() {
    if (!_ops.isEmpty() && _ops.last().isRetain() && _ops.last().attributes.isEmpty()) {
        _ops.removeLast();
    }
    return *this;
}

int Delta::length() const {
    int n = 0;
    for (const auto& op : _ops) {
        n += op.length();
    }
    return n;
}

int Delta::insertLength() const {
    int n = 0;
    for (const auto& op : _ops) {
        if (op.isInsert()) {
            n += op.length();
        }
    }
    return n;
}

bool Delta::isDocument() const {
    return std::all_of(_ops.begin(), _ops.end(), [](const DeltaOp& op) { return op.isInsert(); });
}

// An insert from other uses up nothing on this side, and text deleted on this side is unknown to
// other, so those two go straight through; the rest is decided pair by pair. Composing insert
// "hello" with [retain 2, delete 3] gives insert "he".
Delta Delta::compose(const Delta& other) const {
    OpIterator thisIter(_ops);
    OpIterator otherIter(other._ops);
    Delta result;
    // Leading plain retains of the other change copy our inserts unchanged.
    const DeltaOp* first = otherIter.peek();
    if (first && first->isRetain() && first->attributes.isEmpty()) {
        int firstLeft = first->count;
        while (thisIter.peekKind() == DeltaOp::Kind::Insert && thisIter.peekLength() <= firstLeft) {
            firstLeft -= thisIter.peekLength();
            result._ops.append(thisIter.next());
        }
        // Uses up as much of the retain as was copied: with inserts of 3 and 4 units under retain
        // 5, the first is copied and 2 units of the retain remain for the main loop.
        if (first->count - firstLeft > 0) {
            otherIter.next(first->count - firstLeft);
        }
    }
    while (thisIter.hasNext() || otherIter.hasNext()) {
        if (otherIter.peekKind() == DeltaOp::Kind::Insert) {
            result.push(otherIter.next());
        } else if (thisIter.peekKind() == DeltaOp::Kind::Delete) {
            result.push(thisIter.next());
        } else {
            const int length = std::min(thisIter.peekLength(), otherIter.peekLength());
            const DeltaOp thisOp = thisIter.next(length);
            const DeltaOp otherOp = otherIter.next(length);
            if (otherOp.isRetain()) {
                DeltaOp newOp = thisOp;
                if (thisOp.isRetain()) {
                    // thisOp may be the endless retain of an exhausted list, so the count comes
                    // from the pair's length and not from thisOp.
                    newOp = DeltaOp::retain(length);
                }
                newOp.attributes =
                    composeAttributes(thisOp.attributes, otherOp.attributes, thisOp.isRetain());
                result.push(newOp);
                // The rest of our operations pass through once the other change has run out.
                if (!otherIter.hasNext() && !result._ops.isEmpty() && result._ops.last() == newOp) {
                    // Reached only when newOp stands as its own last op; after a merge the main
                    // loop finishes the work with the endless retain.
                    while (thisIter.hasNext()) {
                        result.push(thisIter.next());
                    }
                    return result.chop();
                }
            } else if (otherOp.isDelete() && thisOp.isRetain()) {
                // This text was only retained here, so its delete must stay in the result for the
                // base.
                result.push(otherOp);
            }
            // A delete of our insert leaves nothing.
        }
    }
    return result.chop();
}

namespace {

// The base range [from, to) a change touches, and the index of its first op after a leading
// plain retain.
struct TouchedRange {
    int from = 0;
    int to = 0;
    qsizetype firstOp = 0;
};

// Inserts take up no base text, so only retains and deletes widen the range: [retain 4, insert
// "x", delete 2] gives from 4, to 6 and firstOp 1.
TouchedRange touchedRange(const QList<DeltaOp>& ops) {
    TouchedRange r;
    if (!ops.isEmpty() && ops.first().isRetain() && ops.first().attributes.isEmpty()) {
        r.from = ops.first().count;
        r.firstOp = 1;
    }
    r.to = r.from;
    for (qsizetype i = r.firstOp; i < ops.size(); ++i) {
        if (!ops[i].isInsert()) {
            r.to += ops[i].count;
        }
    }
    return r;
}

}  // namespace

// With ops of 3, 4, 5, 6 and 2 units and a change of [retain 8, delete 1], the third op is
// touched; the window is the second to the fourth, windowStart is 3 and local begins with retain
// 5.
Delta& Delta::composeInPlace(const Delta& change) {
    const TouchedRange range = touchedRange(change._ops);
    const qsizetype n = _ops.size();
    if (range.firstOp >= change._ops.size()) {
        return *this;
    }
    // The ops holding the touched range, widened by one on each side so that the result merges
    // with its neighbours exactly as a full compose would.
    qsizetype i = 0;
    int pos = 0;
    while (i < n && pos + _ops[i].length() <= range.from) {
        pos += _ops[i].length();
        ++i;
    }
    const qsizetype first = i > 0 ? i - 1 : 0;
    // Must be worked out before the second loop, which moves pos and i on.
    const int windowStart = i > 0 ? pos - _ops[i - 1].length() : 0;
    // For a pure insert the range is empty and to - 1 would lie before from, so from itself is
    // used.
    const int last = std::max(range.from, range.to - 1);
    while (i < n && pos + _ops[i].length() <= last) {
        pos += _ops[i].length();
        ++i;
    }
    const qsizetype end = std::min(n, i + 2);
    Delta window(_ops.mid(first, end - first));
    if (!window.isDocument()) {
        *this = compose(change);
        return *this;
    }
    Delta local;
    // The change counts from the start of the document and the window from windowStart, so the
    // leading retain is shortened by that much.
    local.retain(range.from - windowStart);
    for (qsizetype k = range.firstOp; k < change._ops.size(); ++k) {
        local.push(change._ops[k]);
    }
    const QList<DeltaOp> replaced = window.compose(local)._ops;
    // Slots present in both are overwritten, so the ops after the window shift only when the op
    // count changes: three ops that become two mean two writes and one removal.
    const qsizetype common = std::min(replaced.size(), end - first);
    for (qsizetype k = 0; k < common; ++k) {
        _ops[first + k] = replaced[k];
    }
    if (replaced.size() > common) {
        for (qsizetype k = common; k < replaced.size(); ++k) {
            _ops.insert(first + k, replaced[k]);
        }
    } else if (end - first > common) {
        _ops.remove(first + common, end - first - common);
    }
    return *this;
}

// An insert becomes a delete and leaves the base walk where it is, because that text isn't in the
// base. Deleted text is read back from the base: [retain 2, delete 3] over "hello" inverts to
// [retain 2, insert "llo"].
Delta Delta::invert(const Delta& base) const {
    // One walk over the base, in step with this change.
    Delta inverted;
    OpIterator baseIter(base._ops);
    for (const auto& op : _ops) {
        if (op.isInsert()) {
            inverted.remove(op.length());
        } else if (op.isRetain() && op.attributes.isEmpty()) {
            inverted.retain(op.count);
            baseIter.skip(op.count);
        } else {
            int left = op.count;
            // One op of the change may span several base ops with different attributes, so it is
            // undone piece by piece; the loop also stops if the base runs out early.
            while (left > 0 && baseIter.hasNext()) {
                const DeltaOp baseOp = baseIter.next(left);
                left -= baseOp.length();
                if (op.isDelete()) {
                    inverted.push(baseOp);
                } else {
                    inverted.retain(baseOp.length(), invertAttributes(op.attributes, baseOp.attributes));
                }
            }
        }
    }
    return inverted.chop();
}

// A negative end means up to the end of the list, and a negative start counts as 0. Over insert
// "hello", slice(2, 4) skips 2 units and takes "ll".
Delta Delta::slice(int start, int end) const {
    if (end < 0) {
        end = OpIterator::kInfinity;
    }
    Delta result;
    OpIterator iter(_ops);
    iter.skip(start);
    int index = std::max(start, 0);
    while (index < end && iter.hasNext()) {
        const DeltaOp op = iter.next(end - index);
        result._ops.append(op);
        index += op.length();
    }
    return result;
}

// Only the first op goes through push, as it alone meets an op of this list; the others keep their
// boundaries.
Delta Delta::concat(const Delta& other) const {
    Delta result = *this;
    if (!other._ops.isEmpty()) {
        result.push(other._ops.first());
        result._ops.append(other._ops.mid(1));
    }
    return result;
}

Delta& Delta::concatInPlace(Delta&& other) {
    QList<DeltaOp> ops = other.takeOps();
    if (ops.isEmpty()) {
        return *this;
    }
    push(std::move(ops.first()));
    _ops.reserve(_ops.size() + ops.size() - 1);
    for (qsizetype i = 1; i < ops.size(); ++i) {
        _ops.append(std::move(ops[i]));
    }
    return *this;
}

// One character for each embed keeps string indexes equal to document positions.
QString Delta::plainText() const {
    QString out;
    for (const auto& op : _ops) {
        if (op.isTextInsert()) {
            out += op.text;
        } else if (op.isEmbed()) {
            out += kEmbedChar;
        }
    }
    return out;
}

QJsonArray Delta::toJson() const {
    QJsonArray arr;
    for (const auto& op : _ops) {
        arr.append(op.toJson());
    }
    return arr;
}

// Entries go through push, so matching neighbours merge. A count that isn't a whole number reads
// as 0 and is dropped there, as are an empty text and an empty embed map.
Delta Delta::fromJson(const QJsonArray& ops) {
    Delta d;
    for (const auto& v : ops) {
        const QJsonObject o = v.toObject();
        const QJsonObject attrs = o.value(QStringLiteral("attributes")).toObject();
        if (o.contains(QStringLiteral("insert"))) {
            const QJsonValue ins = o.value(QStringLiteral("insert"));
            if (ins.isString()) {
                d.insert(ins.toString(), attrs);
            } else if (ins.isObject()) {
                d.insertEmbed(ins.toObject(), attrs);
            }
        } else if (o.contains(QStringLiteral("retain"))) {
            d.retain(o.value(QStringLiteral("retain")).toInt(), attrs);
        } else if (o.contains(QStringLiteral("delete"))) {
            d.remove(o.value(QStringLiteral("delete")).toInt());
        }
    }
    return d;
}

}  // namespace vorlen::editor
