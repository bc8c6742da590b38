#include "editor/text_patterns.h"

#include <algorithm>

namespace vorlen::editor {

const QString kWs = QStringLiteral(
    " \\t\\n\\x{000B}\\f\\r\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    "\\x{3000}\\x{FEFF}");

bool isJsWhitespace(QChar c) {
    const char16_t u = c.unicode();
    if (u == ' ' || (u >= 0x09 && u <= 0x0D)) {
        return true;
    }
    return u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 ||
           u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

QList<QPair<int, int>> tagRuns(QStringView text) {
    QList<QPair<int, int>> runs;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (text[i] != QLatin1Char('#')) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && text[j] != QLatin1Char('#') && !isJsWhitespace(text[j])) {
            ++j;
        }
        if (j > i + 1) {
            runs.append({int(i), int(j - i)});
            i = j;
        } else {
            ++i;
        }
    }
    return runs;
}

namespace {

// Whether the text holds U+200B-U+200D or U+FEFF, looked for in blocks without a branch per
// character (the compiler can then test many characters at once).
bool holdsZeroWidth(QStringView text) {
    const char16_t* d = text.utf16();
    const qsizetype n = text.size();
    constexpr qsizetype kBlock = 256;
    for (qsizetype from = 0; from < n; from += kBlock) {
        const qsizetype to = std::min(n, from + kBlock);
        unsigned found = 0;
        for (qsizetype i = from; i < to; ++i) {
            const unsigned u = d[i];
            found |= unsigned(u - 0x200BU < 3U) | unsigned(u == 0xFEFFU);
        }
        if (found != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString removeZeroWidth(const QString& text) {
    if (!holdsZeroWidth(text)) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x200B && u <= 0x200D) || u == 0xFEFF) {
            continue;
        }
        out += c;
    }
    return out;
}

bool containsText(QStringView text, QStringView needle) {
    if (needle.isEmpty()) {
        return true;
    }
    const QChar first = needle.front();
    for (qsizetype at = text.indexOf(first); at >= 0 && at + needle.size() <= text.size();
         at = text.indexOf(first, at + 1)) {
        if (text.sliced(at, needle.size()) == needle) {
            return true;
        }
    }
    return false;
}

QString jsPattern(const QString& pattern) {
    QString out;
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\\') && i + 1 < pattern.size()) {
            const QChar next = pattern.at(i + 1);
            if (next == QLatin1Char('s')) {
                out += inClass ? kWs : QStringLiteral("[") + kWs + QStringLiteral("]");
            } else if (next == QLatin1Char('S') && !inClass) {
                out += QStringLiteral("[^") + kWs + QStringLiteral("]");
            } else {
                out += c;
                out += next;
            }
            ++i;
            continue;
        }
        if (c == QLatin1Char('[') && !inClass) {
            inClass = true;
        } else if (c == QLatin1Char(']') && inClass) {
            inClass = false;
        }
        out += c;
    }
    return out;
}

}  // namespace vorlen::editor
