/*
 * Turns a TeX formula into a list of positioned drawing primitives and paints that list later.
 * typeset() parses the text into a Node tree, and a Layouter walks it recursively, measuring
 * children first and giving each node a Box. A Box has its origin at the left end of the baseline,
 * with y growing downwards, and parents merge the boxes of their children by shifting the
 * primitives. The finished Box is held by a MathLayout, whose paint() needs neither the tree nor
 * new measuring. A failed parse or too deep a tree gives an error text and no layout.
 */
#include "editor/ui/math_typesetter.h"

#include "editor/ui/math_nodes.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace vorlen::editor {

using math::Alphabet;
using math::Atom;
using math::Node;

namespace {

/// One drawing primitive of a box, positioned relative to the box origin (left end of its baseline).
struct Prim {
    // Text uses pos, text and font, Rule uses rule, Stroke uses path and pen. The colour isn't
    // stored; paint() supplies it, so one layout can be drawn in different colours.
    enum class Kind { Text, Rule, Stroke } kind = Kind::Text;
    QPointF pos;
    QString text;
    QFont font;
    QRectF rule;
    QPainterPath path;
    double pen = 1;
};

// ascent and descent are distances away from the baseline, so a part above it has a negative y but
// adds to ascent.
struct Box {
    double width = 0;
    double ascent = 0;
    double descent = 0;
    QList<Prim> prims;

    // Copies the primitives shifted by at and leaves width, ascent and descent alone; each caller
    // has to work out its own extents. Shifting all three positions needs no switch on the kind,
    // since paint() ignores the unused ones.
    void add(const Box& other, QPointF at) {
        for (Prim p : other.prims) {
            p.pos += at;
            p.rule.translate(at);
            p.path.translate(at);
            prims.append(p);
        }
    }
    [[nodiscard]] double height() const { return ascent + descent; }
};

enum class Style { Display, Text, Script, ScriptScript };

Style smaller(Style s) {
    return s == Style::Display || s == Style::Text ? Style::Script : Style::ScriptScript;
}
// A display fraction sets its parts in text style, which is still full size; below that each level
// shrinks them, Text to Script and Script to ScriptScript.
Style fracStyle(Style s) {
    return s == Style::Display ? Style::Text : smaller(s);
}

// Holds the base size and the recursion state of one formula. _tooDeep is never reset, so a new
// formula needs a new Layouter, which typeset() creates.
class Layouter {
public:
    explicit Layouter(double px) : _px(px) {}

    /// Whether a tree deeper than the walk allows was met (its deeper part was left out).
    [[nodiscard]] bool tooDeep() const { return _tooDeep; }

    // Recursive steps have to enter here and not through layoutNode(), because only this method
    // counts the depth.
    Box layout(const Node& n, Style s) {
        // A parsed level adds at most a few nodes (row, scripts, group), hence the factor.
        struct Level {
            // A reference to the counter, so the destructor lowers it on each way out, including
            // the early return below. Without that, siblings would add up as if they were nested.
            int& depth;
            explicit Level(int& d) : depth(++d) {}
            ~Level() { --depth; }
        } level(_depth);
        // The empty box bounds the recursion but leaves part of the formula out, so the caller has
        // to check tooDeep() once the walk is done.
        if (_depth > 4 * math::kMaxNesting) {
            _tooDeep = true;
            return {};
        }
        return layoutNode(n, s);
    }

