// Recursive-descent reader of TeX math into the typesetter's nodes.
#include "editor/ui/math_nodes.h"

#include <QHash>

namespace vorlen::editor::math {

namespace {

// Thrown by fail() at any depth and turned into a plain message by parseTex, so parsing methods
// need no error results.
struct ParseError {
    QString message;
};

// Reads the source in one forward pass with a single cursor. parseRow gathers items up to a stop
// token, parseAtom reads one item, parseCommand handles those that start with a backslash, and
// parseScripts attaches scripts and primes before the item enters its row. Each parsing method
// leaves the cursor right behind what it consumed, and lookahead does not consume tokens, though
// it may skip spaces.
class Parser {
public:
    // Only a reference is kept, so the string must outlive the parser.
    explicit Parser(const QString& s) : _s(s) {}

    Node parseAll() {
        Node row = parseRow({});
        // parseRow stops at tokens that belong to an enclosing construct. At the top level there
        // is none, so "a}b" or a stray "&" is reported here.
        if (_pos < _s.size()) {
            fail(QStringLiteral("Unexpected '%1'").arg(_s.at(_pos)));
        }
        return row;
    }

private:
    [[noreturn]] void fail(const QString& message) { throw ParseError{message}; }

    void skipSpaces() {
        while (_pos < _s.size() && _s.at(_pos).isSpace()) {
            ++_pos;
        }
    }
    // Skips spaces as a side effect: after a false result the cursor stands on a character that
    // can be read directly.
    bool atEnd() {
        skipSpaces();
        return _pos >= _s.size();
    }
    // The null character returned at the end matches no token the parser compares with, so callers
    // can test the result without an end check.
    QChar peek() { return atEnd() ? QChar() : _s.at(_pos); }

    // The command name after a backslash: letters, or one other character.
    QString readCommand() {
        // The caller must have the cursor on the backslash; this is not checked.
        ++_pos;  // the backslash
        if (_pos >= _s.size()) {
            fail(QStringLiteral("Trailing backslash"));
        }
        const qsizetype start = _pos;
        // Only ASCII letters form long names: "\alpha2" gives "alpha" and leaves the 2, while "\,"
        // gives just ",".
        if (_s.at(_pos).isLetter() && _s.at(_pos).unicode() < 128) {
            while (_pos < _s.size() && _s.at(_pos).isLetter() && _s.at(_pos).unicode() < 128) {
                ++_pos;
            }
        } else {
            ++_pos;
        }
        return _s.mid(start, _pos - start);
    }
    // Puts the cursor back, so the command can still be read by whoever handles it. The result is
    // empty when the next token is not a command; a lone backslash at the end of the source fails
    // even here.
    QString peekCommand() {
        const qsizetype save = _pos;
        skipSpaces();
        QString name;
        if (_pos < _s.size() && _s.at(_pos) == QLatin1Char('\\')) {
            name = readCommand();
        }
        _pos = save;
        return name;
    }

    // A row stops at "}", "&", "\\", \right, \end or the end, left for the caller.
    Node parseRow(const Alphabet& alphabet) {
        Node row;
        row.kind = Node::Kind::Row;
        while (!atEnd()) {
            const QChar c = peek();
            if (c == QLatin1Char('}') || c == QLatin1Char('&')) {
                break;
            }
            if (c == QLatin1Char('\\')) {
                const QString cmd = peekCommand();
                if (cmd == QLatin1String("\\") || cmd == QLatin1String("right") ||
                    cmd == QLatin1String("end") || cmd == QLatin1String("cr")) {
                    break;
                }
            }
            // The item is not added to the row yet: parseScripts adds it, either bare or wrapped
            // as the base of its scripts.
            Node atom = parseAtom(alphabet);
            parseScripts(atom, alphabet, row);
        }
        return row;
    }

