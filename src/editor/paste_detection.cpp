/*
 * Judges pasted text by regular expressions and a small pipe-table parser, without converting it.
 * One strong sign settles the matter; otherwise three lines of one kind or two different weak
 * signs are needed. Header, separator and data rows of a table go through the same row splitter,
 * so their cell counts can be compared. No state is kept between calls except the compiled
 * patterns, which are built on first use.
 */
#include "editor/paste_detection.h"

#include "editor/latex_math.h"
#include "editor/text_patterns.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace vorlen::editor {

namespace {

QRegularExpression compile(const QString& pattern, bool multiline) {
    QRegularExpression re(jsPattern(pattern), multiline ? QRegularExpression::MultilineOption
                                                        : QRegularExpression::NoPatternOption);
    re.optimize();
    return re;
}

// Gives up at `stopAt`, so a long list is not scanned to its end once the threshold is met.
int countMatches(const QRegularExpression& re, const QString& text, int stopAt) {
    int n = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext() && n < stopAt) {
        it.next();
        ++n;
    }
    return n;
}

}  // namespace

bool PasteDetection::isDefinitelyMarkdown(const QString& text) {
    if (text.size() < 3) {
        return false;
    }
    // The table test wants every line to be a row; a table inside other prose is left to the
    // header-plus-separator pattern below.
    if (text.size() >= 17 && isCompleteMarkdownTable(text.trimmed())) {
        return true;
    }
    static const QList<QRegularExpression> strong = {
        compile(QStringLiteral("^#{1,6} .+"), true),
        compile(QStringLiteral("\\*\\*.+?\\*\\*"), false),
        compile(QStringLiteral("!\\[.*?\\]\\(.*?\\)"), false),
        compile(QStringLiteral("\\[.+?\\]\\(https?://.+?\\)"), false),
        compile(QStringLiteral("^\\|.*\\|[ \\t]*\\r?\\n\\|[\\s:|-]+\\|"), true),
        compile(QStringLiteral("^(\\s*-\\s+\\[(\\s|x|X)\\]\\s+.+)$"), true),
    };
    return std::any_of(strong.begin(), strong.end(),
                       [&](const auto& re) { return re.match(text).hasMatch(); });
}

bool PasteDetection::isProbablyMarkdown(const QString& text) {
    if (text.size() < 3) {
        return false;
    }
    if (isDefinitelyMarkdown(text)) {
        return true;
    }
    static const QRegularExpression bullets = compile(QStringLiteral("^[-*+] .+"), true);
    static const QRegularExpression numbered = compile(QStringLiteral("^\\d+\\.\\s.+"), true);
    static const QRegularExpression quotes = compile(QStringLiteral("^> .+"), true);
    if (countMatches(bullets, text, 3) >= 3 || countMatches(numbered, text, 3) >= 3 ||
        countMatches(quotes, text, 3) >= 3) {
        return true;
    }
    static const QList<QRegularExpression> weak = {
        bullets,
        numbered,
        compile(QStringLiteral("\\*.+?\\*"), false),
        compile(QStringLiteral("`{1,3}[^`]+`{1,3}"), false),
        compile(QStringLiteral("\\[.*?\\]\\(.*?\\)"), false),
        quotes,
        compile(QStringLiteral("^---$"), true),
    };
    // Each pattern adds at most one sign however often it matches: "1. a" and "2. b" on two lines
    // give one sign and stay plain, while "- run `ls`" gives a bullet and a code sign and passes.
    int signs = 0;
    for (const auto& re : weak) {
        if (re.match(text).hasMatch() && ++signs >= 2) {
            return true;
        }
    }
    return false;
}

QStringList PasteDetection::splitTableRow(const QString& line) {
    QString t = line.trimmed();
    // Takes one pipe off each end, so "| a | b |" gives "a" and "b", while "||a|" keeps an empty
    // first cell.
    if (t.startsWith(QLatin1Char('|'))) {
        t = t.mid(1);
    }
    if (t.endsWith(QLatin1Char('|'))) {
        t.chop(1);
    }
    QStringList cells = t.split(QLatin1Char('|'));
    for (auto& c : cells) {
        c = c.trimmed();
    }
    return cells;
}

bool PasteDetection::isCompleteMarkdownTable(const QString& text) {
    QStringList lines;
    for (const QString& l : text.split(QLatin1Char('\n'))) {
        // Blank lines are dropped, so gaps between rows do not break a table; three lines must
        // remain, for header, separator and one data row.
        if (!l.trimmed().isEmpty()) {
            lines.append(l.trimmed());
        }
    }
    if (lines.size() < 3) {
        return false;
    }
    for (const auto& l : lines) {
        if (!l.startsWith(QLatin1Char('|')) || !l.endsWith(QLatin1Char('|'))) {
            return false;
        }
    }
    const qsizetype n = splitTableRow(lines[0]).size();
    if (n == 0) {
        return false;
    }
    static const QRegularExpression sep(QStringLiteral("^:?-+:?$"));
    const QStringList sepCells = splitTableRow(lines[1]);
    if (sepCells.size() != n) {
        return false;
    }
    // A separator cell needs a dash, with an optional colon on each side: "-" and ":--:" pass,
    // "::" fails.
    for (const auto& c : sepCells) {
        if (c.isEmpty() || !sep.match(c).hasMatch()) {
            return false;
        }
    }
    for (qsizetype i = 2; i < lines.size(); ++i) {
        if (splitTableRow(lines[i]).size() != n) {
            return false;
        }
    }
    return true;
}

bool PasteDetection::holdsFormula(const QString& text) {
    return text.size() > 8 && LatexMathDetector::containsLatexMath(text);
}

bool PasteDetection::clipboardPlainShouldDeferOsHtmlMarkdown(const QString& text) {
    // Both tests see the copy without zero-width characters, so those cannot hide a sign that must
    // stand at a line start.
    const QString rest = removeZeroWidth(text);
    if (rest.trimmed().isEmpty()) {
        return false;
    }
    return isDefinitelyMarkdown(rest) || holdsFormula(rest);
}

QString PasteDetection::removeCitation(const QString& text) {
    if (text.size() < 20) {
        return text;
    }
    static const QRegularExpression citation(QStringLiteral("\\[citation:\\d+\\]"));
    QString t = text;
    t.remove(citation);
    return t;
}

}  // namespace vorlen::editor