    Box layoutNode(const Node& n, Style s) {
        switch (n.kind) {
            case Node::Kind::Row:
                return row(n, s);
            case Node::Kind::Symbol:
                return glyphs(n.text, mathFont(s), n.atom == Atom::Op);
            case Node::Kind::Text:
                return text(n, s);
            case Node::Kind::Space: {
                Box b;
                b.width = n.em * size(s);
                return b;
            }
            case Node::Kind::Frac:
                return frac(n, s);
            case Node::Kind::Sqrt:
                return sqrt(n, s);
            case Node::Kind::Scripts:
                return scripts(n, s);
            case Node::Kind::LeftRight:
                return leftRight(n, s);
            case Node::Kind::Matrix:
                return matrix(n, s);
            case Node::Kind::Accent:
                return accent(n, s);
            case Node::Kind::BigOp:
                return bigOp(n, s);
        }
        return {};
    }

private:
    double size(Style s) const {
        switch (s) {
            case Style::Display:
            case Style::Text:
                return _px;
            case Style::Script:
                return _px * 0.7;
            case Style::ScriptScript:
                return _px * 0.5;
        }
        return _px;
    }
    QFont mathFont(Style s) const {
        QFont f(MathTypesetter::mathFontFamily());
        // QFont takes whole pixels and rejects sizes of 0 or less, hence the rounding and the
        // floor of 1. Distances keep using the unrounded size(): at 16 px a script font is 11 px
        // while its gaps are based on 11.2.
        f.setPixelSize(std::max(1, qRound(size(s))));
        return f;
    }
    double axis(Style s) const { return size(s) * 0.25; }
    double rule(Style s) const { return std::max(0.8, size(s) * 0.05); }

    Box glyphs(const QString& t, const QFont& f, bool centreOnAxis = false) {
        Box b;
        const QFontMetricsF fm(f);
        const QRectF ink = fm.tightBoundingRect(t);
        b.width = fm.horizontalAdvance(t);
        // Keep a minimal line height so that rows of small glyphs still align.
        b.ascent = std::max(-ink.top(), fm.xHeight());
        b.descent = std::max(ink.bottom(), 0.0);
        Prim p;
        p.text = t;
        p.font = f;
        if (centreOnAxis) {
            // shift is how far the middle of the ink lies below the axis. With ink from -28 to 4
            // in a 40 px font, shift is -12 + 10 = -2: the glyph moves down 2, ascent becomes 26
            // and descent 6, and the middle sits at -10, a quarter of 40 above the baseline.
            const double shift = (ink.top() + ink.bottom()) / 2 + f.pixelSize() * 0.25;
            p.pos = {0, -shift};
            b.ascent = -ink.top() + shift;
            b.descent = std::max(0.0, ink.bottom() - shift);
        }
        b.prims.append(p);
        return b;
    }

    Box text(const Node& n, Style s) {
        QFont f = n.alphabet == Alphabet::Roman ? mathFont(s) : QFont();
        f.setPixelSize(std::max(1, qRound(size(s))));
        f.setBold(n.alphabet == Alphabet::Bold);
        return glyphs(n.text, f);
    }

    // Gives the gap between two neighbours in em; row() multiplies it by the size. The order of
    // the tests matters: relations come first, so a binary operator next to a relation gets 5/18
    // and not 4/18.
    static double spacing(Atom left, Atom right, Style s) {
        if (s == Style::Script || s == Style::ScriptScript) {
            return left == Atom::Punct ? 0 : 0;
        }
        if (right == Atom::Rel || left == Atom::Rel) {
            return (left == Atom::Open || right == Atom::Close || left == Atom::Punct) ? 0 : 5.0 / 18;
        }
        if (right == Atom::Bin || left == Atom::Bin) {
            return 4.0 / 18;
        }
        if (left == Atom::Punct) {
            return 3.0 / 18;
        }
        if ((left == Atom::Op && right == Atom::Ord) || (left == Atom::Ord && right == Atom::Op) ||
            (left == Atom::Op && right == Atom::Op)) {
            return 3.0 / 18;
        }
        if (left == Atom::Inner || right == Atom::Inner) {
            return (left == Atom::Open || right == Atom::Close) ? 0 : 1.0 / 18;
        }
        return 0;
    }