    // Collects all scripts after an item into one node with fixed places: base 0, subscript 1,
    // superscript 2. "x_1^2" and "x^2_1" therefore give the same tree.
    void parseScripts(Node& atom, Alphabet alphabet, Node& row) {
        Node scripts;
        scripts.kind = Node::Kind::Scripts;
        scripts.kids.resize(3);
        bool any = false;
        while (!atEnd()) {
            const QChar c = peek();
            if (c == QLatin1Char('\'')) {
                ++_pos;
                Node prime;
                prime.kind = Node::Kind::Symbol;
                prime.text = QStringLiteral("′");
                // Primes pile up in the superscript: "f''" holds two of them, and "f'^2" holds a
                // prime followed by the 2.
                appendTo(scripts.kids[2], prime);
                scripts.hasSup = any = true;
                continue;
            }
            if (c != QLatin1Char('^') && c != QLatin1Char('_')) {
                break;
            }
            ++_pos;
            const bool sup = c == QLatin1Char('^');
            // A superscript may follow primes but not another superscript with content: "f'^2"
            // passes, "x^2^3" and "f'^2^3" fail. A second subscript is refused in any case.
            if ((sup && scripts.hasSup && scripts.kids[2].kids.size() > 0 && !primeOnly(scripts.kids[2])) ||
                (!sup && scripts.hasSub)) {
                fail(sup ? QStringLiteral("Double superscript") : QStringLiteral("Double subscript"));
            }
            if (atEnd()) {
                fail(QStringLiteral("Missing script after '%1'").arg(c));
            }
            // One item only, as in TeX: "x^12" raises the 1 and leaves the 2 as the next item of
            // the row. Longer scripts need braces.
            Node arg = parseArgument(alphabet);
            appendTo(scripts.kids[sup ? 2 : 1], arg);
            (sup ? scripts.hasSup : scripts.hasSub) = true;
            any = true;
        }
        if (!any) {
            row.kids.push_back(std::move(atom));
            return;
        }
        // These are copied before the base is moved away below. The wrapper takes over the spacing
        // class of its base, so an operator with scripts is still marked as an operator.
        scripts.limits = atom.kind == Node::Kind::BigOp && atom.limits;
        scripts.atom = atom.atom;
        scripts.kids[0] = std::move(atom);
        row.kids.push_back(std::move(scripts));
    }
    static bool primeOnly(const Node& n) {
        for (const Node& k : n.kids) {
            if (k.text != QStringLiteral("′")) {
                return false;
            }
        }
        return true;
    }
    // A row is spliced in item by item rather than nested, so primes and a braced script end up
    // side by side in one row. The target's own items are kept.
    static void appendTo(Node& target, Node item) {
        if (target.kind != Node::Kind::Row) {
            target = Node{};
        }
        if (item.kind == Node::Kind::Row) {
            for (Node& k : item.kids) {
                target.kids.push_back(std::move(k));
            }
        } else {
            target.kids.push_back(std::move(item));
        }
    }

    // One argument: a group or a single atom.
    Node parseArgument(Alphabet alphabet) {
        // parseAtom reads a character without an end check, so the end must be ruled out here. The
        // test for "}" catches a command whose argument is absent before its group closes, as in
        // "{\hat}".
        if (atEnd()) {
            fail(QStringLiteral("Missing argument"));
        }
        if (peek() == QLatin1Char('}')) {
            fail(QStringLiteral("Unexpected '}'"));
        }
        return parseAtom(alphabet);
    }
    Node parseGroup(Alphabet alphabet) {
        skipSpaces();
        if (peek() != QLatin1Char('{')) {
            fail(QStringLiteral("Expected '{'"));
        }
        ++_pos;
        // The row may also stop at "&", "\\" or "\right". None of them closes a brace, so "{a &
        // b}" ends in the failure below.
        Node row = parseRow(alphabet);
        if (atEnd() || peek() != QLatin1Char('}')) {
            fail(QStringLiteral("Missing '}'"));
        }
        ++_pos;
        return row;
    }
    // Returns the characters between matching braces unparsed, spaces and inner braces included:
    // "{a{b}c}" gives "a{b}c".
    QString readRawGroup() {
        skipSpaces();
        if (peek() != QLatin1Char('{')) {
            fail(QStringLiteral("Expected '{'"));
        }
        ++_pos;
        int depth = 1;
        const qsizetype start = _pos;
        while (_pos < _s.size()) {
            const QChar c = _s.at(_pos);
            // An escaped character is stepped over as a pair, so "\}" does not close the group;
            // both characters stay in the text.
            if (c == QLatin1Char('\\') && _pos + 1 < _s.size()) {
                _pos += 2;
                continue;
            }
            if (c == QLatin1Char('{')) {
                ++depth;
            } else if (c == QLatin1Char('}') && --depth == 0) {
                const QString text = _s.mid(start, _pos - start);
                ++_pos;
                return text;
            }
            ++_pos;
        }
        fail(QStringLiteral("Missing '}'"));
    }

