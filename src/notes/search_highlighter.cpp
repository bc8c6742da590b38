/*
 * Marks search hits in notes by splitting their text items and giving the matching pieces a
 * background. The search text is cut into words, the words become one case-insensitive pattern,
 * and each note's content is replaced by the split list. Notes are changed in place, and no step
 * here removes marks set by an earlier call.
 */
#include "notes/search_highlighter.h"

#include <QSet>

namespace vorlen::notes {

namespace {

// Drops repeated words but keeps their first order. The comparison is case-sensitive: "tea  Tea
// tea" gives "tea" and "Tea", which the pattern later treats alike.
QStringList wordsOf(const QString& text) {
    QStringList words;
    QSet<QString> seen;
    for (const QString& w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!seen.contains(w)) {
            seen.insert(w);
            words.append(w);
        }
    }
    return words;
}

void highlight(ContentBean& note, const QRegularExpression& pattern) {
    if (note.content && !note.content->isEmpty()) {
        note.content = SearchHighlighter::processContentItems(*note.content, pattern);
    }
}

}  // namespace

QRegularExpression SearchHighlighter::patternOf(const QStringList& words) {
    QStringList escaped;
    for (const QString& w : words) {
        if (!w.isEmpty()) {
            // Escaping makes "c++" match literally instead of being read as regex syntax.
            escaped.append(QRegularExpression::escape(w));
        }
    }
    if (escaped.isEmpty()) {
        return QRegularExpression();
    }
    // At one position the earlier word wins: with "ab" before "abc", only "ab" is marked in the
    // text "abc".
    return QRegularExpression(escaped.join(QLatin1Char('|')), QRegularExpression::CaseInsensitiveOption);
}

// With the pattern "tea", "green tea now" becomes "green ", "tea" and " now". The pieces keep the
// item's attributes and join up to the original text; only a hit's background is replaced. Items
// that are not text, or have no insert, pass through unchanged.
ContentList SearchHighlighter::processContentItems(const ContentList& items,
                                                   const QRegularExpression& pattern) {
    ContentList out;
    out.reserve(items.size());
    for (const ContentItem& item : items) {
        if (item.attributes.type != ElementType::text || !item.insert) {
            out.append(item);
            continue;
        }
        const QString& text = *item.insert;
        qsizetype pos = 0;
        bool any = false;
        auto it = pattern.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            if (m.capturedLength() == 0) {
                continue;
            }
            any = true;
            if (m.capturedStart() > pos) {
                out.append(ContentItem{text.mid(pos, m.capturedStart() - pos), item.attributes});
            }
            ContentItem marked{m.captured(), item.attributes};
            marked.attributes.background = QString::fromLatin1(kSearchHitBackground);
            out.append(marked);
            pos = m.capturedEnd();
        }
        if (!any) {
            out.append(item);
        } else if (pos < text.size()) {
            out.append(ContentItem{text.mid(pos), item.attributes});
        }
    }
    return out;
}

void SearchHighlighter::setSearchStr(QList<ContentBean>& notes, const QString& searchText) {
    if (searchText.isEmpty() || notes.isEmpty()) {
        return;
    }
    const QRegularExpression pattern = patternOf(wordsOf(searchText));
    // A search of spaces alone has no words and gives an empty pattern, so the notes stay as they
    // are.
    if (!pattern.isValid() || pattern.pattern().isEmpty()) {
        return;
    }
    for (ContentBean& note : notes) {
        highlight(note, pattern);
    }
}

void SearchHighlighter::setApendRecordSearchStr(QList<ContentBean>& notes, const QString& searchText) {
    if (searchText.isEmpty()) {
        return;
    }
    for (ContentBean& note : notes) {
        // Goes one level down: records appended to these records are not visited.
        setSearchStr(note.appendRecords, searchText);
    }
}

void SearchHighlighter::setBlockSearchStr(QList<ContentBean>& notes, const QString& searchText) {
    setSearchStr(notes, searchText);
    setApendRecordSearchStr(notes, searchText);
}

void SearchHighlighter::applyTerms(ContentBean& note, const QStringList& terms) {
    // Terms are used whole, so one may contain spaces, unlike the search text in setSearchStr.
    const QRegularExpression pattern = patternOf(terms);
    if (pattern.pattern().isEmpty()) {
        return;
    }
    highlight(note, pattern);
}

}  // namespace vorlen::notes