    // Places the kids left to right on one baseline. prev holds the class after the demotions
    // below, not the node's own, so one sign affects how the next is judged: in a × ± b the first
    // sign stays binary, while the second becomes ordinary and sits tight against b.
    Box row(const Node& n, Style s) {
        Box b;
        std::optional<Atom> prev;
        for (size_t i = 0; i < n.kids.size(); ++i) {
            const Node& k = n.kids[i];
            Atom atom = k.atom;
            // A binary operator with nothing on its left is an ordinary sign.
            if (atom == Atom::Bin && (!prev || *prev == Atom::Bin || *prev == Atom::Rel ||
                                      *prev == Atom::Open || *prev == Atom::Punct || *prev == Atom::Op)) {
                atom = Atom::Ord;
            }
            // A sign with nothing on its right can't be binary either, so a trailing one gets no
            // gap after a letter.
            if (atom == Atom::Bin && i + 1 == n.kids.size()) {
                atom = Atom::Ord;
            }
            const Box kb = layout(k, s);
            // An explicit space gets no automatic gap in front of it and doesn't become prev, so
            // the atoms around it still get their usual gap on top of it.
            if (prev && k.kind != Node::Kind::Space) {
                b.width += spacing(*prev, atom, s) * size(s);
            }
            b.add(kb, {b.width, 0});
            b.width += kb.width;
            b.ascent = std::max(b.ascent, kb.ascent);
            b.descent = std::max(b.descent, kb.descent);
            if (k.kind != Node::Kind::Space) {
                prev = atom;
            }
        }
        return b;
    }

    // Needs two kids, numerator and denominator. Both are placed from the math axis, not from the
    // baseline, so the bar lines up with centred signs beside it.
    Box frac(const Node& n, Style s) {
        const Style inner = n.text == QLatin1String("dfrac")   ? Style::Text
                            : n.text == QLatin1String("tfrac") ? Style::Script
                                                               : fracStyle(s);
        const Box num = layout(n.kids[0], inner);
        const Box den = layout(n.kids[1], inner);
        const double t = rule(s);
        const double gap = size(s) * (s == Style::Display ? 0.18 : 0.1);
        const double pad = size(s) * 0.12;
        Box b;
        b.width = std::max(num.width, den.width) + 2 * pad;
        const double a = axis(s);
        // At 20 px in text style a = 5, t = 1 and gap = 2. A numerator with descent 3 gets its
        // baseline at -(5 + 0.5 + 2 + 3) = -10.5, so it ends 2 above the bar, whose upper edge is
        // at -5.5.
        const double numBase = -(a + t / 2 + gap + num.descent);
        const double denBase = -(a - t / 2 - gap - den.ascent);
        b.add(num, {(b.width - num.width) / 2, numBase});
        b.add(den, {(b.width - den.width) / 2, denBase});
        b.ascent = -numBase + num.ascent;
        b.descent = denBase + den.descent;
        if (n.hasBar) {
            Prim bar;
            bar.kind = Prim::Kind::Rule;
            bar.rule = QRectF(pad / 2, -a - t / 2, b.width - pad, t);
            b.prims.append(bar);
            return b;
        }
        // Without a bar the stacked pair goes into parentheses, as for a binomial.
        return fence(b, QStringLiteral("("), QStringLiteral(")"), s);
    }