    Node symbol(const QString& text, Atom atom, Alphabet alphabet = Alphabet::Roman) {
        Node n;
        n.kind = Node::Kind::Symbol;
        n.text = text;
        n.atom = atom;
        n.alphabet = alphabet;
        return n;
    }

    // Every level of nesting passes here, so the depth is counted once per level.
    Node parseAtom(Alphabet alphabet) {
        // Counts the level on entry and gives it back on every way out, exceptions included. The
        // pre-increment yields the counter itself, so the reference is bound to _depth and not to
        // a copy.
        struct Level {
            int& depth;
            explicit Level(int& d) : depth(++d) {}
            ~Level() { --depth; }
        } level(_depth);
        // Checked before any recursion, which bounds the stack: depth 256 still passes, 257 fails.
        if (_depth > kMaxNesting) {
            fail(QStringLiteral("Formula nested too deeply"));
        }
        skipSpaces();
        // Valid only because the callers have made sure that something other than spaces is left.
        const QChar c = _s.at(_pos);
        if (c == QLatin1Char('{')) {
            return parseGroup(alphabet);
        }
        if (c == QLatin1Char('}')) {
            fail(QStringLiteral("Unexpected '}'"));
        }
        if (c == QLatin1Char('^') || c == QLatin1Char('_')) {
            fail(QStringLiteral("Script without a base"));
        }
        if (c == QLatin1Char('\\')) {
            return parseCommand(readCommand(), alphabet);
        }
        ++_pos;
        // A character beyond the basic plane takes two UTF-16 units. Both are consumed and kept
        // together, since half a pair is not a character.
        if (c.isHighSurrogate() && _pos < _s.size()) {
            return symbol(QString(c) + _s.at(_pos++), Atom::Ord);
        }
        // Only ASCII letters and digits take the alphabet in force. Other letters fall through to
        // the end and become ordinary symbols with their own character.
        if (c.isLetterOrNumber() && c.unicode() < 128) {
            return symbol(styledChar(c, alphabet), Atom::Ord, alphabet);
        }
        if (c == QLatin1Char('~')) {
            Node s;
            s.kind = Node::Kind::Space;
            s.em = 0.33;
            return s;
        }
        static const QString bins = QStringLiteral("+-*");
        static const QString rels = QStringLiteral("=<>:");
        static const QString opens = QStringLiteral("([");
        static const QString closes = QStringLiteral(")]!?");
        static const QString puncts = QStringLiteral(",;");
        QString text(c);
        Atom atom = Atom::Ord;
        // The class decides the spacing, and some signs change shape too: a hyphen becomes a true
        // minus and a star the centred operator. Characters in none of the lists, such as "/" and
        // "|", stay ordinary.
        if (bins.contains(c)) {
            atom = Atom::Bin;
            text = c == QLatin1Char('-')   ? QStringLiteral("−")
                   : c == QLatin1Char('*') ? QStringLiteral("∗")
                                           : text;
        } else if (rels.contains(c)) {
            atom = Atom::Rel;
        } else if (opens.contains(c)) {
            atom = Atom::Open;
        } else if (closes.contains(c)) {
            atom = Atom::Close;
        } else if (puncts.contains(c)) {
            atom = Atom::Punct;
        }
        return symbol(text, atom);
    }

    Node parseCommand(const QString& cmd, Alphabet alphabet);
    Node parseEnvironment();
    Node parseLeftRight();
    QString readDelimiter();

