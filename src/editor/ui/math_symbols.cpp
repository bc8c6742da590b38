// Symbol tables of the math typesetter: commands to Unicode, operators and alphabets.
#include "editor/ui/math_nodes.h"

#include <QHash>

namespace vorlen::editor::math {

namespace {

// Collects the commands that stand for a symbol, keyed by name without a backslash. The Atom
// stored with each text decides the space that row() in the typesetter puts around it, so changing
// a class moves the neighbouring glyphs.
QHash<QString, SymbolInfo> buildSymbols() {
    QHash<QString, SymbolInfo> s;
    // Takes a list of aliases separated by spaces and stores the same text under each: "leq le"
    // gives two keys for one sign. A name can therefore contain no space.
    const auto add = [&s](const char* names, const char16_t* text, Atom atom) {
        for (const QString& n : QString::fromLatin1(names).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            s.insert(n, {QString::fromUtf16(text), atom});
        }
    };
    // Greek.
    const char* greek[] = {"alpha", "beta",  "gamma",  "delta",   "epsilon", "zeta", "eta",     "theta",
                           "iota",  "kappa", "lambda", "mu",      "nu",      "xi",   "omicron", "pi",
                           "rho",   "sigma", "tau",    "upsilon", "phi",     "chi",  "psi",     "omega"};
    // Both strings run parallel to greek[], so the order has to match in all three. Indexing by
    // letter works because each one is a single UTF-16 unit. The final sigma is left out, as it
    // would shift the letters after it; varsigma adds it below.
    const char16_t lower[] = u"αβγδϵζηθικλμνξοπρστυϕχψω";
    const char16_t upper[] = u"ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ";
    for (int i = 0; i < 24; ++i) {
        QString name = QString::fromLatin1(greek[i]);
        s.insert(name, {QString(QChar(lower[i])), Atom::Ord});
        // The capital command differs only in its first letter: i = 2 stores gamma as γ, then
        // Gamma as Γ.
        name[0] = name[0].toUpper();
        s.insert(name, {QString(QChar(upper[i])), Atom::Ord});
    }
    add("varepsilon", u"ε", Atom::Ord);
    add("vartheta", u"ϑ", Atom::Ord);
    add("varphi", u"φ", Atom::Ord);
    add("varpi", u"ϖ", Atom::Ord);
    add("varrho", u"ϱ", Atom::Ord);
    add("varsigma", u"ς", Atom::Ord);
    // Binary operators.
    add("times", u"×", Atom::Bin);
    add("cdot", u"⋅", Atom::Bin);
    add("pm", u"±", Atom::Bin);
    add("mp", u"∓", Atom::Bin);
    add("div", u"÷", Atom::Bin);
    add("ast", u"∗", Atom::Bin);
    add("star", u"⋆", Atom::Bin);
    add("circ", u"∘", Atom::Bin);
    add("bullet", u"∙", Atom::Bin);
    add("oplus", u"⊕", Atom::Bin);
    add("ominus", u"⊖", Atom::Bin);
    add("otimes", u"⊗", Atom::Bin);
    add("odot", u"⊙", Atom::Bin);
    add("cup", u"∪", Atom::Bin);
    add("cap", u"∩", Atom::Bin);
    add("wedge land", u"∧", Atom::Bin);
    add("vee lor", u"∨", Atom::Bin);
    add("setminus", u"∖", Atom::Bin);
    // Relations.
    add("leq le", u"≤", Atom::Rel);
    add("geq ge", u"≥", Atom::Rel);
    add("neq ne", u"≠", Atom::Rel);
    add("approx", u"≈", Atom::Rel);
    add("equiv", u"≡", Atom::Rel);
    add("sim", u"∼", Atom::Rel);
    add("simeq", u"≃", Atom::Rel);
    add("cong", u"≅", Atom::Rel);
    add("propto", u"∝", Atom::Rel);
    add("ll", u"≪", Atom::Rel);
    add("gg", u"≫", Atom::Rel);
    add("in", u"∈", Atom::Rel);
    add("notin", u"∉", Atom::Rel);
    add("ni", u"∋", Atom::Rel);
    add("subset", u"⊂", Atom::Rel);
    add("supset", u"⊃", Atom::Rel);
    add("subseteq", u"⊆", Atom::Rel);
    add("supseteq", u"⊇", Atom::Rel);
    add("perp", u"⊥", Atom::Rel);
    add("parallel", u"∥", Atom::Rel);
    add("mid", u"∣", Atom::Rel);
    add("to rightarrow", u"→", Atom::Rel);
    add("leftarrow gets", u"←", Atom::Rel);
    add("leftrightarrow", u"↔", Atom::Rel);
    add("Rightarrow implies", u"⇒", Atom::Rel);
    add("Leftarrow", u"⇐", Atom::Rel);
    add("Leftrightarrow iff", u"⇔", Atom::Rel);
    add("mapsto", u"↦", Atom::Rel);
    add("uparrow", u"↑", Atom::Rel);
    add("downarrow", u"↓", Atom::Rel);
    add("longrightarrow", u"⟶", Atom::Rel);
    add("Longrightarrow", u"⟹", Atom::Rel);
    // Between ordinary symbols, punctuation gets space after it but none before it, unlike a
    // relation.
    add("colon", u":", Atom::Punct);
    // Ordinary symbols.
    add("infty", u"∞", Atom::Ord);
    add("partial", u"∂", Atom::Ord);
    add("nabla", u"∇", Atom::Ord);
    add("forall", u"∀", Atom::Ord);
    add("exists", u"∃", Atom::Ord);
    add("nexists", u"∄", Atom::Ord);
    add("emptyset varnothing", u"∅", Atom::Ord);
    add("neg lnot", u"¬", Atom::Ord);
    add("angle", u"∠", Atom::Ord);
    add("triangle", u"△", Atom::Ord);
    add("square", u"□", Atom::Ord);
    add("prime", u"′", Atom::Ord);
    add("degree", u"°", Atom::Ord);
    add("hbar", u"ℏ", Atom::Ord);
    add("ell", u"ℓ", Atom::Ord);
    add("Re", u"ℜ", Atom::Ord);
    add("Im", u"ℑ", Atom::Ord);
    add("aleph", u"ℵ", Atom::Ord);
    add("top", u"⊤", Atom::Ord);
    // Same glyph as perp, but ordinary: between two letters perp gets 5/18 em on each side and bot
    // gets none.
    add("bot", u"⊥", Atom::Ord);
    add("because", u"∵", Atom::Rel);
    add("therefore", u"∴", Atom::Rel);
    add("ldots dots", u"…", Atom::Inner);
    add("cdots", u"⋯", Atom::Inner);
    add("vdots", u"⋮", Atom::Ord);
    add("ddots", u"⋱", Atom::Inner);
    // Open matters beyond spacing: row() turns a binary sign right after an Open atom into an
    // ordinary one, so the sign in ⟨±x⟩ is set tight.
    add("langle", u"⟨", Atom::Open);
    add("rangle", u"⟩", Atom::Close);
    add("lfloor", u"⌊", Atom::Open);
    add("rfloor", u"⌋", Atom::Close);
    add("lceil", u"⌈", Atom::Open);
    add("rceil", u"⌉", Atom::Close);
    add("{ lbrace", u"{", Atom::Open);
    add("} rbrace", u"}", Atom::Close);
    add("| Vert", u"‖", Atom::Ord);
    add("vert", u"|", Atom::Ord);
    add("# $ % &", u"", Atom::Ord);
    // Each of these stands for itself and needs its own entry, since add() gives the same text to
    // all the names in its list.
    s[QStringLiteral("#")] = {QStringLiteral("#"), Atom::Ord};
    s[QStringLiteral("$")] = {QStringLiteral("$"), Atom::Ord};
    s[QStringLiteral("%")] = {QStringLiteral("%"), Atom::Ord};
    s[QStringLiteral("&")] = {QStringLiteral("&"), Atom::Ord};
    s[QStringLiteral("_")] = {QStringLiteral("_"), Atom::Ord};
    return s;
}

// Collects the commands that act as operators, both large signs and words. The second value of
// each entry is false for signs and true for words; the last one says whether scripts may go above
// and below instead of to the side.
QHash<QString, OperatorInfo> buildOperators() {
    QHash<QString, OperatorInfo> o;
    const auto big = [&o](const char* name, const char16_t* text, bool limits) {
        o.insert(QString::fromLatin1(name), {QString::fromUtf16(text), false, limits});
    };
    big("sum", u"∑", true);
    big("prod", u"∏", true);
    big("coprod", u"∐", true);
    big("bigcup", u"⋃", true);
    big("bigcap", u"⋂", true);
    big("bigoplus", u"⨁", true);
    big("bigotimes", u"⨂", true);
    big("bigvee", u"⋁", true);
    big("bigwedge", u"⋀", true);
    // Integrals keep their bounds at the side even in display style, hence false where the sums
    // above have true.
    big("int", u"∫", false);
    big("iint", u"∬", false);
    big("iiint", u"∭", false);
    big("oint", u"∮", false);
    for (const char* n : {"lim", "max", "min", "sup", "inf", "limsup", "liminf", "det", "gcd", "Pr"}) {
        o.insert(QString::fromLatin1(n), {QString::fromLatin1(n), true, true});
    }
    for (const char* n :
         {"sin",    "cos",    "tan",  "cot",  "sec",  "csc", "log", "ln",  "lg",  "exp", "arcsin",
          "arccos", "arctan", "sinh", "cosh", "tanh", "arg", "deg", "dim", "ker", "hom", "bmod"}) {
        // bmod is the one key here whose text differs from its name. The string_view makes ==
        // compare characters; two plain char pointers would compare addresses.
        o.insert(QString::fromLatin1(n),
                 {QString::fromLatin1(n == std::string_view("bmod") ? "mod" : n), true, false});
    }
    return o;
}

// Offsets into the Mathematical Alphanumeric Symbols block, with the letters that live elsewhere.
QString fromBlock(QChar c, uint upperA, uint lowerA, uint digit0, const QHash<QChar, uint>& holes) {
    // Checked first because the block has gaps: italic h would land on the unassigned 0x1D44E + 7
    // = 0x1D455, so the table supplies 0x210E.
    if (auto it = holes.constFind(c); it != holes.constEnd()) {
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(&*it), 1);
    }
    uint code = 0;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z') && upperA) {
        code = upperA + (c.unicode() - 'A');
    } else if (c >= QLatin1Char('a') && c <= QLatin1Char('z') && lowerA) {
        code = lowerA + (c.unicode() - 'a');
    } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && digit0) {
        code = digit0 + (c.unicode() - '0');
    } else {
        return QString(c);
    }
    // These code points lie above 0xFFFF, so the returned string holds a surrogate pair of two
    // QChars. Its length is not the number of letters.
    const char32_t u = code;
    return QString::fromUcs4(&u, 1);
}

}  // namespace