    Box sqrt(const Node& n, Style s) {
        const Box body = layout(n.kids[0], s == Style::Display ? Style::Text : s);
        const double t = rule(s);
        const double gap = size(s) * 0.12;
        // Covers the body, the gap and the line itself. A stroke is centred on its path, so
        // drawing at -top + t / 2 fills exactly t above the gap.
        const double top = body.ascent + gap + t;
        const double bottom = body.descent + size(s) * 0.05;
        const double signW = size(s) * 0.55;
        Box b;
        double x = 0;
        Box index;
        if (n.hasIndex) {
            index = layout(n.kids[1], Style::ScriptScript);
            // Moves the root sign right only when the index is wider than the room over its hook.
            // At 20 px signW is 11 and that room 4.95: an index 8 wide gives x = 3.05 and starts
            // at 0, one 3 wide gives x = 0.
            x = std::max(0.0, index.width - signW * 0.45);
        }
        QPainterPath sign;
        sign.moveTo(x, -(top + bottom) * 0.35 + bottom * 0.3);
        sign.lineTo(x + signW * 0.25, -(top + bottom) * 0.42 + bottom * 0.3);
        sign.lineTo(x + signW * 0.55, bottom);
        sign.lineTo(x + signW, -top + t / 2);
        sign.lineTo(x + signW + body.width + gap, -top + t / 2);
        Prim p;
        p.kind = Prim::Kind::Stroke;
        p.path = sign;
        p.pen = t;
        b.prims.append(p);
        b.add(body, {x + signW + gap / 2, 0});
        b.width = x + signW + body.width + gap;
        b.ascent = top + t / 2;
        b.descent = bottom;
        if (n.hasIndex) {
            const double raise = (top + bottom) * 0.45;
            b.add(index, {x + signW * 0.45 - index.width, -raise});
            b.ascent = std::max(b.ascent, raise + index.ascent);
        }
        return b;
    }

    // Roman operators keep the font size and stand on the baseline. Signs grow to 1.6 times in
    // display style and 1.2 in text style, so 20 px becomes 32 or 24; in scripts they don't grow.
    Box bigOp(const Node& n, Style s) {
        if (n.alphabet == Alphabet::Roman) {
            return glyphs(n.text, mathFont(s));
        }
        QFont f = mathFont(s);
        if (s == Style::Display) {
            f.setPixelSize(qRound(size(s) * 1.6));
        } else if (s == Style::Text) {
            f.setPixelSize(qRound(size(s) * 1.2));
        }
        return glyphs(n.text, f, true);
    }

    // Reads kids by fixed position: base, subscript, superscript. A node with only a superscript
    // still needs an entry at index 1.
    Box scripts(const Node& n, Style s) {
        const Box base = layout(n.kids[0], s);
        const Style ss = smaller(s);
        // Outside display style the same node gets its scripts at the side.
        const bool limits = n.limits && s == Style::Display;
        Box sub = n.hasSub ? layout(n.kids[1], ss) : Box{};
        Box sup = n.hasSup ? layout(n.kids[2], ss) : Box{};
        Box b;
        if (limits) {
            const double gap = size(s) * 0.12;
            b.width = std::max({base.width, sub.width, sup.width});
            b.add(base, {(b.width - base.width) / 2, 0});
            b.ascent = base.ascent;
            b.descent = base.descent;
            if (n.hasSup) {
                const double y = -(base.ascent + gap + sup.descent);
                b.add(sup, {(b.width - sup.width) / 2, y});
                b.ascent = -y + sup.ascent;
            }
            if (n.hasSub) {
                const double y = base.descent + gap + sub.ascent;
                b.add(sub, {(b.width - sub.width) / 2, y});
                b.descent = y + sub.descent;
            }
            return b;
        }
        b = base;
        const double x = base.width + size(s) * 0.04;
        double supShift = std::max(size(s) * 0.38, base.ascent - size(ss) * 0.4);
        double subShift = std::max(size(s) * 0.2, base.descent + size(ss) * 0.1);
        if (n.hasSub && n.hasSup) {
            // Keep the two scripts apart.
            const double clash = size(s) * 0.15 - ((supShift - sup.descent) - (sub.ascent - subShift));
            if (clash > 0) {
                // At 20 px with supShift 8.4, subShift 4, a superscript without descent and a
                // subscript of ascent 12, the gap is 8.4 - 8 = 0.4. clash is then 3 - 0.4 = 2.6,
                // and only the subscript moves, to 6.6.
                subShift += clash;
            }
        }
        double w = 0;
        if (n.hasSup) {
            b.add(sup, {x, -supShift});
            b.ascent = std::max(b.ascent, supShift + sup.ascent);
            w = sup.width;
        }
        if (n.hasSub) {
            b.add(sub, {x, subShift});
            b.descent = std::max(b.descent, subShift + sub.descent);
            w = std::max(w, sub.width);
        }
        b.width = x + w + size(s) * 0.05;
        return b;
    }