    const QString& _s;
    // Index of the next unread UTF-16 unit.
    qsizetype _pos = 0;
    // Number of parseAtom calls currently open.
    int _depth = 0;
};

// Brings the spellings of a delimiter down to one character: "\{" and "\lbrace" both give "{",
// "\|" and "\Vert" both give "‖".
QString Parser::readDelimiter() {
    skipSpaces();
    if (_pos >= _s.size()) {
        fail(QStringLiteral("Missing delimiter"));
    }
    const QChar c = _s.at(_pos);
    if (c == QLatin1Char('\\')) {
        const QString name = readCommand();
        static const QHash<QString, QString> named = {
            {QStringLiteral("{"), QStringLiteral("{")},      {QStringLiteral("}"), QStringLiteral("}")},
            {QStringLiteral("lbrace"), QStringLiteral("{")}, {QStringLiteral("rbrace"), QStringLiteral("}")},
            {QStringLiteral("langle"), QStringLiteral("⟨")}, {QStringLiteral("rangle"), QStringLiteral("⟩")},
            {QStringLiteral("lfloor"), QStringLiteral("⌊")}, {QStringLiteral("rfloor"), QStringLiteral("⌋")},
            {QStringLiteral("lceil"), QStringLiteral("⌈")},  {QStringLiteral("rceil"), QStringLiteral("⌉")},
            {QStringLiteral("|"), QStringLiteral("‖")},      {QStringLiteral("Vert"), QStringLiteral("‖")},
            {QStringLiteral("vert"), QStringLiteral("|")},   {QStringLiteral("lvert"), QStringLiteral("|")},
            {QStringLiteral("rvert"), QStringLiteral("|")},  {QStringLiteral("lVert"), QStringLiteral("‖")},
            {QStringLiteral("rVert"), QStringLiteral("‖")}};
        auto it = named.constFind(name);
        if (it == named.constEnd()) {
            fail(QStringLiteral("Bad delimiter '\\%1'").arg(name));
        }
        return *it;
    }
    ++_pos;
    // A bare brace is not in the list, so it has to be escaped after \left. The dot, TeX's mark
    // for an empty side, is passed on unchanged.
    static const QString plain = QStringLiteral("()[]|./<>");
    if (!plain.contains(c)) {
        fail(QStringLiteral("Bad delimiter '%1'").arg(c));
    }
    if (c == QLatin1Char('<')) {
        return QStringLiteral("⟨");
    }
    if (c == QLatin1Char('>')) {
        return QStringLiteral("⟩");
    }
    return QString(c);
}

// Entered with the cursor behind \left. Inner pairs are consumed by their own calls, so the \right
// found after the row belongs to this \left. The two delimiters need not match: "\left( x \right]"
// is accepted.
Node Parser::parseLeftRight() {
    Node n;
    n.kind = Node::Kind::LeftRight;
    n.atom = Atom::Inner;
    n.text = readDelimiter();
    // The body starts again in the default alphabet, whatever was in force outside.
    n.kids.push_back(parseRow(Alphabet::Default));
    if (peekCommand() != QLatin1String("right")) {
        fail(QStringLiteral("Missing \\right"));
    }
    // readCommand needs the cursor on the backslash, and peekCommand has moved it back before any
    // spaces.
    skipSpaces();
    readCommand();
    n.text2 = readDelimiter();
    return n;
}

// Entered with the cursor behind \begin; the name group comes next and must be one of the known
// environments.
Node Parser::parseEnvironment() {
    const QString env = readRawGroup().trimmed();
    static const QStringList known = {
        QStringLiteral("matrix"),      QStringLiteral("pmatrix"), QStringLiteral("bmatrix"),
        QStringLiteral("Bmatrix"),     QStringLiteral("vmatrix"), QStringLiteral("Vmatrix"),
        QStringLiteral("smallmatrix"), QStringLiteral("cases"),   QStringLiteral("array"),
        QStringLiteral("aligned"),     QStringLiteral("align"),   QStringLiteral("align*"),
        QStringLiteral("gathered")};
    if (!known.contains(env)) {
        fail(QStringLiteral("Unknown environment '%1'").arg(env));
    }
    if (env == QLatin1String("array")) {
        readRawGroup();  // column alignment group: every column is centred
    }
    Node m;
    m.kind = Node::Kind::Matrix;
    m.text = env;
    m.atom = Atom::Inner;
    Node row;
    row.kind = Node::Kind::Row;
    while (true) {
        row.kids.push_back(parseRow(Alphabet::Default));
        if (atEnd()) {
            fail(QStringLiteral("Missing \\end{%1}").arg(env));
        }
        if (peek() == QLatin1Char('&')) {
            ++_pos;
            continue;
        }
        if (peek() == QLatin1Char('}')) {
            fail(QStringLiteral("Unexpected '}'"));
        }
        // With the end, "&" and "}" handled above, the row can only have stopped at a command, so
        // one can be read here.
        const QString cmd = peekCommand();
        skipSpaces();
        readCommand();
        if (cmd == QLatin1String("\\") || cmd == QLatin1String("cr")) {
            m.kids.push_back(std::move(row));
            // The old row was moved into the matrix; a fresh node, whose kind is Row by default,
            // takes its place.
            row = Node{};
            continue;
        }
        if (cmd == QLatin1String("end")) {
            // The closing name must repeat the opening one, so a matrix cannot be closed as a
            // pmatrix.
            if (readRawGroup().trimmed() != env) {
                fail(QStringLiteral("Mismatched \\end"));
            }
            break;
        }
        fail(QStringLiteral("Unexpected \\%1").arg(cmd));
    }
    // A final "\\" leaves an empty last row that is not shown.
    const bool emptyLast = row.kids.size() == 1 && row.kids[0].kids.empty();
    if (!emptyLast || m.kids.empty()) {
        m.kids.push_back(std::move(row));
    }
    return m;
}

// The name has already been consumed, and arguments are read from behind it. The tables and
// special names are tried in turn; a name that none of them knows fails at the end.
Node Parser::parseCommand(const QString& cmd, Alphabet alphabet) {
    // Widths in em, mostly written in eighteenths, TeX's math unit: "\," is 3/18, about 0.17 em.
    // The negative width of "\!" pulls its neighbours together.
    static const QHash<QString, double> spaces = {
        {QStringLiteral(","), 3.0 / 18}, {QStringLiteral("thinspace"), 3.0 / 18},
        {QStringLiteral(":"), 4.0 / 18}, {QStringLiteral(">"), 4.0 / 18},
        {QStringLiteral(";"), 5.0 / 18}, {QStringLiteral("!"), -3.0 / 18},
        {QStringLiteral(" "), 0.33},     {QStringLiteral("quad"), 1.0},
        {QStringLiteral("qquad"), 2.0},  {QStringLiteral("enspace"), 0.5}};
    static const QHash<QString, Alphabet> alphabets = {{QStringLiteral("mathrm"), Alphabet::Roman},
                                                       {QStringLiteral("mathit"), Alphabet::Italic},
                                                       {QStringLiteral("mathbf"), Alphabet::Bold},
                                                       {QStringLiteral("boldsymbol"), Alphabet::Bold},
                                                       {QStringLiteral("mathbb"), Alphabet::BlackboardBold},
                                                       {QStringLiteral("mathcal"), Alphabet::Calligraphic},
                                                       {QStringLiteral("mathsf"), Alphabet::SansSerif},
                                                       {QStringLiteral("mathtt"), Alphabet::Monospace},
                                                       {QStringLiteral("operatorname"), Alphabet::Roman}};
    static const QStringList accents = {QStringLiteral("hat"),
                                        QStringLiteral("widehat"),
                                        QStringLiteral("bar"),
                                        QStringLiteral("overline"),
                                        QStringLiteral("underline"),
                                        QStringLiteral("vec"),
                                        QStringLiteral("overrightarrow"),
                                        QStringLiteral("tilde"),
                                        QStringLiteral("widetilde"),
                                        QStringLiteral("dot"),
                                        QStringLiteral("ddot")};
    if (auto it = spaces.constFind(cmd); it != spaces.constEnd()) {
        Node s;
        s.kind = Node::Kind::Space;
        s.em = *it;
        return s;
    }
    if (cmd == QLatin1String("frac") || cmd == QLatin1String("dfrac") || cmd == QLatin1String("tfrac") ||
        cmd == QLatin1String("binom") || cmd == QLatin1String("cfrac")) {
        Node f;
        f.kind = Node::Kind::Frac;
        f.hasBar = cmd != QLatin1String("binom");
        f.text = cmd;
        // Each call takes one item, so "\frac12" is one half without braces. Numerator first, then
        // denominator.
        f.kids.push_back(parseArgument(alphabet));
        f.kids.push_back(parseArgument(alphabet));
        return f;
    }
    if (cmd == QLatin1String("sqrt")) {
        Node r;
        r.kind = Node::Kind::Sqrt;
        Node index;
        skipSpaces();
        if (peek() == QLatin1Char('[')) {
            ++_pos;
            index.kind = Node::Kind::Row;
            // The index needs a loop of its own because parseRow does not stop at "]". A "]"
            // inside braces is read with its group and does not end the index.
            while (!atEnd() && peek() != QLatin1Char(']')) {
                Node a = parseAtom(alphabet);
                parseScripts(a, alphabet, index);
            }
            if (atEnd()) {
                fail(QStringLiteral("Missing ']'"));
            }
            ++_pos;
            r.hasIndex = true;
        }
        // The index is written first but stored second: "\sqrt[3]{x}" gives the body x and then
        // the 3.
        r.kids.push_back(parseArgument(alphabet));
        if (r.hasIndex) {
            r.kids.push_back(std::move(index));
        }
        return r;
    }
    if (cmd == QLatin1String("left")) {
        return parseLeftRight();
    }
    if (cmd == QLatin1String("right")) {
        fail(QStringLiteral("\\right without \\left"));
    }
    if (cmd == QLatin1String("begin")) {
        return parseEnvironment();
    }
    if (cmd == QLatin1String("text") || cmd == QLatin1String("textrm") || cmd == QLatin1String("mbox") ||
        cmd == QLatin1String("textbf") || cmd == QLatin1String("textit")) {
        Node t;
        t.kind = Node::Kind::Text;
        // Read raw because the normal reader skips spaces, and those of "\text{if }" matter.
        t.text = readRawGroup();
        t.alphabet = cmd == QLatin1String("textbf") ? Alphabet::Bold : Alphabet::Text;
        return t;
    }
    if (auto it = alphabets.constFind(cmd); it != alphabets.constEnd()) {
        // The new alphabet reaches this argument only: in "\mathbf{ab}c" the c keeps the
        // surrounding one. With nested commands the innermost wins.
        Node body = parseArgument(*it);
        if (cmd == QLatin1String("operatorname")) {
            body.atom = Atom::Op;
        }
        return body;
    }
    if (accents.contains(cmd)) {
        Node a;
        a.kind = Node::Kind::Accent;
        a.text = cmd;
        a.kids.push_back(parseArgument(alphabet));
        return a;
    }
    if (const OperatorInfo* op = operatorFor(cmd)) {
        Node o;
        o.kind = op->isNamed ? Node::Kind::Text : Node::Kind::BigOp;
        if (op->isNamed) {
            o.alphabet = Alphabet::Roman;
        }
        o.text = op->text;
        o.atom = Atom::Op;
        o.limits = op->limits;
        // parseScripts passes limits on only for a BigOp base, so a named operator with limits
        // takes that kind, and its Roman alphabet keeps it marked as upright.
        if (op->isNamed && op->limits) {
            o.kind = Node::Kind::BigOp;
            o.alphabet = Alphabet::Roman;
        }
        skipSpaces();
        const QString next = peekCommand();
        // An explicit command right behind the operator overrides the table's choice. Spaces were
        // skipped above, so the cursor is already on its backslash.
        if (next == QLatin1String("limits") || next == QLatin1String("nolimits")) {
            readCommand();
            o.limits = next == QLatin1String("limits");
        }
        return o;
    }
    if (const SymbolInfo* sym = symbolFor(cmd)) {
        // The alphabet in force is not handed on, so a symbol command keeps the upright default
        // even inside \mathbf.
        return symbol(sym->text, sym->atom);
    }
    if (cmd == QLatin1String("displaystyle") || cmd == QLatin1String("textstyle") ||
        cmd == QLatin1String("limits") || cmd == QLatin1String("nolimits")) {
        // These are accepted without effect: an empty row takes their place, so the formula still
        // parses. The limits commands get here when they do not directly follow an operator.
        Node empty;
        empty.kind = Node::Kind::Row;
        return empty;
    }
    fail(QStringLiteral("Undefined control sequence \\%1").arg(cmd));
}

}  // namespace

// An empty source succeeds with an empty row. On failure the output node keeps its former value,
// as it is assigned only after the whole source was read; on success the error text is left
// untouched.
bool parseTex(const QString& source, Node& out, QString& error) {
    try {
        Parser p(source);
        out = p.parseAll();
        return true;
    } catch (const ParseError& e) {
        error = e.message;
        return false;
    }
}

}  // namespace vorlen::editor::math