// Returns null for an unknown command. The table is built on the first call and never changed
// afterwards, so the pointer stays valid until the static is destroyed at exit.
const SymbolInfo* symbolFor(const QString& command) {
    static const QHash<QString, SymbolInfo> table = buildSymbols();
    auto it = table.constFind(command);
    return it == table.constEnd() ? nullptr : &*it;
}

const OperatorInfo* operatorFor(const QString& command) {
    static const QHash<QString, OperatorInfo> table = buildOperators();
    auto it = table.constFind(command);
    return it == table.constEnd() ? nullptr : &*it;
}

// Default and Italic share a case and pass 0 for digits, so in 2x the 2 stays plain and x becomes
// 0x1D44E + 23 = 0x1D465.
QString styledChar(QChar c, Alphabet alphabet) {
    static const QHash<QChar, uint> italicHoles = {{QLatin1Char('h'), 0x210E}};
    static const QHash<QChar, uint> bbHoles = {{QLatin1Char('C'), 0x2102}, {QLatin1Char('H'), 0x210D},
                                               {QLatin1Char('N'), 0x2115}, {QLatin1Char('P'), 0x2119},
                                               {QLatin1Char('Q'), 0x211A}, {QLatin1Char('R'), 0x211D},
                                               {QLatin1Char('Z'), 0x2124}};
    static const QHash<QChar, uint> calHoles = {{QLatin1Char('B'), 0x212C}, {QLatin1Char('E'), 0x2130},
                                                {QLatin1Char('F'), 0x2131}, {QLatin1Char('H'), 0x210B},
                                                {QLatin1Char('I'), 0x2110}, {QLatin1Char('L'), 0x2112},
                                                {QLatin1Char('M'), 0x2133}, {QLatin1Char('R'), 0x211B}};
    switch (alphabet) {
        case Alphabet::Default:
        case Alphabet::Italic:
            return fromBlock(c, 0x1D434, 0x1D44E, 0, italicHoles);
        case Alphabet::Bold:
            return fromBlock(c, 0x1D400, 0x1D41A, 0x1D7CE, {});
        case Alphabet::BlackboardBold:
            return fromBlock(c, 0x1D538, 0x1D552, 0x1D7D8, bbHoles);
        case Alphabet::Calligraphic:
            // Lower case and digits have no base here, so only capitals change.
            return fromBlock(c, 0x1D49C, 0, 0, calHoles);
        case Alphabet::SansSerif:
            return fromBlock(c, 0x1D5A0, 0x1D5BA, 0x1D7E2, {});
        case Alphabet::Monospace:
            return fromBlock(c, 0x1D670, 0x1D68A, 0x1D7F6, {});
        case Alphabet::Roman:
        case Alphabet::Text:
            break;
    }
    return QString(c);
}

}  // namespace vorlen::editor::math