    // A delimiter drawn as a path spanning [-top, bottom] around the axis.
    Box delimiter(const QString& d, double top, double bottom, Style s) {
        Box b;
        // A dot or an empty string is an invisible delimiter that leaves a narrow gap; its zero
        // ascent and descent can't enlarge the fence.
        if (d == QLatin1String(".") || d.isEmpty()) {
            b.width = size(s) * 0.1;
            return b;
        }
        const double h = top + bottom;
        // Below 1.2 times the size the font's glyph is used with its own extents, which may differ
        // from top and bottom.
        if (h < size(s) * 1.2) {
            Box g = glyphs(d, mathFont(s));
            return g;
        }
        // Width grows with height within bounds: at 20 px a height of 60 gives 7.2, while 30 would
        // give 3.6 and is raised to 6.
        const double w = std::clamp(h * 0.12, size(s) * 0.3, size(s) * 0.6);
        const double t = rule(s) * 1.4;
        QPainterPath p;
        const double l = w * 0.2;
        const double r = w * 0.8;
        const double y0 = -top;
        const double y1 = bottom;
        const double mid = (y0 + y1) / 2;
        if (d == QLatin1String("(")) {
            p.moveTo(r, y0);
            p.cubicTo(l - w * 0.1, y0 + h * 0.25, l - w * 0.1, y1 - h * 0.25, r, y1);
        } else if (d == QLatin1String(")")) {
            p.moveTo(l, y0);
            p.cubicTo(r + w * 0.1, y0 + h * 0.25, r + w * 0.1, y1 - h * 0.25, l, y1);
        } else if (d == QLatin1String("[") || d == QLatin1String("⌊") || d == QLatin1String("⌈")) {
            p.moveTo(r, y0);
            p.lineTo(l, y0);
            p.lineTo(l, y1);
            p.lineTo(r, y1);
            if (d != QLatin1String("[")) {
                p = QPainterPath();
                p.moveTo(d == QLatin1String("⌈") ? r : l, y0);
                p.lineTo(l, y0);
                p.lineTo(l, y1);
                p.lineTo(d == QLatin1String("⌊") ? r : l, y1);
            }
        } else if (d == QLatin1String("]") || d == QLatin1String("⌋") || d == QLatin1String("⌉")) {
            p.moveTo(d == QLatin1String("⌋") ? r : l, y0);
            p.lineTo(r, y0);
            p.lineTo(r, y1);
            p.lineTo(d == QLatin1String("⌉") ? r : l, y1);
            if (d == QLatin1String("]")) {
                p = QPainterPath();
                p.moveTo(l, y0);
                p.lineTo(r, y0);
                p.lineTo(r, y1);
                p.lineTo(l, y1);
            }
        } else if (d == QLatin1String("{") || d == QLatin1String("}")) {
            const bool open = d == QLatin1String("{");
            const double a = open ? r : l;
            const double c = (l + r) / 2;
            // One path serves both braces: a and tip swap sides while the spine at c stays in the
            // middle.
            const double tip = open ? l - w * 0.1 : r + w * 0.1;
            p.moveTo(a, y0);
            p.cubicTo(c, y0, c, y0, c, y0 + h * 0.1);
            p.lineTo(c, mid - h * 0.08);
            p.cubicTo(c, mid, c, mid, tip, mid);
            p.cubicTo(c, mid, c, mid, c, mid + h * 0.08);
            p.lineTo(c, y1 - h * 0.1);
            p.cubicTo(c, y1, c, y1, a, y1);
        } else if (d == QLatin1String("|")) {
            p.moveTo(w / 2, y0);
            p.lineTo(w / 2, y1);
        } else if (d == QLatin1String("‖")) {
            p.moveTo(w * 0.3, y0);
            p.lineTo(w * 0.3, y1);
            p.moveTo(w * 0.7, y0);
            p.lineTo(w * 0.7, y1);
        } else if (d == QLatin1String("⟨")) {
            p.moveTo(r, y0);
            p.lineTo(l, mid);
            p.lineTo(r, y1);
        } else if (d == QLatin1String("⟩")) {
            p.moveTo(l, y0);
            p.lineTo(r, mid);
            p.lineTo(l, y1);
        } else {
            return glyphs(d, mathFont(s));
        }
        Prim prim;
        prim.kind = Prim::Kind::Stroke;
        prim.path = p;
        prim.pen = t;
        b.prims.append(prim);
        b.width = w;
        b.ascent = top;
        b.descent = bottom;
        return b;
    }

