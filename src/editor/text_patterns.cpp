/*
 * Supplies the text scanning behind tags and patterns: white space as ECMAScript defines it, tag
 * runs, zero-width removal and substring search. The white-space class exists twice, as code in
 * isJsWhitespace() for tagRuns() and as pattern text in kWs for jsPattern(), and the two must be
 * changed together.
 */
#include "editor/text_patterns.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
        // A lone "#" is no tag, so the scan moves on by one: "##a" gives (1, 2). A run also ends
        // at the next "#", which can start another: "#a#b" gives (0, 2) and (2, 2).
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

// Whether the text holds U+200B-U+200D or U+FEFF: eight characters at a time where the
// processor has the instructions (a megabyte of text is scanned on every conversion).
bool holdsZeroWidth(QStringView text) {
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(short(0x200B));
    const __m128i two = _mm_set1_epi16(2);
    const __m128i bom = _mm_set1_epi16(short(0xFEFF));
    const __m128i zero = _mm_setzero_si128();
    for (; end - p >= 8; p += 8) {
        // Saturating subtraction leaves 0 just for differences 0 to 2: U+200D gives 2 - 2 = 0,
        // U+200E gives 3 - 2 = 1, and U+200A wraps to 0xFFFF and stays far above 0. The load needs
        // no alignment.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // u - 0x200B (wrapping) is at most 2 for U+200B-U+200D.
        const __m128i inRange = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, first), two), zero);
        if (_mm_movemask_epi8(_mm_or_si128(inRange, _mm_cmpeq_epi16(v, bom))) != 0) {
            return true;
        }
    }
#endif
    // Takes the up to seven characters left after the blocks, or the whole text without SSE2. The
    // unsigned difference wraps for smaller values, so one comparison checks both ends.
    for (; p < end; ++p) {
        const unsigned u = *p;
        if (u - 0x200BU < 3U || u == 0xFEFFU) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString removeZeroWidth(const QString& text) {
    // Text with nothing to remove is returned as a shared copy, without building a new string.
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
    // The length bound keeps sliced() in range and ends the search once the needle no longer fits.
    // Going on from at + 1 finds overlapping starts: "aab" in "aaab" fails at 0 and matches at 1.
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
                // Inside a class the bare list joins the existing brackets, so "[^\s#]" stays one
                // class; outside it needs its own.
                out += inClass ? kWs : QStringLiteral("[") + kWs + QStringLiteral("]");
            } else if (next == QLatin1Char('S') && !inClass) {
                out += QStringLiteral("[^") + kWs + QStringLiteral("]");
            } else {
                // An escaped pair is copied whole, so "\[" opens no class and the "s" after an
                // escaped backslash is not taken for "\s". "\S" inside a class also passes
                // unchanged.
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