    Box fence(const Box& body, const QString& left, const QString& right, Style s) {
        const double a = axis(s);
        // The delimiters reach equally far above and below the axis, so the larger side of the
        // body counts. At 20 px with ascent 20 and descent 5, a = 5 and half = max(15, 10) + 1.6 =
        // 16.6, which asks for 21.6 above and 11.6 below the baseline.
        const double half = std::max(body.ascent - a, body.descent + a) + size(s) * 0.08;
        const Box l = delimiter(left, half + a, half - a, s);
        const Box r = delimiter(right, half + a, half - a, s);
        Box b;
        b.add(l, {0, 0});
        b.add(body, {l.width, 0});
        b.add(r, {l.width + body.width, 0});
        b.width = l.width + body.width + r.width;
        b.ascent = std::max({l.ascent, body.ascent, r.ascent});
        b.descent = std::max({l.descent, body.descent, r.descent});
        return b;
    }

    Box leftRight(const Node& n, Style s) { return fence(layout(n.kids[0], s), n.text, n.text2, s); }

    Box matrix(const Node& n, Style s);
    Box accent(const Node& n, Style s);

    double _px;
    int _depth = 0;
    bool _tooDeep = false;
};

// Works in two passes: all cells are laid out first, because a column's width is known only after
// its last row, and then they are placed. Each kid is a row whose own kids are the cells.
Box Layouter::matrix(const Node& n, Style s) {
    const Style cellStyle =
        n.text == QLatin1String("smallmatrix") ? Style::Script : (s == Style::Display ? Style::Text : s);
    QList<QList<Box>> cells;
    QList<double> colW;
    for (const Node& r : n.kids) {
        QList<Box> row;
        for (size_t c = 0; c < r.kids.size(); ++c) {
            row.append(layout(r.kids[c], cellStyle));
            // Rows may differ in length; colW grows to the longest one, so each row can index it
            // in the second pass.
            if (colW.size() <= qsizetype(c)) {
                colW.append(0);
            }
            colW[c] = std::max(colW[c], row.last().width);
        }
        cells.append(row);
    }
    const bool aligned = n.text.startsWith(QLatin1String("align"));
    const bool cases = n.text == QLatin1String("cases");
    // Without a gap, a right-aligned column touches the left-aligned one after it, which forms the
    // alignment point.
    const double colGap = aligned ? 0 : size(s) * (cases ? 1.0 : 0.8);
    const double rowGap = size(s) * 0.3;
    Box body;
    double y = 0;
    QList<double> baselines;
    for (const auto& row : cells) {
        // The minimum height keeps empty or flat rows from collapsing.
        double a = size(s) * 0.7;
        double d = size(s) * 0.3;
        for (const Box& c : row) {
            a = std::max(a, c.ascent);
            d = std::max(d, c.descent);
        }
        y += a;
        baselines.append(y);
        double x = 0;
        for (qsizetype c = 0; c < row.size(); ++c) {
            double dx = (colW[c] - row[c].width) / 2;
            if (cases || (aligned && c % 2 == 1)) {
                dx = 0;
            } else if (aligned) {
                dx = colW[c] - row[c].width;
            }
            body.add(row[c], {x + dx, y});
            x += colW[c] + colGap;
        }
        y += d + rowGap;
    }
    double total = 0;
    for (double w : colW) {
        total += w;
    }
    body.width = total + colGap * std::max<qsizetype>(0, colW.size() - 1);
    // y ends one rowGap too far; with no rows it is 0, and the max prevents a negative height.
    const double height = std::max(0.0, y - rowGap);
    // Centre the grid on the math axis.
    const double shift = -(height / 2) - axis(s);
    Box centred;
    centred.add(body, {0, shift});
    centred.width = body.width;
    // At 20 px two minimal rows have their baselines at 14 and 40, y ends at 52 and height is 46.
    // shift is then -28, so the grid reaches 28 above and 18 below the baseline, which is 23 on
    // either side of the axis.
    centred.ascent = -shift;
    centred.descent = height + shift;
    static const QHash<QString, QPair<QString, QString>> fences = {
        {QStringLiteral("pmatrix"), {QStringLiteral("("), QStringLiteral(")")}},
        {QStringLiteral("bmatrix"), {QStringLiteral("["), QStringLiteral("]")}},
        {QStringLiteral("Bmatrix"), {QStringLiteral("{"), QStringLiteral("}")}},
        {QStringLiteral("vmatrix"), {QStringLiteral("|"), QStringLiteral("|")}},
        {QStringLiteral("Vmatrix"), {QStringLiteral("‖"), QStringLiteral("‖")}},
        {QStringLiteral("cases"), {QStringLiteral("{"), QStringLiteral(".")}}};
    // Only the listed environments get fences; cases closes with the invisible dot, and other
    // names return the bare grid.
    if (auto it = fences.constFind(n.text); it != fences.constEnd()) {
        return fence(centred, it->first, it->second, s);
    }
    return centred;
}

Box Layouter::accent(const Node& n, Style s) {
    const Box body = layout(n.kids[0], s);
    const QString& a = n.text;
    const double t = rule(s);
    const double gap = size(s) * 0.08;
    // Starts from a copy of the body, so the accent keeps its width and baseline; only ascent or
    // descent changes.
    Box b = body;
    Prim p;
    p.kind = Prim::Kind::Stroke;
    p.pen = t;
    QPainterPath path;
    const double top = -(body.ascent + gap);
    if (a == QLatin1String("underline")) {
        const double y = body.descent + gap + t;
        path.moveTo(0, y);
        path.lineTo(body.width, y);
        b.descent = y + t;
    } else if (a == QLatin1String("bar") || a == QLatin1String("overline")) {
        path.moveTo(0, top);
        path.lineTo(body.width, top);
        b.ascent = -top + t;
    } else if (a == QLatin1String("vec") || a == QLatin1String("overrightarrow")) {
        const double y = top - size(s) * 0.1;
        path.moveTo(0, y);
        path.lineTo(body.width, y);
        path.moveTo(body.width - size(s) * 0.15, y - size(s) * 0.1);
        path.lineTo(body.width, y);
        path.lineTo(body.width - size(s) * 0.15, y + size(s) * 0.1);
        b.ascent = -y + size(s) * 0.12;
    } else if (a == QLatin1String("hat") || a == QLatin1String("widehat")) {
        const double y = top - size(s) * 0.15;
        path.moveTo(body.width * 0.2, top);
        path.lineTo(body.width * 0.5, y);
        path.lineTo(body.width * 0.8, top);
        b.ascent = -y + t;
    } else if (a == QLatin1String("tilde") || a == QLatin1String("widetilde")) {
        const double y = top - size(s) * 0.08;
        path.moveTo(body.width * 0.15, y + size(s) * 0.04);
        path.cubicTo(body.width * 0.4, y - size(s) * 0.12, body.width * 0.6, y + size(s) * 0.12,
                     body.width * 0.85, y - size(s) * 0.04);
        b.ascent = -y + size(s) * 0.12;
    } else {
        // \dot and \ddot: small filled dots.
        const double r = size(s) * 0.05;
        const double y = top - r;
        // Only ddot is tested, so any other name that gets here is given a single dot.
        if (a == QLatin1String("ddot")) {
            path.addEllipse(QPointF(body.width * 0.35, y), r, r);
            path.addEllipse(QPointF(body.width * 0.65, y), r, r);
        } else {
            path.addEllipse(QPointF(body.width * 0.5, y), r, r);
        }
        b.ascent = -y + r * 2;
    }
    p.path = path;
    b.prims.append(p);
    return b;
}

}  // namespace

struct MathLayout::Data {
    Box box;
};

QSizeF MathLayout::size() const {
    return {_data->box.width, _data->box.height()};
}
double MathLayout::ascent() const {
    return _data->box.ascent;
}

void MathLayout::paint(QPainter& painter, QPointF topLeft, const QColor& color) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Primitives are relative to the baseline while the caller gives the top left corner, so the
    // origin moves down by the ascent. save() and restore() keep this and the font, pen and brush
    // from leaking into the caller's painter.
    painter.translate(topLeft + QPointF(0, _data->box.ascent));
    for (const Prim& p : _data->box.prims) {
        switch (p.kind) {
            case Prim::Kind::Text:
                painter.setFont(p.font);
                painter.setPen(color);
                painter.drawText(p.pos, p.text);
                break;
            case Prim::Kind::Rule:
                painter.fillRect(p.rule, color);
                break;
            case Prim::Kind::Stroke:
                painter.setPen(QPen(color, p.pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                painter.setBrush(p.path.elementCount() > 0 && p.path.isEmpty() ? Qt::NoBrush : Qt::NoBrush);
                // Tiny paths are filled as well as outlined, which makes a single dot solid: at 20
                // px it is 2 wide, under the limit of 4.
                if (p.path.boundingRect().width() < p.pen * 4 && p.path.boundingRect().height() < p.pen * 4) {
                    painter.setBrush(color);
                }
                painter.drawPath(p.path);
                break;
        }
    }
    painter.restore();
}

// On failure the result has no layout but an error text, the parser's own if parsing failed.
MathTypesetter::Result MathTypesetter::typeset(const QString& tex, double pixelSize, bool display) {
    Node root;
    QString error;
    if (!math::parseTex(tex, root, error)) {
        return {std::nullopt, error};
    }
    Layouter layouter(pixelSize);
    auto data = std::make_shared<MathLayout::Data>();
    data->box = layouter.layout(root, display ? Style::Display : Style::Text);
    // Has to be tested after layout(), which reports too deep a tree only through this flag; the
    // box itself gives no sign that parts are left out.
    if (layouter.tooDeep()) {
        return {std::nullopt, QStringLiteral("Formula nested too deeply")};
    }
    return {MathLayout(std::move(data)), QString()};
}

// Takes the first installed family, so the order of the list is the preference. The lookup runs
// once: fonts installed later go unnoticed, and the first call needs a QGuiApplication, which
// QFontDatabase relies on.
QString MathTypesetter::mathFontFamily() {
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const char* name : {"TeX Gyre Termes Math", "TeX Gyre Pagella Math", "DejaVu Math TeX Gyre",
                                 "STIX Two Math", "Latin Modern Math"}) {
            if (families.contains(QString::fromLatin1(name))) {
                return QString::fromLatin1(name);
            }
        }
        return QStringLiteral("serif");
    }();
    return family;
}

}  // namespace vorlen::editor
